/*
 * Draws the sign-in page: a wordmark, a card and a footer over a background with a masked grid and
 * a glow. The constructor builds the widgets and connections once; refresh() then fills them from
 * the SignInCardModel, at the end of construction and again on every changed(). The sign-in and
 * cancel actions go the other way, into the model, and their effect comes back through changed().
 * Labels get fixed sizes measured from their text, so refresh() sets a text before it fits the
 * label, and settles the layouts last.
 */
#include "SignInView.h"

#include "design/ButtonLook.h"
#include "design/ButtonStyles.h"
#include "design/DangerNotice.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/Wordmark.h"
#include "platform/Desktop.h"
#include "publishing/SignInCardModel.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

// Debug lines (the card's phase) only when asked for through logging rules.
Q_LOGGING_CATEGORY(lcSignInCard, "io.quorvane.kestrelgrove.publish.card", QtInfoMsg)

namespace tovrel {

namespace {

constexpr int kCardWidth = 440;
constexpr int kCardPadding = 32;
// The card less its padding on both sides: 440 - 2 * 32 = 376. The texts, the button and the
// sign-up row share this width.
constexpr int kTextWidth = kCardWidth - 2 * kCardPadding;
constexpr int kGridStep = 32;

// Changes a copy of the widget's palette, so its other colours stay. Both text roles are set,
// since which one is used depends on the widget.
void setColor(QWidget *widget, const QColor &color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

// The spacing is added after each letter in absolute units, not in percent; a negative value draws
// the letters closer together.
QFont tracked(QFont font, qreal tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// A wrapping label sized for the width it will have, so its last lines are
// never cut off: the layouts around the card do not ask for height-for-width.
QLabel *paragraph(const QFont &font, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setFont(font);
    setColor(label, color);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Measures the label with the text and font it has now, so call it again after every change of
// either.
void fit(QLabel *label, int width) {
    label->setFixedWidth(width);
    // An empty label answers -1: it takes no height then.
    label->setFixedHeight(qMax(0, label->heightForWidth(width)));
}

// Plain text laid out with `extra` points between its lines.
QString spacedLines(const QString &text, const QFont &font, qreal extra) {
    // Rich text takes the line height in percent, so the extra is converted: a line of 16 with 2
    // more gives 1800 / 16 = 112.5, rounded to 113.
    const qreal lineHeight = QFontMetricsF(font).lineSpacing();
    const int percent = qRound((lineHeight + extra) * 100.0 / lineHeight);
    // The text is escaped, so a "<" or "&" in it shows as itself. The result is markup and needs a
    // label set to rich text.
    return QStringLiteral("<div style=\"line-height:") + QString::number(percent) + QStringLiteral("%\">") +
           text.toHtmlEscaped() + QStringLiteral("</div>");
}

// The signal pill with the card's own label: a spinner before the text while
// the browser is out, an arrow after it otherwise. The pill itself is the
// style's; only the label is drawn here.
class SignInButton : public QPushButton {
public:
    explicit SignInButton(QWidget *parent) : QPushButton(parent) {
        Theme::signalButtonStyle(this, true);
        Theme::setControlSize(this, ControlSize::Large);
        // A step of 30 degrees every 80 ms makes a full turn in 12 steps, or 960 ms.
        m_spin.setInterval(80);
        connect(&m_spin, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

    // The timer runs only while working, so an idle button causes no repaints. The spinner is 4
    // wider than the arrow, hence the new size hint along with the repaint.
    void setWorking(bool working) {
        m_working = working;
        if (working)
            m_spin.start();
        else
            m_spin.stop();
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const ButtonLook::PillMetrics m = ButtonLook::pillMetrics(ControlSize::Large);
        const QFontMetrics fm(labelFont());
        // The taller of text and spinner decides in both modes, so the height does not jump when
        // the spinner appears.
        const int height = qMax(fm.height(), kSpinner) + 2 * m.paddingV;
        return QSize(labelWidth() + 2 * m.paddingH, height);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QStylePainter p(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        // Text and icon are emptied so that the style draws the bare pill; otherwise its own label
        // would show beneath the one drawn here.
        opt.text.clear();
        opt.icon = QIcon();
        p.drawControl(QStyle::CE_PushButton, opt);

        p.setRenderHint(QPainter::Antialiasing);
        // The opacity applies to the label alone, as the pill is already painted.
        p.setOpacity(isEnabled() ? 1.0 : 0.4);
        const QColor ink = Theme::accentInk;
        const QFont font = labelFont();
        const int textWidth = labelTextWidth();
        const QRectF r = rect();
        // Text, gap and symbol are centred as one block. With a text 200 wide and the spinner, the
        // block is 200 + 10 + 16 = 226 and starts 113 left of the centre.
        qreal x = r.center().x() - labelWidth() / 2.0;
        if (m_working) {
            // The pen is 2 wide and reaches 1 beyond the ring's line; the inset of 1.5 keeps it
            // inside the 16 by 16 box.
            const QRectF ring(x + 1.5, r.center().y() - kSpinner / 2.0 + 1.5, kSpinner - 3, kSpinner - 3);
            p.setPen(QPen(Theme::faded(ink, 0.25), 2));
            p.drawEllipse(ring);
            p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
            // makes the 100-degree arc turn clockwise as m_angle grows.
            p.drawArc(ring, -m_angle * 16, 100 * 16);
            x += kSpinner + kGap;
        }
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(x, r.top(), textWidth, r.height()), Qt::AlignVCenter | Qt::TextSingleLine, text());
        x += textWidth;
        if (!m_working) {
            x += kGap;
            const qreal dpr = devicePixelRatioF();
            // The arrow is requested for the screen's pixel ratio and drawn from its full pixel
            // rectangle into a 12 by 12 logical square, which keeps it sharp on dense screens.
            const QPixmap arrow = Icons::pixmap(QStringLiteral(SYM("arrow.up.right")), ink, kArrow, dpr);
            p.drawPixmap(QRectF(x, r.center().y() - kArrow / 2.0, kArrow, kArrow), arrow, arrow.rect());
        }
    }

private:
    static constexpr int kSpinner = 16;
    static constexpr int kArrow = 12;
    static constexpr int kGap = 10;

    QFont labelFont() const {
        return Theme::sans(ButtonLook::pillMetrics(ControlSize::Large).fontSize, QFont::Medium);
    }
    // The exact advance rounded up: drawn into the rounded one, the last
    // letter would lose its edge.
    int labelTextWidth() const { return int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(text()))); }
    // Must match what paintEvent() draws, symbol and gap included, or the label sits off centre.
    int labelWidth() const { return labelTextWidth() + kGap + (m_working ? kSpinner : kArrow); }

    bool m_working = false;
    int m_angle = 0;
    QTimer m_spin;
};

// A text link in the signal colour, underlined while hovered.
class LinkButton : public QPushButton {
public:
    explicit LinkButton(const QFont &font, QWidget *parent) : QPushButton(parent) {
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        // Asks Qt for a repaint when the pointer enters or leaves; the underline depends on it.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Just the text with no margins, rounded up so that the last letter is not clipped.
    QSize sizeHint() const override {
        return QSize(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))), fontMetrics().height());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QFont f = font();
        // Keyboard focus underlines too, because this painting draws no focus frame.
        f.setUnderline(underMouse() || hasFocus());
        p.setFont(f);
        p.setPen(isDown() ? Theme::signalHover : Theme::signal);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
};

} // namespace

// Positions from 0 in steps of 32, the extent itself included when it is a multiple: 100 gives 0,
// 32, 64, 96, and 64 gives 0, 32, 64.
QList<int> SignInView::gridLines(int extent) {
    QList<int> lines;
    for (int at = 0; at <= extent; at += kGridStep)
        lines.append(at);
    return lines;
}

// The model is a child of the view and goes with it. The client and the desktop are only referred
// to, so both must outlive the view.
SignInView::SignInView(PublishClient &client, Desktop &desktop, QWidget *parent)
    : QWidget(parent), m_model(new SignInCardModel(client, this)), m_desktop(desktop) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("signInCard"));
    m_card->setFixedWidth(kCardWidth);
    Surface::apply(m_card, Theme::panel, 20, Theme::line);
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setColor(QColor(0, 0, 0, qRound(255 * 0.55)));
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 24);
    m_card->setGraphicsEffect(shadow);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(18);
    // The card always takes its layout's size hint, so it grows and shrinks as the notices and the
    // Cancel button come and go.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    m_title = paragraph(tracked(Theme::sans(24, QFont::DemiBold), -0.6), Theme::textPrimary, m_card);
    m_description = paragraph(Theme::sans(13), Theme::textSecondary, m_card);
    // paragraph() sets plain text, which would show the markup of spacedLines() literally.
    m_description->setTextFormat(Qt::RichText);
    header->addWidget(m_title);
    header->addWidget(m_description);
    column->addLayout(header);

    // Kept in m_signIn as a plain QPushButton; the cast in refresh() relies on this being a
    // SignInButton.
    auto *signIn = new SignInButton(m_card);
    m_signIn = signIn;
    m_signIn->setAutoDefault(true);
    m_signIn->setDefault(true);
    // Overrides the button's own width hint, so the pill stays the same width when its label
    // changes.
    m_signIn->setFixedWidth(kTextWidth);
    column->addWidget(m_signIn);

    m_cancel = new QPushButton(m_card);
    Theme::quietButtonStyle(m_cancel);
    auto *cancelRow = new QHBoxLayout;
    cancelRow->addStretch();
    cancelRow->addWidget(m_cancel);
    cancelRow->addStretch();
    column->addLayout(cancelRow);

    m_dropped = paragraph(Theme::sans(11), Theme::textSecondary, m_card);
    column->addWidget(m_dropped);

    m_error = paragraph(Theme::sans(12), Theme::dangerInk, nullptr);
    // Lets the user select the error message and copy it.
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_error->setCursor(Qt::IBeamCursor);
    m_errorNotice = new DangerNotice(m_error, m_card);
    m_errorNotice->setObjectName(QStringLiteral("dangerNotice"));
    column->addWidget(m_errorNotice);

    m_hairline = new Hairline(false, m_card);
    column->addWidget(m_hairline);

    m_signUpRow = new QWidget(m_card);
    auto *signUpRow = new QHBoxLayout(m_signUpRow);
    signUpRow->setContentsMargins(0, 0, 0, 0);
    signUpRow->setSpacing(4);
    m_signUpPrompt = new QLabel(m_signUpRow);
    m_signUpPrompt->setFont(Theme::sans(12));
    setColor(m_signUpPrompt, Theme::textSecondary);
    m_signUp = new LinkButton(Theme::sans(12), m_signUpRow);
    signUpRow->addStretch();
    signUpRow->addWidget(m_signUpPrompt);
    signUpRow->addWidget(m_signUp);
    signUpRow->addStretch();
    m_signUpRow->setFixedWidth(kTextWidth);
    column->addWidget(m_signUpRow);

    m_footer = new QLabel(this);
    m_footer->setFont(tracked(Theme::mono(10), 0.6));
    setColor(m_footer, Theme::faded(Theme::ash, 0.7));
    m_footer->setTextFormat(Qt::PlainText);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->setSpacing(22);
    // This stretch and the one at the end share the spare height, which centres the page
    // vertically.
    outer->addStretch();
    outer->addWidget(new Wordmark(30, this), 0, Qt::AlignHCenter);
    outer->addWidget(m_card, 0, Qt::AlignHCenter);
    outer->addWidget(m_footer, 0, Qt::AlignHCenter);
    outer->addStretch();

    // Return is the card's default action wherever the focus is in the window.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // Return and the keypad's Enter are different keys to Qt, so each gets its own shortcut.
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_model, &SignInCardModel::signIn);
    }
    connect(m_signIn, &QPushButton::clicked, m_model, &SignInCardModel::signIn);
    connect(m_cancel, &QPushButton::clicked, m_model, &SignInCardModel::cancel);
    connect(m_signUp, &QPushButton::clicked, this, [this] {
        const QUrl url = m_model->signUpUrl();
        // An empty address opens nothing.
        if (!url.isEmpty())
            m_desktop.openUrl(url);
    });
    connect(m_model, &SignInCardModel::changed, this, &SignInView::refresh);
    // No changed() has arrived yet, so the first texts are fetched here.
    refresh();
}

// Sets every text and visibility anew from the model without looking at what was shown before, so
// it may run any number of times.
void SignInView::refresh() {
    m_title->setText(m_model->title());
    fit(m_title, kTextWidth);
    m_description->setText(spacedLines(m_model->description(), m_description->font(), 2));
    fit(m_description, kTextWidth);

    m_signIn->setText(m_model->buttonLabel());
    m_signIn->setEnabled(m_model->buttonEnabled());
    static_cast<SignInButton *>(m_signIn)->setWorking(m_model->showsProgress());
    m_cancel->setText(m_model->cancelLabel());
    m_cancel->setVisible(m_model->canCancel());

    const auto dropped = m_model->droppedNotice();
    // A hidden label takes no room in the layout, so the card closes up when there is no notice.
    m_dropped->setVisible(dropped.has_value());
    m_dropped->setText(dropped.value_or(QString()));
    fit(m_dropped, kTextWidth);

    const auto error = m_model->errorText();
    m_errorNotice->setVisible(error.has_value());
    TextLabel::setShown(m_error, error.value_or(QString()));
    // The label sits inside the notice, so it is fitted to 376 - 28 = 348 instead of the full text
    // width.
    fit(m_error, kTextWidth - 28);

    // Without a portal there is nowhere to sign up: the row and its divider go.
    m_hairline->setVisible(m_model->hasPortal());
    m_signUpRow->setVisible(m_model->hasPortal());
    m_signUpPrompt->setText(m_model->signUpPrompt());
    m_signUp->setText(m_model->signUpLabel());
    m_signUp->updateGeometry();
    m_footer->setText(m_model->footer());
    // Settle the card's size now, inside out, rather than a few posted
    // layout requests later: a grown notice must never show cut off.
    m_errorNotice->layout()->activate();
    m_card->layout()->activate();
    layout()->activate();

    // Indexed by the value of SignInCardModel::Phase, so the order must follow that enum, and a
    // new phase needs an entry here.
    static const char *const phases[] = {"idle", "waiting for the browser", "showing an error"};
    qCDebug(lcSignInCard) << "sign-in card:" << phases[int(m_model->phase())];
}

void SignInView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A disabled button cannot take the focus, so it is left alone when the page appears during a
    // running sign-in.
    if (m_signIn->isEnabled())
        m_signIn->setFocus(Qt::OtherFocusReason);
}

void SignInView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Theme::ink);

    // The grid, faded out away from the centre by a radial mask.
    const QSize size = this->size();
    const qreal dpr = devicePixelRatioF();
    // The image has one pixel per device pixel: a page of 800 by 600 at ratio 2 gets 1600 by 1200.
    // With the ratio set on it, the painter still works in logical coordinates.
    QImage grid(size * dpr, QImage::Format_ARGB32_Premultiplied);
    grid.setDevicePixelRatio(dpr);
    grid.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is drawn onto the page.
        QPainter g(&grid);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(Theme::faded(Theme::bone, 0.035), 0.5));
        for (const int x : gridLines(size.width()))
            g.drawLine(QPointF(x, 0), QPointF(x, size.height()));
        for (const int y : gridLines(size.height()))
            g.drawLine(QPointF(0, y), QPointF(size.width(), y));
        const QPointF centre(size.width() / 2.0, size.height() / 2.0);
        QRadialGradient mask(centre, 520);
        mask.setColorAt(0, Qt::white);
        // Full strength up to 40 from the centre, then fading to nothing at 520.
        mask.setColorAt(40.0 / 520.0, Qt::white);
        mask.setColorAt(1, Qt::transparent);
        // Keeps what is already drawn, multiplied by the mask's alpha. It needs the separate
        // transparent image: on the page itself it would also fade the background fill.
        g.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        g.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), mask);
    }
    p.drawImage(QPointF(0, 0), grid);

    // The glow goes over the grid, centred a little above the middle: at a height of 600 it lies
    // at 252, not 300.
    const QPointF glowCentre(size.width() * 0.5, size.height() * 0.42);
    QRadialGradient glow(glowCentre, 360);
    glow.setColorAt(0, Theme::faded(Theme::signal, 0.16));
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), glow);
}

} // namespace tovrel
