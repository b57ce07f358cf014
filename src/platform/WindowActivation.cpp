#include "platform/WindowActivation.h"

#include <QGuiApplication>
#include <QWindow>

namespace tovrel::WindowActivation {

void prepare(QWindow *window) {
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Writing the title again changes nothing the operator sees, but the
    // window system answers the write with a notification; sync() waits for
    // it and hands it to Qt, which keeps its timestamp for the activation.
    window->setTitle(window->title());
    QGuiApplication::sync();
}

} // namespace tovrel::WindowActivation
