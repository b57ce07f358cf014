#include "farmviews/ListFailureNotice.h"

#include "core/ShownText.h"
#include "design/ButtonStyles.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/WrapLabel.h"
#include "design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tovrel {

namespace {

constexpr qsizetype kMostReasonCharacters = 400;
constexpr qsizetype kMostReasonLines = 4;
} // namespace

QString ListFailureNotice::shownReason(const QString &reason) {
    // Every kind of line break counts, each a line feed as shown: a carriage
    // return, a vertical tab, a form feed, a next line and the separators
    // break a line as much as a line feed does.
    const QStringList lines = ShownText::lines(reason);
    const bool tooManyLines = lines.size() > kMostReasonLines;
    QString out = lines.mid(0, kMostReasonLines).join(QLatin1Char('\n'));
    if (out.size() <= kMostReasonCharacters && !tooManyLines)
        return out;
    qsizetype cut = std::min(out.size(), kMostReasonCharacters);
    if (cut > 0 && cut < out.size() && out.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return out.left(cut) + QStringLiteral("\u2026");
}

ListFailureNotice::ListFailureNotice(std::function<void()> onRetry, QWidget *parent)
    : DangerNotice(nullptr, parent), m_title(new QLabel(this)),
      // The farm's reason may be one long word (a path, a key the farm made
      // up): it wraps inside such a word rather than widen the page.
      m_reason(new WrapLabel(QString(), Theme::sans(11), Theme::textSecondary, this)), m_foot(new QLabel(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(QStringLiteral(SYM("exclamationmark.triangle.fill")), Theme::quarantined, 14,
                                  devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    m_title->setFont(Theme::sans(12, QFont::DemiBold));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    TextLabel::setColor(m_title, Theme::dangerInk);
    column->addWidget(m_title);
    column->addWidget(m_reason);
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_foot->setFont(Theme::sans(11));
    m_foot->setTextFormat(Qt::PlainText);
    m_foot->setWordWrap(true);
    column->addWidget(m_foot);
    TextLabel::setColor(m_foot, Theme::bone);
    m_foot->hide();
    row->addLayout(column, 1);

    if (onRetry) {
        m_retry = new QPushButton(QStringLiteral("Retry"), this);
        m_retry->setToolTip(QStringLiteral("Ask the farm again"));
        Theme::setControlSize(m_retry, ControlSize::Small);
        row->addWidget(m_retry, 0, Qt::AlignVCenter);
        connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] { onRetry(); });
    }
}

void ListFailureNotice::setText(const ListFailure &text) {
    m_title->setText(text.title);
    m_reason->setFullText(shownReason(text.reason));
    m_foot->setText(text.foot);
    m_foot->setVisible(!text.foot.isEmpty());
    QStringList spoken{titleText(), reasonText()};
    if (!text.foot.isEmpty())
        spoken << footText();
    setAccessibleName(spoken.join(QLatin1Char('\n')));
}

QString ListFailureNotice::titleText() const { return m_title->text(); }

QString ListFailureNotice::reasonText() const { return m_reason->fullText(); }

QString ListFailureNotice::footText() const { return m_foot->text(); }

} // namespace tovrel
