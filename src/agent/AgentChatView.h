#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tovrel {

class AgentChatModel;
class ApprovalBanner;
struct ChatBubbleMessage;
class ChatBubbleRow;
class WrapLabel;
class ElidingLabel;
class FarmClient;
class GrowingTextEdit;
class RunPhasePill;
class StepFeed;
class SwitchToggle;
template <typename T>
class KeyedRows;

// The agent chat panel of one phone: a header with the run phase and the
// cost of the last run, the approval banner, the bubbles and the step log
// (or an invitation with suggestions while both are empty), and the input
// card with its chips, switches and run button. It takes the width and
// height its host gives it and scrolls by itself.
//
// Its polls start when it is first shown and stop when it goes away; work
// the operator started runs on to its end.
class AgentChatView : public QWidget {
    Q_OBJECT
public:
    AgentChatView(FarmClient &farm, const QString &deviceName, const std::optional<QString> &deviceKey,
                  QWidget *parent = nullptr);
    explicit AgentChatView(std::shared_ptr<AgentChatModel> model, QWidget *parent = nullptr);
    ~AgentChatView() override;

    AgentChatModel &model() const { return *m_model; }
    // The phone's name as the fleet has it now: only the step poll restarts.
    void setDeviceName(const QString &name);

    // Parts, for the hosts' and tests' sake.
    QLabel *titleLabel() const;
    RunPhasePill *phasePill() const { return m_pill; }
    QLabel *readoutLabel() const { return m_readout; }
    QAbstractButton *clearButton() const { return m_clear; }
    ApprovalBanner *approvalBanner() const { return m_banner; }
    bool showsInvitation() const;
    QLabel *invitationTitle() const;
    QList<QAbstractButton *> suggestionChips() const { return m_suggestions; }
    QWidget *stepsBox() const { return m_stepsBox; }
    QLabel *stepsHeading() const { return m_stepsHeading; }
    StepFeed *stepFeed() const { return m_feed; }
    QList<ChatBubbleRow *> bubbleRows() const;
    QScrollArea *logScroll() const { return m_scroll; }
    QWidget *runErrorLine() const { return m_runError; }
    GrowingTextEdit *promptField() const { return m_prompt; }
    QList<QAbstractButton *> quickChips() const { return m_quick; }
    SwitchToggle *dryRunSwitch() const { return m_dryRun; }
    SwitchToggle *confirmSwitch() const { return m_confirm; }
    QAbstractButton *runButton() const { return m_run; }

Q_SIGNALS:
    // The log went to its end after a new last step or bubble.
    void followed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *buildHeader();
    QWidget *buildInvitation();
    QWidget *buildLog();
    QWidget *buildInput();

    void syncHeader();
    void syncPhase();
    void syncBanner();
    void syncInvitation();
    void syncContent();
    void syncSteps();
    void syncBubbles();
    void syncLoaded();
    void syncInput();
    void syncRunError();
    void follow(int ms, bool easeOut);

    std::shared_ptr<AgentChatModel> m_model;
    bool m_started = false;

    ElidingLabel *m_title = nullptr;
    RunPhasePill *m_pill = nullptr;
    QLabel *m_readout = nullptr;
    QAbstractButton *m_clear = nullptr;
    QWidget *m_bannerBox = nullptr;
    ApprovalBanner *m_banner = nullptr;

    QStackedWidget *m_middle = nullptr;
    QWidget *m_invitation = nullptr;
    QLabel *m_inviteIcon = nullptr;
    WrapLabel *m_inviteTitle = nullptr;
    QLabel *m_inviteSubtitle = nullptr;
    QWidget *m_inviteChips = nullptr;
    QList<QAbstractButton *> m_suggestions;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    std::unique_ptr<KeyedRows<ChatBubbleMessage>> m_bubbles;
    QWidget *m_stepsBox = nullptr;
    QLabel *m_stepsHeading = nullptr;
    StepFeed *m_feed = nullptr;
    std::optional<QString> m_lastStepId;
    std::optional<QString> m_lastBubbleId;

    QWidget *m_runErrorBox = nullptr;
    QWidget *m_runError = nullptr;
    GrowingTextEdit *m_prompt = nullptr;
    QList<QAbstractButton *> m_quick;
    SwitchToggle *m_dryRun = nullptr;
    SwitchToggle *m_confirm = nullptr;
    QAbstractButton *m_run = nullptr;
};

} // namespace tovrel
