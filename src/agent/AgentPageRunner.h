/*
 * Declares the widget for the page's conversation column. It shares the page model, builds its
 * parts as header, welcome panel, stream and composer, and gives each aspect of the shown state a
 * sync method of its own. The accessors hand the inner widgets to code outside, and followed()
 * reports when the conversation has moved to its end. The state kept between syncs is small: the
 * keyed bubble rows, the ids of the last step and last bubble, and the column count of the
 * suggestion grid.
 */
#pragma once

#include "design/WrapLabel.h"
#include "design/ElidingLabel.h"
#include "farm/ChatBubbleMessage.h"

#include <QList>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

// Names are enough for types that are only passed on as pointers. The types whose pointers are
// handed out as a base class need their full headers above, because the compiler must see the
// inheritance: ElidingLabel and WrapLabel are returned as QLabel, QStackedWidget as QWidget.
class QAbstractButton;
class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QShortcut;
class QStackedWidget;
class QVBoxLayout;

namespace tovrel {

class AgentPageModel;
class ApprovalBanner;
class Chip;
class FlowLayout;
class ChatBubbleRow;
class GrowingTextEdit;
class RunButton;
class RunPhasePill;
class StepFeed;
class SwitchToggle;
template <typename T>
class KeyedRows;

// The middle column of the fleet agent page: the open thread's title with the
// step read-out and the phone chips, every phone's approvals, the last run
// error, the bubbles with the chosen phone's live step trace (or a welcome
// panel while both are empty), and the composer.
class AgentPageRunner : public QWidget {
    Q_OBJECT
public:
    explicit AgentPageRunner(std::shared_ptr<AgentPageModel> model, QWidget *parent = nullptr);
    ~AgentPageRunner() override;

    // The accessors return the live widgets, not copies, and the caller does not own them. A const
    // runner still gives pointers through which the widgets can be changed.
    QLabel *titleLabel() const { return m_title; }
    RunPhasePill *phasePill() const { return m_pill; }
    QLabel *readoutLabel() const { return m_readout; }
    QLabel *deviceLabel() const { return m_deviceName; }
    QLabel *noDevicesLabel() const { return m_noDevices; }
    // Returned by value, so a list taken earlier keeps its old entries when the member list
    // changes later; ask again after a device change.
    QList<Chip *> deviceChips() const { return m_chips; }
    // Where the chips lie: past a few lines they scroll.
    QScrollArea *deviceChipArea() const { return m_chipArea; }
    ApprovalBanner *approvalBanner() const { return m_banner; }
    QWidget *bannerBox() const { return m_bannerBox; }
    QWidget *runErrorLine() const { return m_runError; }
    bool showsWelcome() const;
    // The thread: its bubbles and trace, or the welcome panel.
    QWidget *conversation() const { return m_middle; }
    QList<QAbstractButton *> suggestionButtons() const { return m_suggestions; }
    QWidget *traceCard() const { return m_traceCard; }
    QLabel *traceHeading() const { return m_traceHeading; }
    StepFeed *stepFeed() const { return m_feed; }
    // Cannot be written inline like its neighbours: the rows live in KeyedRows, which is only
    // declared here.
    QList<ChatBubbleRow *> bubbleRows() const;
    GrowingTextEdit *promptField() const { return m_prompt; }
    QList<QAbstractButton *> quickChips() const { return m_quick; }
    SwitchToggle *dryRunSwitch() const { return m_dryRun; }
    SwitchToggle *confirmSwitch() const { return m_confirm; }
    QAbstractButton *saveButton() const { return m_save; }
    QAbstractButton *allReadyButton() const { return m_allReady; }
    RunButton *runButton() const { return m_run; }

Q_SIGNALS:
    // The conversation went to its end after a new last step or bubble.
    void followed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildWelcome();
    QWidget *buildStream();
    QWidget *buildComposer();
    void fitComposerControls();

    void syncTitle();
    void syncHeaderReadout();
    void syncPhase();
    void syncDevices();
    void syncBanner();
    void syncRunError();
    void syncContent();
    void syncSteps();
    void syncBubbles();
    void syncLoaded();
    void syncComposer();
    void layoutSuggestions();
    void follow(int ms, bool easeOut);

    // Shared with the page that creates this widget, so the model stays alive for as long as the
    // runner holds it.
    std::shared_ptr<AgentPageModel> m_model;

    QLabel *m_title = nullptr;
    RunPhasePill *m_pill = nullptr;
    QLabel *m_readout = nullptr;
    ElidingLabel *m_deviceName = nullptr;
    QLabel *m_noDevices = nullptr;
    FlowLayout *m_chipRow = nullptr;
    QScrollArea *m_chipArea = nullptr;
    QList<Chip *> m_chips;

    QWidget *m_bannerBox = nullptr;
    ApprovalBanner *m_banner = nullptr;
    QWidget *m_runErrorBox = nullptr;
    QWidget *m_runError = nullptr;

    QStackedWidget *m_middle = nullptr;
    QWidget *m_welcome = nullptr;
    QScrollArea *m_welcomePage = nullptr;
    QWidget *m_suggestionBox = nullptr;
    QGridLayout *m_suggestionGrid = nullptr;
    int m_suggestionColumns = 0;
    QList<QAbstractButton *> m_suggestions;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    // unique_ptr needs the complete KeyedRows type to delete it, which is why the destructor is
    // declared above and must be defined in a source file that includes the full template.
    std::unique_ptr<KeyedRows<ChatBubbleMessage>> m_bubbles;
    QWidget *m_traceCard = nullptr;
    WrapLabel *m_traceHeading = nullptr;
    StepFeed *m_feed = nullptr;
    // No value means that there is no id, which is different from an id that is an empty string.
    std::optional<QString> m_lastStepId;
    std::optional<QString> m_lastBubbleId;

    GrowingTextEdit *m_prompt = nullptr;
    QBoxLayout *m_controls = nullptr;
    QWidget *m_controlsLead = nullptr;
    QWidget *m_controlsEnd = nullptr;
    QList<QAbstractButton *> m_quick;
    SwitchToggle *m_dryRun = nullptr;
    SwitchToggle *m_confirm = nullptr;
    QAbstractButton *m_save = nullptr;
    QAbstractButton *m_allReady = nullptr;
    RunButton *m_run = nullptr;
    QList<QShortcut *> m_runKeys;
};

} // namespace tovrel
