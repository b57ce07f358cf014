#pragma once

#include "farm/JobInfo.h"
#include "farmviews/ListFailure.h"
#include "history/KeyedListModel.h"

#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// The logic of the Activity page without its widgets: the farm's jobs (as
// the farm client holds them) kept by the chosen filter and ordered in-flight
// first, the header's counts, which content the page shows, and the run the
// operator picked. Rows are the visible jobs; each new list is applied as a
// diff by job id so a poll that changes five jobs touches five rows. A job
// list the farm did not give (refused, unreadable, never came) is neither an
// empty history nor the farm's jobs now: the page says it could not be had.
class ActivityModel : public KeyedListModel<JobInfo, qint64> {
    Q_OBJECT
public:
    enum class Filter { all, running, failed, passed };
    // `failed`: no job list could be had and none is held; the notice says
    // why in place of the empty state.
    enum class Content { list, emptyFilter, emptyState, failed, nothing };

    static QList<Filter> allFilters();
    static QString rawValue(Filter filter);
    static std::optional<Filter> filterFromRaw(const QString &raw);
    static QString title(Filter filter);
    static bool keeps(Filter filter, const QString &status);

    // "Nothing in flight right now." and its siblings; empty for `all`.
    static QString emptyFilterLine(Filter filter);
    static inline const QString emptyStateSentence = QStringLiteral(
        "Quality-check runs and agent runs land here \u2014 this is the farm's history, not the publishing calendar.");

    // Jobs in the order the page shows them (filter kept, in flight first,
    // newest first). A stable sort of `jobs` as given.
    static QList<JobInfo> visibleJobs(const QList<JobInfo> &jobs, Filter filter);
    // "2 waiting · 1 running · 5 finished", counted over all jobs.
    static QString headerLine(const QList<JobInfo> &jobs);

    explicit ActivityModel(QObject *parent = nullptr);

    void setJobs(const QList<JobInfo> &jobs);
    void setConnected(bool connected);
    // Why the last poll brought no job list; none when it did.
    void setFailure(std::optional<QString> reason);
    void setFilter(Filter filter);

    const QList<JobInfo> &jobs() const { return m_jobs; }
    bool connected() const { return m_connected; }
    Filter filter() const { return m_filter; }
    const QList<JobInfo> &visible() const { return rows(); }
    // Counts only what is held: empty while no list could be had at all.
    QString headerLine() const;
    Content content() const;
    // What the page says over its content while the job list could not be
    // had from a farm that answers; none otherwise (an unreachable farm has
    // its banner).
    std::optional<ListFailure> notice() const;

    // A click on a row: a finished job becomes the selected run (the sheet
    // opens); a job in flight changes nothing. Returns whether it opened.
    bool activate(int row);
    const std::optional<qint64> &selectedRun() const { return m_selected; }
    void clearSelection();

    // How many rows the last change of jobs or filter touched.
    int lastTouched() const { return m_lastTouched; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void headerChanged();
    void contentChanged();
    void noticeChanged();
    void filterChanged();
    void selectedRunChanged();

protected:
    qint64 keyOf(const JobInfo &job) const override { return job.id; }
    bool sameContent(const JobInfo &a, const JobInfo &b) const override { return a == b; }

private:
    void rebuild();

    QList<JobInfo> m_jobs;
    bool m_connected = true;
    std::optional<QString> m_failure;
    std::optional<ListFailure> m_notice;
    Filter m_filter = Filter::all;
    Content m_content = Content::emptyState;
    QString m_header;
    std::optional<qint64> m_selected;
    int m_lastTouched = 0;
};

// What one row of the Activity list says.
namespace ActivityRow {

// Exactly "queued" or "running".
bool inFlight(const QString &status);
QString outcomeWords(const QString &status);
QString deviceText(const JobInfo &job);   // the key, or "—"
QString durationText(const JobInfo &job); // Fmt::duration of start and finish
QString accessibilitySummary(const JobInfo &job);
// "Opens the run detail." for a finished job, empty for one in flight.
QString accessibilityHint(const JobInfo &job);
// The retry badge: shown from two attempts on.
bool showsRetryBadge(const JobInfo &job);
QString retryBadgeText(const JobInfo &job);  // "×3"
QString retryBadgeLabel(const JobInfo &job); // "Retried, 3 attempts"
QString retryBadgeHelp(const JobInfo &job);  // "This job ran 3 times."

} // namespace ActivityRow
} // namespace tovrel
