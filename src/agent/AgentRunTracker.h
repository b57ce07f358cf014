#pragma once

#include "agent/RunPhase.h"
#include "core/Fence.h"
#include "farm/AgentStep.h"
#include "farm/LogLine.h"
#include "farmviews/ListFailure.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tovrel {

class Clock;
class FarmClient;
class Sleeper;

// One phone's agent runs as its agent log shows them: the step poll (the
// last 200 agent lines, every 1.5 s, keyed by the phone's display name), the
// run this view asked for (held by its id, or by its post time when the
// daemon gives none) until the log shows its end, a run someone else started
// (adopted from the log), the run's phase and the cost of the last run.
//
// Main thread only. The poll runs from start() to stop(); each poll holds a
// ticket, and a fetch that returns after its poll stopped or restarted, the
// first fetch included, stores nothing. A run is held only on the phone it
// was asked for: an answer that arrives after the phone changed holds nothing.
// A fetch that fails keeps the phone's steps of the last one that worked, and
// the trace says the log could not be had: a log that did not come is not a
// phone without steps.
class AgentRunTracker : public QObject {
    Q_OBJECT
public:
    static constexpr int tailLines = 200;
    static constexpr std::chrono::milliseconds period{1500};

    AgentRunTracker(FarmClient &farm, const Clock &clock, Sleeper &sleeper, QObject *parent = nullptr);
    ~AgentRunTracker() override;

    // The phone, by display name. A change while polling restarts the poll
    // (which drops the held run) and makes every answer still out for the
    // phone before late; the same name again changes nothing.
    const QString &deviceName() const { return m_deviceName; }
    void setDeviceName(const QString &name);
    // A ticket for work done for the phone `name`: current while that is
    // this tracker's phone and stays so; late at once for any other name.
    Fence::Ticket phoneTicket(const QString &name) const;

    void start();
    void stop();
    bool running() const { return m_running; }

    // The phone's agent steps of the last poll that read the log, oldest first.
    const QList<AgentStep> &steps() const { return m_steps; }
    // What the trace says over its steps when the last read of the agent log
    // failed or left lines out; none when the log came whole.
    std::optional<ListFailure> stepsNotice() const;
    bool posting() const { return m_posting; }
    std::optional<double> runningSince() const { return m_runningSince; }
    const std::optional<QString> &activeRunId() const { return m_activeRunId; }
    // Why the last run request failed or was refused.
    const std::optional<QString> &runError() const { return m_runError; }
    // A request in flight or a run held: new runs wait.
    bool runHeld() const { return m_posting || m_runningSince || m_activeRunId; }

    // The phase now, by the clock; `gateHolds` while an approval for this
    // phone waits.
    std::optional<RunPhase> phase(bool gateHolds) const;
    // The end step of the newest finished run: it carries the run's cost.
    std::optional<AgentStep> lastRunCost() const;

    // The agent steps among log lines, in order: lines of other events dropped.
    static QList<AgentStep> stepsFrom(const QList<LogLine> &lines);

    // Takes `steps` as the latest poll and settles the held run against it.
    void store(QList<AgentStep> steps);
    // Releases the held run when the log shows its end; adopts a run the log
    // shows started and not ended.
    void reconcileRun();

    // POST "agent/run" for the phone `device` with `task` and the flags
    // ("model" only when given). Accepted: the run is held by its id, else by
    // the post time. Refused or failed: runError says why (a failure also
    // sets the farm's lastError, "agent run: ...") and nothing is held. The
    // answer is the phone's only while `device` is still this tracker's
    // phone: after a change it holds nothing and shows no error here.
    QCoro::Task<void> runAgent(QString device, QString task, bool dryRun, bool approve,
                               std::optional<QString> model = std::nullopt);
    // The same, handing back why the run was not taken (none when it was),
    // for the caller to report wherever the line was sent from.
    QCoro::Task<std::optional<QString>> postRun(QString device, QString task, bool dryRun, bool approve,
                                                std::optional<QString> model = std::nullopt);

    // For runs posted elsewhere (a fan-out over several phones): a request in
    // flight blocks new runs like one of runAgent's; a run is held by its id
    // or, without one, by its post time; the error line says why it failed.
    void setPosting(bool posting);
    void holdRun(std::optional<QString> runId, std::optional<double> since);
    // The run held for the phone before it was changed belongs to no one now.
    void dropHeld();
    void setRunError(std::optional<QString> error);

Q_SIGNALS:
    // The step list, or what the trace says of it, changed.
    void stepsChanged();
    // A poll was stored, changed or not: the phase depends on the time.
    void polled();
    // posting, runningSince or activeRunId changed.
    void heldChanged();
    void runErrorChanged();

private:
    QCoro::Task<void> pollSteps(Fence::Ticket ticket);
    void restart();
    void setHeld(bool posting, std::optional<double> since, std::optional<QString> runId);
    // Takes a poll's answer for the phone `device`: the steps it read and how
    // many lines it left out, or why the log could not be had.
    void storeRead(const QString &device, std::optional<QString> failure, QList<AgentStep> steps,
                   qsizetype unreadable);

    FarmClient &m_farm;
    const Clock &m_clock;
    Sleeper &m_sleeper;
    QString m_deviceName;
    bool m_running = false;
    Fence m_poll;
    Fence m_phone;

    QList<AgentStep> m_steps;
    // The phone the steps held were read for.
    QString m_stepsDevice;
    std::optional<QString> m_stepsFailure;
    qsizetype m_unreadableLines = 0;
    bool m_posting = false;
    std::optional<double> m_runningSince;
    std::optional<QString> m_activeRunId;
    std::optional<QString> m_runError;
};

} // namespace tovrel
