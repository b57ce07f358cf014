/*
 * Turns the farm's jobs into the rows, header, content kind and notice of the activity page. Each
 * setter stores its input and runs rebuild(), which filters and sorts the jobs, hands them to the
 * keyed list, and then signals only those derived values that differ from the ones last announced.
 * The row texts come from plain functions that work on one job at a time, and the same test for a
 * job in flight serves filtering, sorting, selection and hints.
 */
#include "history/ActivityModel.h"

#include "design/Fmt.h"

#include <algorithm>

namespace tovrel {

namespace {

const QString kDash = QStringLiteral("\u2014");

// The latest moment known for a job: its finish, else its start, else when it was queued. A job
// queued at 100 and started at 120 sorts by 120 until it has a finish time.
double timeKey(const JobInfo &job) {
    if (job.finishedAt)
        return *job.finishedAt;
    if (job.startedAt)
        return *job.startedAt;
    return job.enqueuedAt;
}

} // namespace

// ---- filters --------------------------------------------------------------

QList<ActivityModel::Filter> ActivityModel::allFilters() {
    return {Filter::all, Filter::running, Filter::failed, Filter::passed};
}

QString ActivityModel::rawValue(Filter filter) {
    switch (filter) {
    case Filter::all:
        return QStringLiteral("all");
    case Filter::running:
        return QStringLiteral("running");
    case Filter::failed:
        return QStringLiteral("failed");
    case Filter::passed:
        return QStringLiteral("passed");
    }
    return {};
}

// Compares with rawValue() of each filter in allFilters(), so a filter left out of that list could
// not be read back. The match is exact, and an unknown word gives none.
std::optional<ActivityModel::Filter> ActivityModel::filterFromRaw(const QString &raw) {
    for (Filter f : allFilters())
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

QString ActivityModel::title(Filter filter) {
    switch (filter) {
    case Filter::all:
        return QStringLiteral("All");
    case Filter::running:
        return QStringLiteral("Running");
    case Filter::failed:
        return QStringLiteral("Failed");
    case Filter::passed:
        return QStringLiteral("Passed");
    }
    return {};
}

// A canceled job, or one with a status not named here, is kept by `all` alone. Failures on the
// farm's side count as failed.
bool ActivityModel::keeps(Filter filter, const QString &status) {
    switch (filter) {
    case Filter::all:
        return true;
    case Filter::running:
        return ActivityRow::inFlight(status);
    case Filter::failed:
        return status == QLatin1String("failed") || status == QLatin1String("infra_failed");
    case Filter::passed:
        return status == QLatin1String("passed");
    }
    return false;
}

QString ActivityModel::emptyFilterLine(Filter filter) {
    QString label;
    switch (filter) {
    case Filter::all:
        return {};
    case Filter::running:
        // The running filter also keeps queued jobs, so the line says "in flight" and not
        // "running".
        label = QStringLiteral("in flight");
        break;
    case Filter::failed:
        label = QStringLiteral("failed");
        break;
    case Filter::passed:
        label = QStringLiteral("passed");
        break;
    }
    return QStringLiteral("Nothing ") + label + QStringLiteral(" right now.");
}

// ---- ordering and counting -------------------------------------------------

QList<JobInfo> ActivityModel::visibleJobs(const QList<JobInfo> &jobs, Filter filter) {
    QList<JobInfo> out;
    out.reserve(jobs.size());
    for (const JobInfo &j : jobs)
        if (keeps(filter, j.status))
            out.append(j);
    // In flight comes before finished, then the later time, then the higher id. With job 7 queued,
    // and jobs 8 and 9 both finished at 500, the order is 7, 9, 8. The id settles equal times, so
    // such rows do not swap places when the farm lists them in another order.
    std::stable_sort(out.begin(), out.end(), [](const JobInfo &a, const JobInfo &b) {
        const bool fa = ActivityRow::inFlight(a.status), fb = ActivityRow::inFlight(b.status);
        if (fa != fb)
            return fa;
        const double ka = timeKey(a), kb = timeKey(b);
        if (ka == kb)
            return a.id > b.id;
        return ka > kb;
    });
    return out;
}

// Whatever is neither queued nor running counts as finished, unknown words included. The waiting
// part is left out at zero: two passed jobs and a canceled one give "0 running · 3 finished".
QString ActivityModel::headerLine(const QList<JobInfo> &jobs) {
    qint64 waiting = 0, running = 0, finished = 0;
    for (const JobInfo &j : jobs) {
        if (j.status == QLatin1String("queued"))
            ++waiting;
        else if (j.status == QLatin1String("running"))
            ++running;
        else
            ++finished;
    }
    QStringList parts;
    if (waiting >= 1)
        parts << QString::number(waiting) + QStringLiteral(" waiting");
    parts << QString::number(running) + QStringLiteral(" running");
    parts << QString::number(finished) + QStringLiteral(" finished");
    return parts.join(QStringLiteral(" \u00B7 "));
}

// ---- the model ------------------------------------------------------------

ActivityModel::ActivityModel(QObject *parent) : KeyedListModel(parent) {
    // Sets the values rebuild() compares with, so a first change signals only what really differs
    // from the empty model.
    m_header = headerLine();
    m_content = content();
}

// Unlike the other setters this one does not look for an equal value first; the row diff and the
// comparisons in rebuild() deal with a list that brings nothing new.
void ActivityModel::setJobs(const QList<JobInfo> &jobs) {
    m_jobs = jobs;
    rebuild();
}

void ActivityModel::setConnected(bool connected) {
    if (connected == m_connected)
        return;
    m_connected = connected;
    rebuild();
}

void ActivityModel::setFailure(std::optional<QString> reason) {
    if (reason == m_failure)
        return;
    m_failure = std::move(reason);
    rebuild();
}

void ActivityModel::setFilter(Filter filter) {
    if (filter == m_filter)
        return;
    m_filter = filter;
    rebuild();
    // Sent after the rebuild, so a listener finds the rows already filtered.
    Q_EMIT filterChanged();
}

QString ActivityModel::headerLine() const {
    return content() == Content::failed ? QString() : headerLine(m_jobs);
}

// Held jobs win over a lost connection and over a failure: the old list stays up, or the empty
// filter line if the filter keeps none of it. Only with no jobs held do the connection and then
// the failure decide. It reads rows(), so the answer is current only once the rows have been
// replaced.
ActivityModel::Content ActivityModel::content() const {
    if (!m_jobs.isEmpty())
        return rows().isEmpty() ? Content::emptyFilter : Content::list;
    if (!m_connected)
        return Content::nothing;
    return m_failure ? Content::failed : Content::emptyState;
}

// Can go with a list as well as with the failed content: while older jobs are held, the second
// argument is true and the notice speaks of them too.
std::optional<ListFailure> ActivityModel::notice() const {
    if (!m_connected || !m_failure)
        return std::nullopt;
    return ListFailure::jobList(*m_failure, !m_jobs.isEmpty());
}

// The rows go first, because content() looks at them and headerLine() looks at content(). Each
// value is stored before its signal, so a listener that causes another rebuild is compared with
// the new value.
void ActivityModel::rebuild() {
    m_lastTouched = replaceRows(visibleJobs(m_jobs, m_filter));
    const QString header = headerLine();
    if (header != m_header) {
        m_header = header;
        Q_EMIT headerChanged();
    }
    const Content c = content();
    if (c != m_content) {
        m_content = c;
        Q_EMIT contentChanged();
    }
    std::optional<ListFailure> n = notice();
    if (n != m_notice) {
        m_notice = std::move(n);
        Q_EMIT noticeChanged();
    }
}

bool ActivityModel::activate(int row) {
    if (row < 0 || row >= rows().size())
        return false;
    const JobInfo &job = at(row);
    if (ActivityRow::inFlight(job.status))
        return false;
    // The job's id is kept, not its row, and rebuild() leaves it alone, so the selection outlasts
    // a new order or a filter that hides the job.
    m_selected = job.id;
    Q_EMIT selectedRunChanged();
    return true;
}

// Silent when nothing is selected, so clearing twice signals once.
void ActivityModel::clearSelection() {
    if (!m_selected)
        return;
    m_selected.reset();
    Q_EMIT selectedRunChanged();
}

QVariant ActivityModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const JobInfo &job = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return job.suite;
    case Qt::AccessibleTextRole:
        return ActivityRow::accessibilitySummary(job);
    case Qt::AccessibleDescriptionRole:
        return ActivityRow::accessibilityHint(job);
    default:
        return {};
    }
}

// ---- rows -----------------------------------------------------------------

namespace ActivityRow {

bool inFlight(const QString &status) {
    return status == QLatin1String("queued") || status == QLatin1String("running");
}

// A status not listed here is returned as it came, so a new word of the farm's still shows.
QString outcomeWords(const QString &status) {
    if (status == QLatin1String("queued"))
        return QStringLiteral("Waiting");
    if (status == QLatin1String("running"))
        return QStringLiteral("Running");
    if (status == QLatin1String("passed"))
        return QStringLiteral("Passed");
    if (status == QLatin1String("failed"))
        return QStringLiteral("Failed");
    if (status == QLatin1String("infra_failed"))
        return QStringLiteral("Failed (farm side)");
    if (status == QLatin1String("canceled"))
        return QStringLiteral("Canceled");
    return status;
}

QString deviceText(const JobInfo &job) { return job.deviceKey.value_or(kDash); }

QString durationText(const JobInfo &job) { return Fmt::duration(job.startedAt, job.finishedAt); }

// Optional parts are added only when they say something. A job of suite "smoke" with no device,
// status "infra_failed", a dash for its duration and 3 attempts reads "smoke on no device: Failed
// (farm side), 3 attempts".
QString accessibilitySummary(const JobInfo &job) {
    QString s = job.suite + QStringLiteral(" on ") + job.deviceKey.value_or(QStringLiteral("no device"))
                + QStringLiteral(": ") + outcomeWords(job.status);
    const QString took = durationText(job);
    if (took != kDash)
        s += QStringLiteral(", took ") + took;
    if (showsRetryBadge(job))
        s += QStringLiteral(", ") + QString::number(job.attempts) + QStringLiteral(" attempts");
    return s;
}

// Follows the same test as activate(), so the hint promises a detail only for rows that open one.
QString accessibilityHint(const JobInfo &job) {
    return inFlight(job.status) ? QString() : QStringLiteral("Opens the run detail.");
}

bool showsRetryBadge(const JobInfo &job) { return job.attempts >= 2; }

QString retryBadgeText(const JobInfo &job) { return QStringLiteral("\u00D7") + QString::number(job.attempts); }

QString retryBadgeLabel(const JobInfo &job) {
    return QStringLiteral("Retried, ") + QString::number(job.attempts) + QStringLiteral(" attempts");
}

QString retryBadgeHelp(const JobInfo &job) {
    return QStringLiteral("This job ran ") + QString::number(job.attempts) + QStringLiteral(" times.");
}

} // namespace ActivityRow
} // namespace tovrel
