#pragma once

#include "agent/AgentChatModel.h"
#include "agent/PageReplies.h"
#include "agent/RunPhase.h"
#include "core/Fence.h"
#include "farm/AgentStep.h"
#include "farm/ChatQuickIntent.h"
#include "farm/ChatThreadRecord.h"
#include "farm/DeviceInfo.h"
#include "farm/PendingApproval.h"
#include "farm/TaskInfo.h"
#include "farm/TriggerInfo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tovrel {

class AgentRunTracker;
class ApprovalPoll;
class Clock;
class FarmClient;
class Sleeper;

// The logic of the fleet agent page without its widgets: the chat threads,
// the chosen phone (by its key; the farm's agent knows it by its display
// name) and model, the scope and switches, the
// chosen phone's step poll and held run, every phone's approvals, what a
// chat line does, the run on all ready phones, and the saved-task library.
//
// Made through create(): work the operator starts (a line, a chip, a fan-out,
// a save, a trigger, an answer) keeps the model alive until it ends, even
// when the page is gone. The polls run from start() to stop().
class AgentPageModel : public QObject, public std::enable_shared_from_this<AgentPageModel> {
    Q_OBJECT
public:
    struct ModelPreset {
        QString label;
        QString value; // the model id sent; empty: the farm's default
    };
    using Suggestion = AgentChatModel::Suggestion;
    using Readout = AgentChatModel::Readout;

    // The phone a line acts on: the chosen phone when the fleet lists it (by
    // its key, else by its name), else the first listed phone; `listed` is
    // false when the fleet is empty.
    struct Target {
        QString key;
        QString name;
        bool listed = false;
    };

    static constexpr double staleAfterSeconds = 120;

    static std::shared_ptr<AgentPageModel> create(FarmClient &farm, const Clock &clock, Sleeper &sleeper);
    AgentPageModel(FarmClient &farm, const Clock &clock, Sleeper &sleeper, QObject *parent = nullptr);
    ~AgentPageModel() override;

    static const QList<ModelPreset> &modelPresets();
    // The welcome panel's six requests and the composer's three chips.
    static const QList<Suggestion> &suggestions();
    static const QList<Suggestion> &quickChips();

    // The first ready phone's name, else the first phone's, else empty.
    static QString defaultDevice(const QList<DeviceInfo> &fleet);
    // The preset's label for a model id (trimmed), else the id itself, else
    // "Farm Default".
    static QString modelLabel(const QString &model);

    FarmClient &farm() const { return m_farm; }
    const Clock &clock() const { return m_clock; }

    // Polls, then the library, then the first choice of phone; the fleet's
    // changes keep the choice valid from then on.
    void start();
    void stop();

    // ---- the phone ----
    // The chosen phone's display name, and its key (empty while the fleet
    // does not list the name).
    const QString &device() const;
    const QString &deviceKey() const { return m_deviceKey; }
    // The phone the operator pressed: the listed phone with this key, even
    // where another phone has the same name. A new phone drops the run held
    // for the old one and restarts the step poll.
    void chooseDevice(const QString &key);
    // The first listed phone of this name (the name alone when none is
    // listed); the chosen phone stays when it already has the name.
    void setDevice(const QString &name);
    // Keeps the chosen phone if the list still has it under its name, else
    // falls back.
    void reconcileDevice(const QList<DeviceInfo> &fleet);
    // Two or more listed phones carry this name: a request that names its
    // phone to the farm by name cannot say which one is meant.
    bool nameShared(const QString &name) const;
    Target target() const;
    // "All Phones (n)" under fleet scope, else the phone's name, else "Fleet".
    QString targetLabel() const;

    // ---- composer, model, scope ----
    const QString &prompt() const { return m_prompt; }
    void setPrompt(const QString &text);
    bool promptEmpty() const;
    bool dryRun() const { return m_dryRun; }
    void setDryRun(bool on);
    bool approve() const { return m_approve; }
    void setApprove(bool on);
    const QString &model() const { return m_model; }
    void setModel(const QString &id);
    QString activeModelLabel() const { return modelLabel(m_model); }
    bool fleetScopeAll() const { return m_fleetScopeAll; }
    void setFleetScopeAll(bool on);
    bool showSavedLibrary() const { return m_showLibrary; }
    void setShowSavedLibrary(bool on);

    // A request in flight or a run held for the chosen phone.
    bool busy() const;
    bool sendEnabled() const { return !promptEmpty() && !busy(); }
    bool allReadyShown() const;
    int readyCount() const;

    // ---- threads ----
    const QList<ChatThreadRecord> &chatThreads() const { return m_threads; }
    const QString &selectedThreadId() const { return m_selectedThread; }
    void selectThread(const QString &id);
    int activeThreadIndex() const;
    QList<ChatBubbleMessage> activeMessages() const;
    // "Fleet Chat" without threads.
    QString activeTitle() const;
    void appendChatMessage(ChatBubbleMessage message);
    void createNewThread();
    const std::optional<QString> &copiedMessageId() const { return m_copiedId; }
    void useInComposer(const QString &bubbleId);

    // ---- runs and approvals ----
    AgentRunTracker &tracker() const { return *m_tracker; }
    const QList<AgentStep> &steps() const;
    const std::optional<QString> &runError() const;
    std::optional<RunPhase> currentPhase() const;
    std::optional<Readout> lastRunReadout() const;
    // "LIVE VISION AGENT TRACE · PIXEL 7 (3 STEPS)".
    QString traceHeading() const;
    const QList<PendingApproval> &pending() const;
    // Why the last read of the waiting calls got none; none after one that did.
    const std::optional<QString> &pendingReadError() const;

    // ---- library ----
    const QList<TaskInfo> &tasks() const { return m_tasks; }
    const QList<TriggerInfo> &triggers() const { return m_triggers; }
    // Why the last load got no list (the farm's answer could not be read,
    // or no answer came); none while the list is the farm's. A list that
    // failed is empty, which says nothing about what the farm holds.
    const std::optional<QString> &tasksError() const { return m_tasksError; }
    const std::optional<QString> &triggersError() const { return m_triggersError; }
    QList<TriggerInfo> triggersFor(qint64 taskId) const;
    bool saving() const { return m_saving; }
    void setSaving(bool on);

    // ---- work the operator starts (runs to its end) ----
    // A line: `text`, or the composer's when none is given.
    void submit(std::optional<QString> text = std::nullopt);
    // Return in the field: anything but a blank line is sent.
    void submitFromReturn();
    // Sends the newest line the operator wrote in this thread again.
    void retry();
    // "All ready": the composer's line, switches and model as they are now.
    void startAllReady();
    void answer(const QString &approvalId, bool approve);
    // The sheet's Save: the first call of a sheet saves, its later ones are
    // ignored while that save runs; the next sheet sends its own. A save
    // closes the sheet it came from only, never one opened after it.
    void saveTask(const QString &name);
    void refreshLibrary();

    // The same work as tasks the caller awaits; each keeps the model alive.
    QCoro::Task<void> heldRunSaved(TaskInfo task);
    QCoro::Task<void> heldSchedule(TaskInfo task, QString kind, double seconds);
    QCoro::Task<void> heldButtonTrigger(TaskInfo task);

    // The pieces themselves.
    QCoro::Task<void> submitChatMessage(std::optional<QString> text);
    // A single run for `device`, the phone a line was sent for.
    QCoro::Task<void> runAgent(QString device, QString task);
    QCoro::Task<void> runAllReady(QString task, bool dryRun, bool approve, QString model);
    QCoro::Task<void> loadLibrary();
    QCoro::Task<void> saveTaskNow(QString name);
    QCoro::Task<void> runSaved(TaskInfo task);
    QCoro::Task<void> schedule(TaskInfo task, QString kind, double seconds);
    QCoro::Task<void> buttonTrigger(TaskInfo task);

Q_SIGNALS:
    void deviceChanged();
    void promptChanged();
    void switchesChanged();
    void modelChanged();
    void scopeChanged();
    void libraryShownChanged();
    void runStateChanged();
    void stepsChanged();
    void pendingChanged();
    void threadsChanged();
    void copiedChanged();
    void libraryChanged();
    void savingChanged();
    // After every poll of either kind: the phase depends on the time.
    void polled();

private:
    // What a line is sent with. Every request and bubble of the line keeps
    // it, whatever the operator chooses while it waits.
    struct Sent {
        QString line;
        QString phone;  // the chosen phone's name, empty when none
        bool phoneShared = false; // another listed phone has that name too
        Target aim;
        QString label;  // the target label
        QString thread; // the thread the line came from, where its answer goes
        bool fleetScope = false;
        bool dryRun = true;
        bool approve = false;
        QString model;      // the model id as chosen, untrimmed
        QString modelLabel; // the name the bubbles give it
    };

    double now() const;
    std::optional<QString> trimmedModel() const;
    int threadIndex(const QString &id) const;
    void appendToThread(const QString &threadId, ChatBubbleMessage message);
    QCoro::Task<void> dispatch(ChatQuickIntent intent, Sent sent);
    // The run on all ready phones; each phone asked (or held back), in
    // order, and whether it took the run.
    QCoro::Task<QList<PageReplies::PhoneRun>> fanOut(QString task, bool dryRun, bool approve, QString model);
    void choose(const QString &key, const QString &name);
    void startWork(QCoro::Task<void> work);

    FarmClient &m_farm;
    const Clock &m_clock;
    AgentRunTracker *m_tracker;
    ApprovalPoll *m_approvals;
    bool m_started = false;
    // One ticket from each start() to the next stop().
    Fence m_shown;
    QString m_deviceKey;
    // Cancelled whenever another phone is chosen: an answer that comes back
    // after that is no longer the chosen phone's.
    Fence m_choice;

    QString m_prompt;
    QString m_model;
    bool m_dryRun = true;
    bool m_approve = false;
    bool m_fleetScopeAll = false;
    bool m_showLibrary = false;

    QList<ChatThreadRecord> m_threads;
    QString m_selectedThread;
    std::optional<QString> m_copiedId;

    QList<TaskInfo> m_tasks;
    QList<TriggerInfo> m_triggers;
    QHash<qint64, QList<TriggerInfo>> m_triggersByTask;
    std::optional<QString> m_tasksError;
    std::optional<QString> m_triggersError;
    Fence m_library;
    bool m_saving = false;
    // One ticket per shown sheet; the sheet whose save is still out.
    Fence m_sheets;
    Fence::Ticket m_savingSheet;
};

} // namespace tovrel
