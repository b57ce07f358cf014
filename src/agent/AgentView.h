#pragma once

#include "agent/SaveTaskSheet.h"

#include <QList>
#include <QPointer>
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

class AgentPageModel;
class AgentPageLibrary;
class AgentPageRunner;
class DisconnectedBanner;
class FarmClient;
template <typename T>
class KeyedRows;
struct ThreadLine;

// The fleet-wide agent page: the farm-unreachable banner while the farm
// cannot be reached, then the thread sidebar, the conversation pane and,
// when shown, the saved-task library. Its polls start when it is first shown
// and stop when it goes away; work the operator started runs on to its end.
class AgentView : public QWidget {
    Q_OBJECT
public:
    explicit AgentView(FarmClient &farm, QWidget *parent = nullptr);
    explicit AgentView(std::shared_ptr<AgentPageModel> model, QWidget *parent = nullptr);
    ~AgentView() override;

    AgentPageModel &model() const { return *m_model; }

    // Parts, for the tests' sake.
    DisconnectedBanner *disconnectedBanner() const { return m_banner; }
    AgentPageRunner *runner() const { return m_runner; }
    AgentPageLibrary *library() const { return m_library; }
    QAbstractButton *newChatButton() const { return m_newChat; }
    QList<QAbstractButton *> threadRows() const;
    QAbstractButton *singleScopeButton() const { return m_single; }
    QAbstractButton *fleetScopeButton() const { return m_fleet; }
    QAbstractButton *modelMenuButton() const { return m_modelMenu; }
    QLabel *modelMenuLabel() const { return m_modelLabel; }
    QAbstractButton *libraryToggle() const { return m_libraryToggle; }
    QLabel *libraryToggleLabel() const { return m_libraryToggleText; }
    SaveTaskSheet *saveSheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildSidebar();
    void syncConnection();
    void syncThreads();
    void syncScope();
    void syncModel();
    void syncLibraryToggle();
    void syncSheet();

    std::shared_ptr<AgentPageModel> m_model;
    bool m_started = false;

    QWidget *m_bannerBox = nullptr;
    DisconnectedBanner *m_banner = nullptr;
    AgentPageRunner *m_runner = nullptr;
    QWidget *m_libraryDivider = nullptr;
    AgentPageLibrary *m_library = nullptr;

    QAbstractButton *m_newChat = nullptr;
    std::unique_ptr<KeyedRows<ThreadLine>> m_threads;
    QAbstractButton *m_single = nullptr;
    QAbstractButton *m_fleet = nullptr;
    QAbstractButton *m_modelMenu = nullptr;
    QLabel *m_modelLabel = nullptr;
    QAbstractButton *m_libraryToggle = nullptr;
    QLabel *m_libraryToggleIcon = nullptr;
    QLabel *m_libraryToggleText = nullptr;
    QPointer<SaveTaskSheet> m_sheet;
};

} // namespace tovrel
