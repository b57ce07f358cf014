#pragma once

#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace tovrel {

class HeldLeases;
class Sleeper;

// Every way of quitting reaches the application as its Quit event: "Quit
// Tovrel" in the File menu and the tray (Ctrl+Q), the last main window closed
// where there is no tray, a termination signal, the end of the desktop
// session. Watching the application, this holds that event back until every
// control lease has been given back and answered, two seconds at most in all,
// then quits: a lease left held keeps its phone from every other console
// until it runs out, and the event loop's end would drop releases not yet
// sent. Nothing else delays quitting.
class QuitCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds longestWait{2000};

    // `quit` ends the event loop for good (QCoreApplication::quit, whose
    // Quit event passes once the leases are back).
    QuitCoordinator(HeldLeases &leases, Sleeper &sleeper, std::function<void()> quit, QObject *parent = nullptr);

    // Gives every lease back, then quits: at once when no answer is due,
    // else at the last answer or after the longest wait. Asked again while
    // waiting, it waits on.
    void quit();
    bool quitting() const { return m_stage != Stage::running; }

    // From now on SIGTERM, SIGINT (Ctrl+C in the terminal that started the
    // app) and SIGHUP (that terminal closed) quit the way "Quit Tovrel"
    // does, instead of ending the process with its leases held. Once per
    // process.
    void quitOnTermination();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Stage { running, waiting, done };

    void finish();
    QCoro::Task<void> finishAfterLongestWait();

    HeldLeases &m_leases;
    Sleeper &m_sleeper;
    std::function<void()> m_quit;
    Stage m_stage = Stage::running;
};

} // namespace tovrel
