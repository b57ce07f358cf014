#pragma once

#include "agent/RunPhase.h"
#include "farm/AgentStep.h"
#include "farm/ChatBubbleMessage.h"
#include "farm/PendingApproval.h"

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

// The logic of one phone's agent panel without its widgets: the phone's
// name and key, the input line and its two switches, the run tracking and
// step poll, the approval poll and its gate, the chat bubbles, and what a
// submitted line does.
//
// Made through create(): work the operator starts (a line, a chip, Retry, an
// approval answer) keeps the model alive until it ends, even when the panel
// is gone. The polls run from start() to stop() and never keep it alive.
class AgentChatModel : public QObject, public std::enable_shared_from_this<AgentChatModel> {
    Q_OBJECT
public:
    // A suggestion of the empty panel: what it reads and what it sends.
    struct Suggestion {
        QString label;
        QString promptText;
    };
    // The last-run read-out of the header: its text and its hover help.
    struct Readout {
        QString text;
        QString help;
    };

    static std::shared_ptr<AgentChatModel> create(FarmClient &farm, QString deviceName, std::optional<QString> deviceKey,
                                                  const Clock &clock, Sleeper &sleeper);
    AgentChatModel(FarmClient &farm, QString deviceName, std::optional<QString> deviceKey, const Clock &clock,
                   Sleeper &sleeper, QObject *parent = nullptr);
    ~AgentChatModel() override;

    static const QList<Suggestion> &suggestions();
    // The two chips beside the switches: their text and the line they send.
    static const QList<Suggestion> &quickChips();

    const Clock &clock() const { return m_clock; }

    // Both polls.
    void start();
    void stop();

    // ---- the phone ----
    const QString &deviceName() const;
    // The phone's name as the fleet now has it: restarts the step poll only;
    // the line, the bubbles and the switches stay.
    void setDeviceName(const QString &name);
    const std::optional<QString> &deviceKey() const { return m_deviceKey; }
    // The key roam requests use: the given one, else that of the first farm
    // phone with this name, else the name itself.
    QString resolvedDeviceKey() const;
    // Two or more listed phones carry this phone's name: a request that names
    // the phone to the farm by its name could reach either, so none is sent.
    bool nameShared() const;
    // "AI CHAT · IPHONE 12"; "AI CHAT · PHONE" without a phone.
    QString title() const;

    // ---- input ----
    const QString &prompt() const { return m_prompt; }
    void setPrompt(const QString &text);
    bool promptEmpty() const;
    bool dryRun() const { return m_dryRun; }
    void setDryRun(bool on);
    bool approve() const { return m_approve; }
    void setApprove(bool on);

    // The enabling rules of the input area: the field, the chips and the dry
    // run switch; the confirm switch; the run button.
    bool inputEnabled() const;
    bool confirmEnabled() const;
    bool sendEnabled() const;

    // ---- runs ----
    AgentRunTracker &tracker() const { return *m_tracker; }
    const QList<AgentStep> &steps() const;
    bool runHeld() const;
    const std::optional<QString> &runError() const;
    std::optional<RunPhase> currentPhase() const;
    std::optional<AgentStep> lastRunCost() const;
    // Shown only when the last run's end step carries a cost.
    std::optional<Readout> lastRunReadout() const;
    // "last run $0.0123" with the end step's reason and tokens as help; none
    // without an end step or without its cost.
    static std::optional<Readout> readoutOf(const std::optional<AgentStep> &end);

    // ---- approvals ----
    ApprovalPoll &approvals() const { return *m_approvals; }
    const QList<PendingApproval> &pending() const;
    QList<PendingApproval> pendingForThisDevice() const;

    // ---- bubbles ----
    const QList<ChatBubbleMessage> &chatMessages() const { return m_chat; }
    void clearChat();
    const std::optional<QString> &copiedChatMsgId() const { return m_copiedId; }
    // "Use in composer": the bubble's text into the line.
    void useInComposer(const QString &bubbleId);

    // ---- work the operator starts (runs to its end) ----
    // A line: `text`, or the input line when none is given.
    void submit(std::optional<QString> text = std::nullopt);
    // Return in the field: sends the line only while the run button would.
    void submitFromReturn();
    // Sends the newest line the operator wrote again, if any.
    void retry();
    void answer(const QString &approvalId, bool approve);

    // The dispatch itself, awaited by submit(): echoes the line, classifies
    // it and carries it out, then appends exactly one agent bubble.
    QCoro::Task<void> submitPanelChat(std::optional<QString> text);

Q_SIGNALS:
    void deviceNameChanged();
    void promptChanged();
    void switchesChanged();
    // posting, the held run or runError: the enabling rules change with it.
    void runStateChanged();
    void stepsChanged();
    void pendingChanged();
    void chatChanged();
    void copiedChanged();
    // After every poll of either kind: the phase depends on the time.
    void polled();

private:
    double now() const;
    void append(ChatBubbleMessage bubble);

    FarmClient &m_farm;
    const Clock &m_clock;
    std::optional<QString> m_deviceKey;
    AgentRunTracker *m_tracker;
    ApprovalPoll *m_approvals;
    QString m_prompt;
    bool m_dryRun = true;
    bool m_approve = false;
    QList<ChatBubbleMessage> m_chat;
    std::optional<QString> m_copiedId;
};

} // namespace tovrel
