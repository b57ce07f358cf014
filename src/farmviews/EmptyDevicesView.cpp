/*
 * Shows one placeholder in two states, an empty fleet or a phone list that could not be had. The
 * stored reason decides between them: setUnreadable() records it and render() then switches title,
 * body, reason and the visible button together, so that "Add device" and "Retry" never appear at
 * once. The body texts are fixed HTML, while the farm's reason goes to a separate label. The
 * accessible name is built from the title and the body stripped of its markup.
 */
#include "farmviews/EmptyDevicesView.h"

#include "design/ButtonStyles.h"
#include "design/IconTile.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/WrapLabel.h"
#include "farmviews/UnreadableFleetNotice.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// HTML because QLabel has no line spacing property of its own; the div carries it.
const QString emptyBody = QStringLiteral("<div style=\"line-height:130%\">Plug a phone in over USB and enroll it \u2014 "
                                         "everything happens in this app.<br>For iPhones, Add device \u2192 WDA Setup "
                                         "does the one-time build and signing.</div>");
const QString unreadableBody =
    QStringLiteral("<div style=\"line-height:130%\">The farm answered, but its list of phones could not be read.<br>"
                   "Your phones are untouched \u2014 this says nothing about what is enrolled.</div>");
const QString notSentBody =
    QStringLiteral("<div style=\"line-height:130%\">The farm sent no list of phones this time.<br>"
                   "Your phones are untouched \u2014 this says nothing about what is enrolled.</div>");

} // namespace

EmptyDevicesView::EmptyDevicesView(std::function<void()> onAdd, std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent), m_title(new QLabel(this)), m_body(new QLabel(this)),
      // The farm's reason may be one long word: it wraps inside it rather
      // than run past the label's width.
      m_reason(new WrapLabel(QString(), Theme::sans(11), Theme::quarantined, this)),
      m_add(new QPushButton(QStringLiteral("Add device"), this)), m_retry(new QPushButton(QStringLiteral("Retry"), this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(48, 44, 48, 44);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignCenter);
    auto *tile = new IconTile(QStringLiteral(SYM("iphone.gen3.radiowaves.left.and.right")), 52, Theme::ash, this);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    QFont titleFont = Theme::sans(18, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    m_title->setFont(titleFont);
    TextLabel::setColor(m_title, Theme::textPrimary);
    column->addWidget(m_title, 0, Qt::AlignHCenter);

    // The app's own words only: the reason goes in a plain label of its own.
    m_body->setTextFormat(Qt::RichText);
    m_body->setAlignment(Qt::AlignHCenter);
    m_body->setFont(Theme::sans(12));
    TextLabel::setColor(m_body, Theme::textSecondary);
    column->addWidget(m_body, 0, Qt::AlignHCenter);

    m_reason->setAlignment(Qt::AlignHCenter);
    m_reason->setMaximumWidth(520);
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_reason, 0, Qt::AlignHCenter);

    column->addSpacing(10);
    // Takes over the action and wires it to the button. An empty action, such as the default
    // onRetry, makes the press do nothing instead of calling an empty std::function, which would
    // throw.
    const auto button = [&](QPushButton *b, const QString &symbol, std::function<void()> action) {
        b->setIcon(Icons::icon(symbol, Theme::ink));
        Theme::signalButtonStyle(b, false);
        column->addWidget(b, 0, Qt::AlignHCenter);
        connect(b, &QPushButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
    };
    button(m_add, QStringLiteral(SYM("plus")), std::move(onAdd));
    button(m_retry, QStringLiteral(SYM("arrow.clockwise")), std::move(onRetry));
    render();
}

// An unchanged state returns early, so repeated reports of the same failure do not set the labels
// again. A present but empty reason still counts as unreadable, because only has_value() is asked.
void EmptyDevicesView::setUnreadable(std::optional<QString> reason, bool answered) {
    if (reason == m_unreadable && answered == m_answered)
        return;
    m_unreadable = std::move(reason);
    m_answered = answered;
    render();
}

void EmptyDevicesView::render() {
    const bool unreadable = m_unreadable.has_value();
    m_title->setText(unreadable ? QStringLiteral("Could not load the phone list") : QStringLiteral("No devices enrolled"));
    // The answered flag matters only when there is a reason: none gives the empty fleet, a reason
    // with answered true says the list was unreadable, and with false that no list was sent.
    m_body->setText(!unreadable ? emptyBody : m_answered ? unreadableBody : notSentBody);
    m_reason->setFullText(unreadable ? UnreadableFleetNotice::shownReason(*m_unreadable) : QString());
    m_reason->setVisible(unreadable);
    m_add->setVisible(!unreadable);
    m_retry->setVisible(unreadable);
    // Comes after the labels are set, since titleText() and bodyText() read them back.
    setAccessibleName(titleText() + QStringLiteral(", ") + bodyText());
}

QString EmptyDevicesView::titleText() const { return m_title->text(); }

QString EmptyDevicesView::bodyText() const {
    // The label returns its HTML source, so a document parses it and yields the words alone, with
    // each <br> as a line break.
    QTextDocument doc;
    doc.setHtml(m_body->text());
    return doc.toPlainText();
}

QString EmptyDevicesView::reasonText() const { return m_reason->fullText(); }

void EmptyDevicesView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::line, 1.5);
    // Dash lengths count in pen widths, hence the division: 6.0 / 1.5 is 4 widths, which draws 6
    // pixels, followed by a gap of 5.
    pen.setDashPattern({6.0 / 1.5, 5.0 / 1.5});
    p.setPen(pen);
    // The stroke is centred on its path, so an inset of 0.75, half the pen's 1.5, keeps the border
    // from being clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 20, 20);
}

} // namespace tovrel
