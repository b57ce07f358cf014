/*
 * Arranges the client's jobs into the tasks page and turns drops and menu choices into client
 * requests. A request starts with begin(), which raises m_moving, and ends in finish(), which
 * stores a failure and lowers it again. Moving an approved job first waits in m_pendingReset for a
 * confirmation. Views learn of new state through the signals and then read page() afresh.
 */
#include "publishing/TasksModel.h"

#include "publishing/PublishClient.h"
#include "publishing/PublishTimes.h"

#include <QDateTime>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace tovrel {

namespace {

// drop() and menu() decide by these states. A job in another state cannot be rescheduled and has
// no menu.
const QString approved = QStringLiteral("approved");
const QString draft = QStringLiteral("draft");
const QString pending = QStringLiteral("pending_approval");

} // namespace

TasksModel::TasksModel(PublishClient &client, QObject *parent) : QObject(parent), m_client(&client) {
    // These client signals share one signature, so a single loop can forward them all as
    // changed().
    for (auto signal : {&PublishClient::jobsChanged, &PublishClient::queueChanged, &PublishClient::queueTruncatedChanged,
                        &PublishClient::lastErrorChanged, &PublishClient::apiBaseChanged})
        connect(&client, signal, this, &TasksModel::changed);
    connect(&client, &PublishClient::identityReset, this, &TasksModel::forgetAccount);
}

void TasksModel::forgetAccount() {
    // A move the last account asked for, its request and its failure are
    // not the next account's: the request's outcome is dropped when it comes.
    m_account.cancel();
    // The cancelled request's finish() returns before it clears this flag, so without this line
    // the next account could start no request.
    m_moving = false;
    m_error.reset();
    if (m_pendingReset) {
        m_pendingReset.reset();
        Q_EMIT pendingResetChanged();
    }
    Q_EMIT changed();
}

// Jobs are put under their local date in `zone`, so the same instant can fall on different days in
// different zones. The map keeps its dates in ascending order, which gives the order of the
// sections.
QList<TasksModel::DayGroup> TasksModel::groups(const QList<PublishJob> &jobs, const QTimeZone &zone,
                                               const QLocale &locale, std::optional<QDate> today) {
    // Today is taken in `zone`, not in UTC: at 23:30 UTC it is already the next day in a zone one
    // hour ahead.
    const QDate thisDay = today.value_or(QDateTime::currentDateTimeUtc().toTimeZone(zone).date());
    QMap<QDate, QList<PublishJob>> days;
    QList<PublishJob> unscheduled;
    for (const PublishJob &job : jobs) {
        if (!job.scheduledAt)
            unscheduled.append(job);
        else
            days[PublishTimes::local(*job.scheduledAt, zone).date()].append(job);
    }
    QList<DayGroup> out;
    for (auto it = days.begin(); it != days.end(); ++it) {
        QList<PublishJob> bucket = it.value();
        // The sort must be stable to keep the client's order for equal times. Every job in a
        // bucket has a time, so the fallback value is not reached here.
        std::stable_sort(bucket.begin(), bucket.end(), [](const PublishJob &a, const PublishJob &b) {
            return a.scheduledAt.value_or(-INFINITY) < b.scheduledAt.value_or(-INFINITY);
        });
        out.append(DayGroup{PublishTimes::dayLabel(it.key(), locale, thisDay), PublishTimes::startOfDay(it.key(), zone), bucket});
    }
    // Added even when it holds no jobs, so there is always a section on which a job can lose its
    // time.
    out.append(DayGroup{unscheduledKey, std::nullopt, unscheduled});
    return out;
}

QList<TasksModel::DayGroup> TasksModel::groups() const {
    return groups(m_client ? m_client->jobs() : QList<PublishJob>());
}

void TasksModel::setComposing(bool composing) {
    if (m_composing == composing)
        return;
    m_composing = composing;
    Q_EMIT composingChanged();
}

// Takes the time from the job and the date from `day`, both read in `zone`: a job at 14:45:30
// dropped on another day goes to 14:45:00 there. If no such time is found, the result is `day`
// itself.
double TasksModel::newInstant(const PublishJob &job, double day, const QTimeZone &zone) {
    int hour = 9, minute = 0;
    if (job.scheduledAt) {
        const QTime at = PublishTimes::local(*job.scheduledAt, zone).time();
        if (at.isValid()) {
            hour = at.hour();
            minute = at.minute();
        }
    }
    const QDate date = PublishTimes::local(day, zone).date();
    return PublishTimes::nextExisting(date, QTime(hour, minute), zone).value_or(day);
}

// The limit is strict: 0.4 s apart counts as the same time, exactly 1 s apart does not. A missing
// time never equals a present one.
bool TasksModel::sameInstant(std::optional<double> a, std::optional<double> b) {
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    return std::fabs(*a - *b) < 1.0;
}

QString TasksModel::refusal(const QString &state) {
    return QStringLiteral("That post is already being sent by the agent (") + state +
           QStringLiteral(") — it cannot be rescheduled.");
}

// The job's state decides what an acceptable drop does: an approved job waits for confirmation, a
// draft or pending one moves at once, and others leave an error for the page. The earlier checks
// refuse silently: no write access, a request in flight, an unknown id or an unchanged time.
bool TasksModel::drop(const QStringList &strings, std::optional<double> day) {
    if (!m_client || !m_client->canWrite())
        return false;
    if (m_moving || strings.isEmpty())
        return false;
    const QString &id = strings.first();
    const QList<PublishJob> &jobs = m_client->jobs();
    const auto found = std::find_if(jobs.begin(), jobs.end(), [&](const PublishJob &j) { return j.id == id; });
    if (found == jobs.end())
        return false;
    // A copy, because `found` points into the client's list and the signals sent below run other
    // code before the job is last used.
    const PublishJob job = *found;
    // No day means the unscheduled section, so the job is to lose its time.
    const std::optional<double> to = day ? std::optional<double>(newInstant(job, *day)) : std::nullopt;
    if (sameInstant(job.scheduledAt, to))
        return false;
    // True means that the drop was taken, not that the job moved: nothing is sent until
    // confirmPendingMove().
    if (job.state == approved) {
        m_pendingReset = PendingMove{job.id, job, to};
        Q_EMIT pendingResetChanged();
        return true;
    }
    if (job.state == draft || job.state == pending) {
        move(job, to);
        return true;
    }
    m_error = refusal(job.state);
    Q_EMIT changed();
    return false;
}

// Announces the new state before the request is made, so the last failure leaves the page and
// `moving` already holds when listeners look.
void TasksModel::begin() {
    m_moving = true;
    m_error.reset();
    Q_EMIT changed();
}

void TasksModel::move(const PublishJob &job, std::optional<double> to) {
    if (!m_client)
        return;
    begin();
    // A QCoro task starts running when it is called, so the request is under way before finish()
    // awaits it.
    QCoro::Task<Status> request = m_client->reschedule(job.id, to);
    finish(std::move(request));
}

void TasksModel::submit(const PublishJob &job) {
    if (m_moving || !m_client)
        return;
    begin();
    QCoro::Task<Status> request = m_client->decide(job.id, QStringLiteral("submit"));
    finish(std::move(request));
}

void TasksModel::handoff(const PublishJob &job) {
    if (m_moving || !m_client)
        return;
    begin();
    QCoro::Task<Status> request = m_client->publishHandoff(job.id);
    finish(std::move(request));
}

QCoro::Task<void> TasksModel::finish(QCoro::Task<Status> request) {
    // Not bound to the page: a request runs to its end after the page left,
    // or the account changed, and its outcome then goes nowhere.
    const Fence::Ticket ticket = m_account.current();
    const Status done = co_await request;
    // This check must come first after the wait: the model may be gone by then, so no member may
    // be touched before it.
    if (ticket.isLate())
        co_return;
    if (!done)
        m_error = done.message();
    m_moving = false;
    Q_EMIT changed();
}

void TasksModel::confirmPendingMove() {
    if (!m_pendingReset)
        return;
    // Copied before the reset, which destroys the stored move. Clearing it before the request also
    // means that a second call finds nothing and sends nothing.
    const PendingMove pendingMove = *m_pendingReset;
    m_pendingReset.reset();
    Q_EMIT pendingResetChanged();
    move(pendingMove.job, pendingMove.to);
}

void TasksModel::cancelPendingMove() {
    if (!m_pendingReset)
        return;
    m_pendingReset.reset();
    Q_EMIT pendingResetChanged();
}

// Offers follow the state: a draft can be submitted and an approved job handed off. Without write
// access there are none.
QList<TasksModel::Action> TasksModel::menu(const PublishJob &job) const {
    if (!m_client || !m_client->canWrite())
        return {};
    if (job.state == draft)
        return {Action::submit};
    if (job.state == approved)
        return {Action::handoff};
    return {};
}

QString TasksModel::actionLabel(Action action) {
    switch (action) {
    case Action::submit:
        return QStringLiteral("Submit for approval");
    case Action::handoff:
        return QStringLiteral("Hand off to publish…");
    }
    return {};
}

void TasksModel::trigger(Action action, const PublishJob &job) {
    switch (action) {
    case Action::submit:
        submit(job);
        break;
    case Action::handoff:
        handoff(job);
        break;
    }
}

// With 25 jobs this reads "Needs attention (25)", or "Needs attention (first 25 of more)" when the
// queue is cut short.
QString TasksModel::Page::queueHeader() const {
    return QStringLiteral("Needs attention (") + (queueTruncated ? QStringLiteral("first ") : QString()) +
           QString::number(queue.size()) + (queueTruncated ? QStringLiteral(" of more)") : QStringLiteral(")"));
}

QString TasksModel::Page::queueFooter() const {
    return queueTruncated ? QStringLiteral("Showing the oldest — every unresolved post is here until it publishes, "
                                           "oldest first; the rest arrive as these are worked.")
                          : QStringLiteral("Every unresolved post, oldest first. An item leaves this list only when it "
                                           "publishes.");
}

// Builds a full snapshot by value, so a view can compare it with the last one and skip equal
// pages.
TasksModel::Page TasksModel::page() const {
    Page page;
    if (!m_client)
        return page;
    // Both lists must be empty for the empty page. The client's last error then chooses the text,
    // so a failed load is not shown as having no tasks.
    if (m_client->jobs().isEmpty() && m_client->queue().isEmpty()) {
        page.empty = m_client->lastError()
                         ? EmptyText{QStringLiteral("Could not load the task list"),
                                 QStringLiteral("Reading the task list failed. Your scheduled posts are untouched — "
                                                "this says nothing about what is planned.")}
                         : EmptyText{QStringLiteral("No tasks yet"),
                                 QStringLiteral("Every scheduled post shows up here as a task: what it is, where it "
                                                "goes, which phone it runs on, and the agent drives it. Drafts are "
                                                "included, so you can see what is coming before anyone approves it.")};
        return page;
    }
    page.error = m_error;
    page.queue = m_client->queue();
    page.queueTruncated = m_client->queueTruncated();
    page.groups = groups();
    page.hint = !m_client->canWrite();
    return page;
}

} // namespace tovrel
