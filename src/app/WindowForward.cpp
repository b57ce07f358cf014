#include "app/WindowForward.h"

#include "platform/WindowActivation.h"

#include <QWidget>

namespace tovrel::WindowForward {

void bring(QWidget *window) {
    // Qt keeps the maximised and full-screen marks of a minimised window (a
    // window manager keeps them as well), so taking the minimised mark alone
    // off brings the window back as it was; showNormal() would drop them.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    // Returns at once: whatever the caller does next (a menu closing under
    // its own action, say) happens before the window becomes active.
    WindowActivation::request(window->windowHandle());
}

} // namespace tovrel::WindowForward
