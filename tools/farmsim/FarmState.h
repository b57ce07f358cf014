#pragma once

#include "FaultTable.h"
#include "LeaseTable.h"
#include "SimPhone.h"
#include "SimReply.h"

#include "core/Clock.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QUrlQuery>

#include <optional>

namespace farmsim {

// The whole simulated farm: fleet, job queue, log, agent runs, saved tasks
// and triggers, roam, leases and the phones' WebDriverAgents. Requests come
// in as (method, path, query, body) and leave as SimReply, so everything can
// be driven without sockets; time moves only through the injected clock and
// tick().
class FarmState : public QObject {
    Q_OBJECT
public:
    struct Options {
        int phones = 8;
        quint32 seed = 1;
        bool churn = true; // jobs, failures and recoveries happen by themselves
        double leaseTtlS = 60;
        QString dataDir;   // run log folders go below it
        bool hostile = false; // every text served is hostile (FarmStateHostile.cpp)
        bool longNames = false; // names, models, places and contexts as long as real ones get
        // With hostile: no record carries what a strict reader refuses (a
        // wrong type, a number its field cannot hold), so every list reads.
        bool readable = false;
        // A farm at scale (FarmStateScale.cpp): this many finished runs and
        // log lines at start, kept beyond the usual 500 runs and 5,000 lines;
        // and a daemon that answers every run and line it holds, whatever
        // "limit" or "n" the request asks.
        int scaleJobs = 0;
        int scaleLogLines = 0;
        bool scaleOverflowing = false;
    };

    FarmState(const tovrel::Clock &clock, Options options, QObject *parent = nullptr);
    ~FarmState() override;

    SimReply handle(const QString &method, const QString &path, const QUrlQuery &query, const QByteArray &body);
    // One request to a phone's WebDriverAgent; `path` has no leading slash.
    SimReply handleWda(const QString &key, const QString &method, const QString &path, const QByteArray &body);
    void tick();

    QStringList keys() const;
    const SimPhone *phone(const QString &key) const;
    void setPorts(const QString &key, int wdaPort, int mjpegPort);
    // Makes the phone's stream send frames no decoder takes, or good ones again.
    void setRefusedFrames(const QString &key, bool refused);
    FaultTable &faults() { return m_faults; }
    LeaseTable &leases() { return m_leases; }
    // What a frame of the phone's stream shows right now: the phone as it is
    // and the clock's time, copied so the frame can be drawn on another
    // thread. Nothing for an unknown key.
    struct Screen {
        SimPhone phone;
        double epochSeconds = 0;
    };
    std::optional<Screen> screen(const QString &key) const;
    // An input that reached a phone from outside the farm API (the remote
    // portal): recorded with its time like every touch.
    void recordInput(const QString &key, Touch touch);
    // A frame of the phone's stream right now; a null image for an unknown key.
    QImage frame(const QString &key, quint64 frameNo) const;

    // What the operator set up, to be kept across runs: the fleet with each
    // phone's context, home and pinned location, the phones on the cable not
    // taken in, and the saved tasks with their triggers. Jobs, the log, agent
    // runs and leases are the farm's own doing and start afresh.
    QJsonObject savedState() const;
    // Puts a savedState() in place of the present one. False, with the
    // reason in `error` and nothing changed, when it cannot be read.
    bool restoreState(const QJsonObject &saved, QString *error);

    // Jobs for tests: enqueues one, with an outcome when given.
    int enqueueJob(const QString &suite, int priority, const QString &deviceKey = {}, const QString &outcome = {},
                   double durationS = 0);
    QJsonObject jobJson(int id) const;

signals:
    void phoneAdded(const QString &key);
    void phoneRemoved(const QString &key);
    // Something savedState() holds may have changed.
    void stateChanged();

private:
    struct Job {
        int id = 0;
        QString suite, appBuild;
        int priority = 0;
        QString status = QStringLiteral("queued");
        QString deviceKey, pinnedDevice;
        int attempts = 0;
        double enqueuedAt = 0;
        std::optional<double> startedAt, finishedAt;
        QString resultPath, error, logDir;
        QString outcome;
        double durationS = 0;
        qint64 endsAtMs = 0;
        bool asGiven = false; // put in by a test as it stands: never dispatched, started or finished
    };
    struct PlannedStep {
        QString tool;
        QJsonObject args;
        QString reason;
    };
    struct AgentRun {
        QString runId, deviceKey, task, model;
        bool dryRun = false, approve = false;
        QList<PlannedStep> steps;
        int next = 0;
        qint64 nextAtMs = 0;
        QString waitingFor; // approval id
        double cost = 0;
        qint64 tokens = 0;
        bool finished = false;
    };
    struct Approval {
        QString id, runId, deviceName, tool;
        QJsonObject args;
        double ts = 0;
        qint64 createdMs = 0;
        std::optional<bool> answer;
    };
    struct Task {
        qint64 id = 0;
        QString name, kind, body;
        std::optional<QString> deviceSelector, params;
        double createdAt = 0;
    };
    struct Trigger {
        qint64 id = 0, taskId = 0;
        QString kind;
        std::optional<QString> whenSpec;
        double whenValue = 0;
        int enabled = 1;
        std::optional<double> lastFired;
        double createdAt = 0;
    };
    struct LogEntry {
        double ts;
        QString device, source;
        QByteArray line;
    };

    SimReply route(const QString &method, const QString &path, const QUrlQuery &query, const QByteArray &body);
    void seedHostile();
    void seedLongNames();
    void makeHostile(const QStringList &parts, SimReply &reply) const;
    void seedScale();
    qsizetype keptJobs() const;
    qsizetype keptLogLines() const;

    // The saved ids and numbers: a saved state is read back only when each
    // lies within these, so none is handed out past them. Ids are JSON
    // numbers, which carry whole numbers exactly up to 2^53; phones are
    // numbered farm-01 to farm-9999.
    static constexpr qint64 kLastId = qint64(1) << 53;
    static constexpr int kLastIndex = 9999;
    // The id `next` holds, moving it on; none once the next one could no
    // longer be saved.
    static std::optional<qint64> takeId(qint64 &next);

    // Fleet
    void buildFleet(int count);
    SimPhone *findPhone(const QString &keyOrName);
    // The number of the next phone made: one past the highest.
    int nextIndex() const;
    SimPhone &addPhone(const QString &name, const QString &model, const QString &platform, const QString &udid,
                       const QString &version);
    static SimPhone makePhone(int index, const QString &key, const QString &name, const QString &model,
                              const QString &platform, const QString &udid, const QString &version);
    SimPhone &insertPhone(const SimPhone &p);
    QJsonObject deviceJson(const SimPhone &p);
    QJsonObject roamJson(const SimPhone &p);
    SimReply deviceAction(SimPhone &p, const QString &action);
    SimReply detect();
    SimReply enroll(const QJsonObject &body);
    void quarantine(SimPhone &p, const QString &outcome, const QString &rung, const QString &message, qint64 recoverAfterMs);
    void planStatus(SimPhone &p, const QList<QPair<qint64, QString>> &steps);
    void advanceStatuses(qint64 now);
    void churn(qint64 now);

    // Jobs
    SimReply jobsReply(const QUrlQuery &query);
    SimReply runReply(const QString &id);
    void advanceJobs(qint64 now);
    void startJob(Job &job, SimPhone &p, qint64 now);
    void finishJob(Job &job, qint64 now);
    QJsonObject jobObject(const Job &job) const;
    Job *findJob(int id);

    // Log
    void log(const QString &source, const QString &device, const QString &event, QJsonObject fields = {},
             const QString &level = QStringLiteral("info"));
    SimReply logsReply(const QUrlQuery &query);
    void appendLogLine(const QString &device, const QString &source, const QByteArray &line);
    void writeLogBurst(double seconds);

    // Agent, chat, context, tasks, triggers
    SimReply agentRun(const QJsonObject &body);
    QJsonObject startAgentRun(const QString &device, const QString &task, bool dryRun, bool approve,
                              const QString &model);
    void advanceAgents(qint64 now);
    void performStep(AgentRun &run, const PlannedStep &step);
    void endRun(AgentRun &run, const QString &reason);
    SimReply pendingReply();
    SimReply answerApproval(const QString &id, const QJsonObject &body);
    SimReply chat(const QJsonObject &body);
    SimReply contextReply(SimPhone &p, const QString &method, const QJsonObject &body);
    // The first two phones start with an account recorded as signed in, so
    // the compose page has something to post as.
    void seedRecordedAccounts();
    // As the farm serves them and as they are saved.
    static QJsonObject taskJson(const Task &t);
    static QJsonObject triggerJson(const Trigger &t);
    SimReply tasksReply(const QString &method, const QJsonObject &body);
    SimReply runTask(const QString &id, const QJsonObject &body);
    SimReply triggersReply(const QString &method, const QJsonObject &body);
    SimReply fireTrigger(Trigger &t);
    void advanceTriggers();

    // Roam
    SimReply roamRequest(SimPhone &p, const QString &verb, const QJsonObject &body);
    SimReply scatter(const QJsonObject &body);
    SimReply snapHome();
    void pin(SimPhone &p, double lat, double lon, const QString &label, bool jitter, const QString &gcj02);
    void startRoute(SimPhone &p, const QList<LatLon> &points, const QString &mode, double speedKmh,
                    const QString &label, bool jitter);
    void restore(SimPhone &p);
    void advanceRoam(double seconds);

    // Leases
    SimReply leaseRequest(SimPhone &p, const QString &verb, const QJsonObject &body);

    // Test hooks
    SimReply simRequest(const QString &method, const QStringList &parts, const QUrlQuery &query,
                        const QJsonObject &body);
    void recordTouch(SimPhone &p, Touch t);
    SimReply simJobAsGiven(const QJsonObject &body);
    SimReply simLogs(const QJsonObject &body);
    SimReply simAgent(const QJsonObject &body);
    SimReply simLibrary(const QJsonObject &body);

    const tovrel::Clock &m_clock;
    Options m_options;
    QRandomGenerator m_rng;
    QList<SimPhone> m_phones;
    QList<AttachedPhone> m_attached;
    QList<Job> m_jobs;
    QList<LogEntry> m_log;
    QList<AgentRun> m_runs;
    QList<Approval> m_approvals;
    QList<Task> m_tasks;
    QList<Trigger> m_triggers;
    QJsonArray m_requests;
    FaultTable m_faults;
    LeaseTable m_leases;
    QString m_dataDir;
    bool m_ownsDataDir = false;
    int m_nextJob = 1, m_nextRun = 1, m_nextApproval = 1;
    qint64 m_nextTask = 1, m_nextTrigger = 1;
    qint64 m_lastTickMs = 0;
    qint64 m_nextChurnJobMs = 0, m_nextChurnFaultMs = 0;
    double m_logRate = 0;  // lines a second written by themselves (_sim/logs "rate")
    double m_logOwed = 0;  // the fraction of a line not yet written
    qint64 m_logSeq = 0;
    bool m_runIds = true;          // runs name their id (_sim/agent "run_ids")
    QSet<QString> m_hiddenRunIds;  // runs started while they did not
};

} // namespace farmsim
