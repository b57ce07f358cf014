/*
 * Builds one main window and ties its background work to being on screen. The constructor makes
 * the content model first, since the view, the publishing callbacks and the start-up sequence all
 * work on it, then the scrolled content, the menus and the title. Showing the window runs start-up
 * and begins the update poll; closing or destroying it stops the poll.
 */
#include "app/MainWindow.h"

#include "app/AppState.h"
#include "app/ContentModel.h"
#include "app/ContentView.h"
#include "app/NavCommands.h"
#include "app/Pages.h"
#include "app/WindowForward.h"
#include "design/Chrome.h"
#include "design/ScreenFit.h"
#include "design/WindowScrollArea.h"

#include <QCloseEvent>
#include <QMenuBar>

namespace tovrel {

MainWindow::MainWindow(const AppContext &context, MainWindowWiring wiring, QWidget *parent)
    : QMainWindow(parent), m_context(context), m_wiring(std::move(wiring)) {
    setAttribute(Qt::WA_DeleteOnClose);

    m_model = new ContentModel(*context.farm, *context.appState, *context.preferences, context.backend,
                               m_wiring.ports, m_wiring.session ? m_wiring.session() : ContentModel::Session{}, this);
    if (m_wiring.publishAlerts)
        m_model->setPublishAlerts(m_wiring.publishAlerts());
    if (m_wiring.observe) {
        // The callback holds copies and a guarded pointer, not the window itself, so a change
        // reported after the model is gone does nothing.
        QPointer<ContentModel> model(m_model);
        auto session = m_wiring.session;
        auto alerts = m_wiring.publishAlerts;
        m_wiring.observe(m_model, [model, session, alerts] {
            if (!model)
                return;
            if (session)
                model->setSession(session());
            if (alerts)
                model->setPublishAlerts(alerts());
        });
    }

    const AppContext ctx = m_context;
    m_content = new ContentView(
        *m_model, [ctx](AppSection section) { return Pages::build(section, ctx); }, m_wiring.signInCard, this);
    auto *scroll = new WindowScrollArea(m_content, this);
    setCentralWidget(scroll);

    // Without a shared set the window makes its own, which it owns as parent.
    NavCommands::Actions *commands = context.commands;
    if (!commands)
        commands = new NavCommands::Actions(*context.appState, ctx.openWall, this);
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(commands->quit());
    QMenu *view = menuBar()->addMenu(QStringLiteral("View"));
    commands->fill(view);
    scroll->setAround(QSize(0, menuBar()->sizeHint().height()));

    auto syncTitle = [this] { setWindowTitle(AppSections::rawValue(m_context.appState->section())); };
    connect(context.appState, &AppState::sectionChanged, this, syncTitle);
    syncTitle();

    Theme::tovrelChrome(this);
    // No smaller than 1100 by 700 where the screen holds that much; on a
    // smaller screen the content scrolls instead.
    ScreenFit::resize(this, openingSize, leastSize);
}

bool MainWindow::bringForward(const QList<QPointer<MainWindow>> &windows) {
    for (const QPointer<MainWindow> &w : windows) {
        // The pointer is null once a window is destroyed; a minimised one still counts as visible.
        if (!w || !w->isVisible())
            continue;
        WindowForward::bring(w);
        return true;
    }
    return false;
}

MainWindow::~MainWindow() {
    stopUpdatePoll();
}

void MainWindow::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // Show events come again when a hidden window returns, but start-up runs once per window.
    if (!m_started) {
        m_started = true;
        m_model->runStartup();
    }
    // A flag still held means the poll was not stopped, so a repeated show event starts no second
    // one.
    if (!m_updateStop && m_context.updater) {
        m_updateStop = std::make_shared<Updater::PollStop>();
        m_context.updater->runPollLoop(m_updateStop);
    }
}

void MainWindow::closeEvent(QCloseEvent *event) {
    stopUpdatePoll();
    QMainWindow::closeEvent(event);
}

void MainWindow::stopUpdatePoll() {
    if (m_updateStop) {
        // Dropping the flag makes a second call, from the destructor after a close, do nothing,
        // and lets a later show start a new poll.
        m_updateStop->stop();
        m_updateStop.reset();
    }
}

} // namespace tovrel
