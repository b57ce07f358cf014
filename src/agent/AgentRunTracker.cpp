/*
 * Polls one phone's agent log in a coroutine loop and settles the run held for that phone against
 * the steps it reads. A read goes through storeRead, store and reconcileRun, which adopts, keeps
 * or releases the run before the poll is announced. Posting a run writes to the same held state
 * from the other side, so a run is held from the reply until the log shows its end. Two fences
 * keep late work out: one is renewed with each poll, the other is cancelled when the phone
 * changes.
 */
#include "agent/AgentRunTracker.h"

#include "core/Clock.h"
#include "farm/AcceptResponse.h"
#include "farm/FarmClient.h"

#include <QJsonObject>
#include <QPointer>

namespace tovrel {

namespace {

// Compares by position, so the same steps in another order count as a change.
bool sameSteps(const QList<AgentStep> &a, const QList<AgentStep> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Equal ids with another raw line are another step.
        if (a[i].id != b[i].id || a[i].raw != b[i].raw)
            return false;
    }
    return true;
}

// Texts are built outside the coroutines: g++ 12 cannot lower a QStringLiteral
// inside one.
QString agentSource() { return QStringLiteral("agent"); }
QString trackerRunPath() { return QStringLiteral("agent/run"); }
QString trackerFailurePrefix() { return QStringLiteral("agent run: "); }
QString trackerNotAccepted() { return QStringLiteral("not accepted"); }

// Without a model the key is left out of the body altogether, not sent as null.
QJsonObject trackerRunBody(const QString &device, const QString &task, bool dryRun, bool approve,
                           const std::optional<QString> &model) {
    QJsonObject body{{QStringLiteral("device"), device},
                     {QStringLiteral("task"), task},
                     {QStringLiteral("dry_run"), dryRun},
                     {QStringLiteral("approve"), approve}};
    if (model)
        body.insert(QStringLiteral("model"), *model);
    return body;
}

} // namespace

AgentRunTracker::AgentRunTracker(FarmClient &farm, const Clock &clock, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_farm(farm), m_clock(clock), m_sleeper(sleeper) {}

// Stopping makes the poll's ticket late, so a poll that is resumed after this object has gone
// returns before it touches a member.
AgentRunTracker::~AgentRunTracker() { stop(); }

// Cancelling the phone fence makes the answers of runs posted for the old phone late, even while
// no poll is running. The held run itself is dropped when a poll starts for a named phone, so with
// polling stopped it stays until then or until dropHeld().
void AgentRunTracker::setDeviceName(const QString &name) {
    if (name == m_deviceName)
        return;
    m_deviceName = name;
    m_phone.cancel();
    if (m_running)
        restart();
}

Fence::Ticket AgentRunTracker::phoneTicket(const QString &name) const {
    return name == m_deviceName ? m_phone.current() : Fence::Ticket();
}

void AgentRunTracker::start() {
    if (m_running)
        return;
    m_running = true;
    restart();
}

void AgentRunTracker::stop() {
    m_running = false;
    m_poll.cancel();
}

// A QCoro task starts running at once and goes on when its Task object is dropped, so nothing
// needs to keep the return value. The new ticket makes the poll before it late.
void AgentRunTracker::restart() { pollSteps(m_poll.start()); }

QCoro::Task<void> AgentRunTracker::pollSteps(Fence::Ticket ticket) {
    // Without a phone there is nothing to read: one empty result clears the steps and the loop
    // ends. The tracker still counts as running, so a later setDeviceName() starts a new poll.
    if (m_deviceName.isEmpty()) {
        storeRead(QString(), std::nullopt, {}, 0);
        co_return;
    }
    // A poll starts afresh: whatever was held belonged to the phone before.
    setHeld(m_posting, std::nullopt, std::nullopt);
    // The farm, the sleeper and the name are held in locals because the tracker may be gone when a
    // wait ends; until the ticket has been checked, no member may be read.
    QPointer<FarmClient> farm(&m_farm);
    Sleeper &sleeper = m_sleeper;
    const QString device = m_deviceName;
    // The first read happens at once; the pause of 1.5 s comes before each later one.
    bool first = true;
    while (farm) {
        if (!first) {
            QCoro::Task<void> pause = sleeper.sleep(period, this);
            co_await std::move(pause);
            if (ticket.isLate() || !farm)
                co_return;
        }
        first = false;
        QCoro::Task<Result<FarmClient::LogTail>> fetch = farm->fetchLogTail(device, tailLines, agentSource());
        const Result<FarmClient::LogTail> tail = co_await std::move(fetch);
        // This check must come before storeRead: a late answer would put one phone's steps under
        // another, or write to a destroyed tracker.
        if (ticket.isLate())
            co_return;
        if (tail)
            storeRead(device, std::nullopt, stepsFrom(tail->lines), tail->unreadable);
        else
            storeRead(device, tail.error().message, {}, 0);
    }
}

void AgentRunTracker::storeRead(const QString &device, std::optional<QString> failure, QList<AgentStep> steps,
                                qsizetype unreadable) {
    // A failed read keeps the steps, as older ones, only for the phone they
    // were read for.
    if (failure && device == m_stepsDevice)
        steps = m_steps;
    // Taken before the fields below change, so that the old notice can be compared with the new
    // one. m_steps is still the old list in that comparison, which does no harm because the result
    // only counts when the steps are the same. One read therefore emits stepsChanged at most once,
    // here or in store().
    const std::optional<ListFailure> before = stepsNotice();
    m_stepsDevice = device;
    m_stepsFailure = std::move(failure);
    m_unreadableLines = unreadable;
    // store() tells of new steps; with the same steps only the notice may
    // have changed.
    if (stepsNotice() != before && sameSteps(steps, m_steps))
        Q_EMIT stepsChanged();
    store(std::move(steps));
}

std::optional<ListFailure> AgentRunTracker::stepsNotice() const {
    return ListFailure::logTail(QStringLiteral("the agent log"), QStringLiteral("steps"), m_stepsFailure,
                                m_unreadableLines, !m_steps.isEmpty());
}

QList<AgentStep> AgentRunTracker::stepsFrom(const QList<LogLine> &lines) {
    QList<AgentStep> steps;
    steps.reserve(lines.size());
    for (const LogLine &line : lines) {
        if (std::optional<AgentStep> step = AgentStep::from(line))
            steps.append(std::move(*step));
    }
    return steps;
}

// The comparison has to come before the move. The held run is settled before stepsChanged and
// polled go out, so their listeners see steps and run that agree; heldChanged can arrive ahead of
// both.
void AgentRunTracker::store(QList<AgentStep> steps) {
    const bool changed = !sameSteps(steps, m_steps);
    m_steps = std::move(steps);
    reconcileRun();
    if (changed)
        Q_EMIT stepsChanged();
    Q_EMIT polled();
}

// Tries three cases in order: a run the log shows as active, a run held by id, a run held by post
// time. The first one that applies decides.
void AgentRunTracker::reconcileRun() {
    // The log's active run replaces whatever was held, so a run held by its post time gets its id
    // here.
    if (std::optional<QString> active = AgentStep::activeRunId(m_steps)) {
        setHeld(m_posting, std::nullopt, active);
        return;
    }
    if (m_activeRunId) {
        bool ended = false;
        for (const AgentStep &s : std::as_const(m_steps))
            ended = ended || (RunPhases::isEndStep(s) && s.runId == m_activeRunId);
        // Only an end step with the same id releases the run. If none of its steps is among the
        // lines read, it stays held.
        setHeld(m_posting, std::nullopt, ended ? std::nullopt : m_activeRunId);
        return;
    }
    // With no id, time has to decide. For a run posted at 1000.0, an end step at 990.0 belongs to
    // an earlier run and is passed over, while one at 1012.0 releases the hold.
    if (m_runningSince) {
        bool ended = false;
        for (const AgentStep &s : std::as_const(m_steps))
            ended = ended || (RunPhases::isEndStep(s) && s.ts >= *m_runningSince);
        if (ended)
            setHeld(m_posting, std::nullopt, std::nullopt);
    }
}

// Drops the returned reason, since postRun has already put it in runError if the phone is still
// the same.
QCoro::Task<void> AgentRunTracker::runAgent(QString device, QString task, bool dryRun, bool approve,
                                            std::optional<QString> model) {
    QCoro::Task<std::optional<QString>> run =
        postRun(std::move(device), std::move(task), dryRun, approve, std::move(model));
    co_await std::move(run);
}

QCoro::Task<std::optional<QString>> AgentRunTracker::postRun(QString device, QString task, bool dryRun, bool approve,
                                                             std::optional<QString> model) {
    // Both objects may be destroyed while the request is out, so each is tested before use after
    // the wait.
    QPointer<AgentRunTracker> self(this);
    QPointer<FarmClient> farm(&m_farm);
    // The answer belongs to the phone the run was asked for.
    const Fence::Ticket sentFor = phoneTicket(device);
    setRunError(std::nullopt);
    // Read before the request leaves, so that a run which ends before the reply arrives still ends
    // after this time and can be matched.
    const double postedAt = m_clock.epochSeconds();
    // From here runHeld() is true, and a caller that checks it will not send a second run. The
    // hold already in place is kept in case this request is refused.
    setHeld(true, m_runningSince, m_activeRunId);

    const QJsonObject body = trackerRunBody(device, task, dryRun, approve, model);
    QCoro::Task<Result<AcceptResponse>> post = m_farm.post<AcceptResponse>(trackerRunPath(), body);
    Result<AcceptResponse> reply = co_await std::move(post);
    AcceptResponse answer;
    if (reply) {
        answer = *reply;
    } else {
        if (farm)
            farm->setLastError(trackerFailurePrefix() + reply.error().message);
        answer.reason = reply.error().message;
    }
    // A failed request and a refusal end in the same form: the reason if there is one, otherwise
    // "not accepted". No value means that the run was accepted.
    const std::optional<QString> refusal =
        answer.accepted ? std::nullopt : std::optional<QString>(answer.reason.value_or(trackerNotAccepted()));
    // The caller still gets the reason when the tracker is gone; the lines below need the tracker.
    if (!self)
        co_return refusal;
    // Another phone is shown now: neither its held run nor its error line
    // is this answer's to change.
    const bool ours = sentFor.isCurrent();
    // The posting flag is cleared even for a phone no longer shown, because a restarted poll
    // carries the flag over and nothing else here would end it.
    if (!ours || refusal)
        setHeld(false, m_runningSince, m_activeRunId);
    else if (answer.runId)
        setHeld(false, m_runningSince, answer.runId);
    else
        setHeld(false, postedAt, m_activeRunId);
    if (ours && refusal)
        setRunError(refusal);
    co_return refusal;
}

// Depends on the clock as well as the steps, so it can change between two polls that read the same
// log; polled() is the signal to ask again.
std::optional<RunPhase> AgentRunTracker::phase(bool gateHolds) const {
    return RunPhases::agent(m_steps, m_activeRunId, m_runningSince, gateHolds, m_posting, m_clock.epochSeconds());
}

// Searches from the back because the steps are kept oldest first; the first end step met is the
// newest.
std::optional<AgentStep> AgentRunTracker::lastRunCost() const {
    for (auto it = m_steps.crbegin(); it != m_steps.crend(); ++it) {
        if (RunPhases::isEndStep(*it))
            return *it;
    }
    return std::nullopt;
}

// Every change to the three fields goes through here, so they change together: one heldChanged
// goes out after all are set, and none when nothing differs.
void AgentRunTracker::setHeld(bool posting, std::optional<double> since, std::optional<QString> runId) {
    if (posting == m_posting && since == m_runningSince && runId == m_activeRunId)
        return;
    m_posting = posting;
    m_runningSince = since;
    m_activeRunId = std::move(runId);
    Q_EMIT heldChanged();
}

void AgentRunTracker::setPosting(bool posting) { setHeld(posting, m_runningSince, m_activeRunId); }

// An id wins over a post time, and setting one clears the other. With neither given the hold stays
// as it was; dropHeld() is the way to release it.
void AgentRunTracker::holdRun(std::optional<QString> runId, std::optional<double> since) {
    if (runId)
        setHeld(m_posting, std::nullopt, std::move(runId));
    else if (since)
        setHeld(m_posting, since, std::nullopt);
}

// Leaves the posting flag alone, since a request still in flight clears it when its answer comes.
void AgentRunTracker::dropHeld() { setHeld(m_posting, std::nullopt, std::nullopt); }

void AgentRunTracker::setRunError(std::optional<QString> error) {
    if (error == m_runError)
        return;
    m_runError = std::move(error);
    Q_EMIT runErrorChanged();
}

} // namespace tovrel
