/*
 * Builds one row for a publish job: a time on the left and, beside it, the title, a line of badges
 * and sometimes an error text. Static helpers turn the job and the two optional names into words,
 * and the constructor gives the same platform and phone words to the chips and to the spoken
 * summary. The row is laid out once from the constructor's arguments and nothing here refreshes
 * it, so a changed job needs a new row.
 */
#include "publishing/JobRowView.h"

#include "core/ShownText.h"
#include "design/ClampedLabel.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "publishing/PublishText.h"
#include "publishing/PublishTimes.h"
#include "publishing/StatePill.h"
#include "publishing/TaskChip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// A right-aligned time whose digits all take the width of the widest one, so
// the times of a column line up; the face has no tabular figures Qt can ask
// for here.
class TabularTime : public QLabel {
public:
    TabularTime(const QString &text, QWidget *parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(Theme::sans(11));
        PublishText::setColor(this, Theme::textSecondary);
        // Each row has its own layout, so only a fixed width makes the times of separate rows
        // share a right edge.
        setFixedWidth(58);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetricsF fm(font());
        // The widest of the ten digits sets the cell that each digit is drawn in; other characters
        // keep their own width.
        qreal digit = 0;
        for (char c = '0'; c <= '9'; ++c)
            digit = qMax(digit, fm.horizontalAdvance(QLatin1Char(c)));
        auto advance = [&](QChar c) { return c.isDigit() ? digit : fm.horizontalAdvance(c); };
        qreal width = 0;
        for (const QChar c : text())
            width += advance(c);
        // Right-aligned by hand: text 40 wide in the 58 wide label starts at 18. Text wider than
        // the label starts at 0, so its end is cut and not its beginning.
        qreal x = qMax<qreal>(0, this->width() - width);
        const qreal baseline = fm.ascent();
        for (const QChar c : text()) {
            const qreal own = fm.horizontalAdvance(c);
            const qreal cell = advance(c);
            // A narrower digit is centred in its cell: one 5 wide in a cell of 7 moves right by 1.
            // Drawing at a point places the baseline there, hence the ascent as y.
            p.drawText(QPointF(x + (cell - own) / 2, baseline), QString(c));
            x += cell;
        }
    }
};

} // namespace

QString JobRowView::timeText(const PublishJob &job) {
    return job.scheduledAt ? PublishTimes::shortTime(*job.scheduledAt) : QStringLiteral("—");
}

QString JobRowView::platformText(const std::optional<QString> &platform) {
    return platform ? *platform : QStringLiteral("no platform chosen");
}

QString JobRowView::phoneText(const std::optional<QString> &phone) {
    return phone ? QStringLiteral("on ") + ShownText::inSentence(*phone) : QStringLiteral("no phone pinned");
}

std::optional<QString> JobRowView::failureDetail(const PublishJob &job) {
    // An error text still held by a job in another state is not shown.
    if (job.state == QLatin1String("failed") && job.errorDetail)
        return job.errorDetail;
    return std::nullopt;
}

QString JobRowView::accessibilitySummary(const PublishJob &job, const std::optional<QString> &phone,
                                         const std::optional<QString> &platform) {
    QStringList parts{job.title(), job.state, platformText(platform), phoneText(phone),
                      QStringLiteral("driven by the agent"),
                      job.scheduledAt ? PublishTimes::abbreviatedDateTime(*job.scheduledAt) : QStringLiteral("unscheduled")};
    // The failure text comes last, after the parts that each summary has.
    if (const std::optional<QString> detail = failureDetail(job))
        parts.append(*detail);
    return parts.join(QStringLiteral(", "));
}

QString JobRowView::accessibilitySummary() const {
    return accessibilitySummary(m_job, m_phone, m_platform);
}

JobRowView::JobRowView(const PublishJob &job, const std::optional<QString> &phone,
                       const std::optional<QString> &platform, QWidget *parent)
    : QWidget(parent), m_job(job), m_phone(phone), m_platform(platform) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(10);

    m_time = new TabularTime(timeText(job), this);
    // Aligned to the top, so the time stays level with the title however tall the column grows.
    row->addWidget(m_time, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    row->addLayout(column, 1);

    m_title = new ClampedLabel(job.title(), 2, this);
    PublishText::setColor(m_title,
                          job.state == QLatin1String("published") ? Theme::textSecondary : Theme::textPrimary);
    column->addWidget(m_title);

    m_badges = new QWidget(this);
    auto *badges = new QHBoxLayout(m_badges);
    badges->setContentsMargins(0, 0, 0, 0);
    badges->setSpacing(6);
    badges->addWidget(new StatePill(job.state, m_badges), 0, Qt::AlignVCenter);
    // A missing platform or phone changes the chip's colour as well as its words.
    badges->addWidget(new TaskChip(platformText(platform), platform ? Theme::textSecondary : Theme::restarting, m_badges),
                      0, Qt::AlignVCenter);
    badges->addWidget(new TaskChip(phoneText(phone), phone ? Theme::textSecondary : Theme::restarting, m_badges), 0,
                      Qt::AlignVCenter);
    badges->addWidget(new TaskChip(agentText, Theme::accent, m_badges), 0, Qt::AlignVCenter);
    // Takes up the spare width, so the chips keep together at the left.
    badges->addStretch(1);
    column->addWidget(m_badges);

    if (const std::optional<QString> detail = failureDetail(job)) {
        // Why it failed is read whole: three lines tall, the rest scrolled
        // to and copied with them.
        m_detail = new WholeText(*detail, Theme::mono(11), Theme::quarantined, this);
        m_detail->setMostLines(3);
        column->addWidget(m_detail);
    }

    // Reads the stored copies, which the initializer list has already filled.
    setAccessibleName(accessibilitySummary());
}

} // namespace tovrel
