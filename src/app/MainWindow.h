#pragma once

#include "app/AppContext.h"
#include "app/MainWindowWiring.h"
#include "settings/Updater.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

namespace tovrel {

class ContentModel;
class ContentView;

// The main window: the View menu, the gate and sidebar of its content, the
// start-up sequence when it first comes on screen, and the release-feed poll
// for as long as it is shown.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize leastSize{1100, 700};
    static constexpr QSize openingSize{1280, 820};

    MainWindow(const AppContext &context, MainWindowWiring wiring, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Brings the first open window of `windows` to the front, restoring it
    // as it was (maximised, say) when minimised: a minimised window is still
    // open. False when none of them is open.
    static bool bringForward(const QList<QPointer<MainWindow>> &windows);

    ContentModel *model() const { return m_model; }
    ContentView *content() const { return m_content; }
    bool updatePollRunning() const { return m_updateStop != nullptr; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void stopUpdatePoll();

    AppContext m_context;
    MainWindowWiring m_wiring;
    ContentModel *m_model;
    ContentView *m_content;
    bool m_started = false;
    Updater::StopFlag m_updateStop;
};

} // namespace tovrel
