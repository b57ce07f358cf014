#include "app/QuitWithoutTray.h"

#include <QEvent>
#include <QWidget>

namespace tovrel {

QuitWithoutTray::QuitWithoutTray(std::function<bool()> trayAvailable, std::function<void()> quit, QObject *parent)
    : QObject(parent), m_trayAvailable(std::move(trayAvailable)), m_quit(std::move(quit)) {}

void QuitWithoutTray::track(QWidget *window) {
    m_windows.removeAll(nullptr);
    m_windows.append(window);
    window->installEventFilter(this);
}

bool QuitWithoutTray::eventFilter(QObject *watched, QEvent *event) {
    // Whether the window took the close is known only once it has handled
    // it: the open windows are counted after this turn, when a refused close
    // has left its window open and a window opened meanwhile is there.
    if (event->type() == QEvent::Close && !m_checkDue) {
        m_checkDue = true;
        QMetaObject::invokeMethod(this, &QuitWithoutTray::check, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void QuitWithoutTray::check() {
    m_checkDue = false;
    for (const QPointer<QWidget> &w : std::as_const(m_windows)) {
        if (w && w->isVisible())
            return;
    }
    if (!m_trayAvailable())
        m_quit();
}

} // namespace tovrel
