#include "app/QuitCoordinator.h"

#include "core/Clock.h"
#include "platform/TerminationSignal.h"
#include "screens/HeldLeases.h"

#include <QEvent>
#include <QPointer>

namespace tovrel {

QuitCoordinator::QuitCoordinator(HeldLeases &leases, Sleeper &sleeper, std::function<void()> quit, QObject *parent)
    : QObject(parent), m_leases(leases), m_sleeper(sleeper), m_quit(std::move(quit)) {}

void QuitCoordinator::quit() {
    if (m_stage != Stage::running)
        return;
    m_stage = Stage::waiting;
    connect(&m_leases, &HeldLeases::settled, this, &QuitCoordinator::finish);
    m_leases.giveAllBack();
    if (m_leases.answersDue() == 0) {
        finish();
        return;
    }
    finishAfterLongestWait();
}

void QuitCoordinator::quitOnTermination() {
    auto *termination = new TerminationSignal(this);
    connect(termination, &TerminationSignal::received, this, &QuitCoordinator::quit);
}

QCoro::Task<void> QuitCoordinator::finishAfterLongestWait() {
    QPointer<QuitCoordinator> self(this);
    // Over at once should this go first, so no frame outlives the application.
    co_await m_sleeper.sleep(longestWait, this);
    if (self)
        self->finish();
}

void QuitCoordinator::finish() {
    // The last answer and the end of the wait both come here; the later of
    // the two finds the quit under way.
    if (m_stage == Stage::done)
        return;
    m_stage = Stage::done;
    disconnect(&m_leases, nullptr, this, nullptr);
    if (m_quit)
        m_quit();
}

bool QuitCoordinator::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Quit || m_stage == Stage::done)
        return QObject::eventFilter(watched, event);
    // Not yet: the event comes again, from quit(), once the leases are back.
    event->ignore();
    quit();
    return true;
}

} // namespace tovrel
