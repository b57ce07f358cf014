#include "app/QuitWithoutTray.h"

#include "app/MainWindow.h"

namespace tovrel {

QuitWithoutTray::QuitWithoutTray(std::function<bool()> trayAvailable, std::function<void()> quit, QObject *parent)
    : QObject(parent), m_trayAvailable(std::move(trayAvailable)), m_quit(std::move(quit)) {}

void QuitWithoutTray::track(MainWindow *window) {
    m_windows.removeAll(nullptr);
    m_windows.append(window);
    connect(window, &MainWindow::closed, this, [this, window] { closed(window); });
}

void QuitWithoutTray::closed(MainWindow *window) {
    for (const QPointer<MainWindow> &w : std::as_const(m_windows)) {
        if (w && w != window && w->isVisible())
            return;
    }
    if (!m_trayAvailable())
        m_quit();
}

} // namespace tovrel
