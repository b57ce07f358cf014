/*
 * Filters the whole application's events and turns Escape in the host's window into a close of
 * that window.
 */
#include "screens/EscapeCloses.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace tovrel {

EscapeCloses::EscapeCloses(QWidget *host) : QObject(host), m_host(host) {
    QCoreApplication::instance()->installEventFilter(this);
}

EscapeCloses::~EscapeCloses() {
    // The application object may already be gone by now.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool EscapeCloses::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress || !m_host || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Escape)
        return false;
    QWidget *window = m_host->window();
    if (!window || !m_host->isVisible() || static_cast<QWidget *>(watched)->window() != window)
        return false;
    // The key is consumed even if the window's close event is ignored, so the focused widget does
    // not receive it.
    window->close();
    return true;
}

} // namespace tovrel
