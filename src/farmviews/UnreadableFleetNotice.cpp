#include "farmviews/UnreadableFleetNotice.h"

#include "design/ButtonStyles.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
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

QString UnreadableFleetNotice::shownReason(const QString &reason) {
    QString out = reason;
    // U+2028 and U+2029 break a line even where no line break is expected.
    out.replace(QChar(0x2028), QLatin1Char('\n')).replace(QChar(0x2029), QLatin1Char('\n'));
    QStringList lines = out.split(QLatin1Char('\n'));
    const bool tooManyLines = lines.size() > kMostReasonLines;
    out = lines.mid(0, kMostReasonLines).join(QLatin1Char('\n'));
    if (out.size() <= kMostReasonCharacters && !tooManyLines)
        return out;
    qsizetype cut = std::min(out.size(), kMostReasonCharacters);
    if (cut > 0 && cut < out.size() && out.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return out.left(cut) + QStringLiteral("\u2026");
}

UnreadableFleetNotice::UnreadableFleetNotice(std::function<void()> onRetry, QWidget *parent)
    : DangerNotice(nullptr, parent),
      m_title(new QLabel(QStringLiteral("The farm's phone list could not be read"), this)),
      m_reason(new QLabel(this)),
      m_foot(new QLabel(QStringLiteral("The farm answered, but not with a list this app can read. The phones below are "
                                       "from the last list it could read: some may have changed or be missing."),
                        this)),
      m_retry(new QPushButton(QStringLiteral("Retry"), this)) {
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
    TextLabel::setColor(m_title, Theme::dangerInk);
    column->addWidget(m_title);
    for (QLabel *l : {m_reason, m_foot}) {
        l->setFont(Theme::sans(11));
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        column->addWidget(l);
    }
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextLabel::setColor(m_reason, Theme::textSecondary);
    TextLabel::setColor(m_foot, Theme::bone);
    row->addLayout(column, 1);

    m_retry->setToolTip(QStringLiteral("Ask the farm for its phone list again"));
    Theme::setControlSize(m_retry, ControlSize::Small);
    row->addWidget(m_retry, 0, Qt::AlignVCenter);
    connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
}

void UnreadableFleetNotice::setReason(const QString &reason) {
    m_reason->setText(shownReason(reason));
    setAccessibleName(titleText() + QLatin1Char('\n') + reasonText() + QLatin1Char('\n') + footText());
}

QString UnreadableFleetNotice::titleText() const { return m_title->text(); }

QString UnreadableFleetNotice::reasonText() const { return m_reason->text(); }

QString UnreadableFleetNotice::footText() const { return m_foot->text(); }

} // namespace tovrel
