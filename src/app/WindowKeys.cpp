#include "app/WindowKeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QKeySequence>
#include <QWidget>

namespace tovrel {

namespace {

// Set on a window once it has its keys: it shows again after a hide.
constexpr char kCovered[] = "tovrelWindowKeys";

bool closable(const QWidget *widget) {
    if (!widget->isWindow())
        return false;
    switch (widget->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
        return true;
    default:
        return false;
    }
}

} // namespace

WindowKeys::WindowKeys(std::function<QAction *()> quit, QObject *parent) : QObject(parent), m_quit(std::move(quit)) {
    QCoreApplication::instance()->installEventFilter(this);
}

WindowKeys::~WindowKeys() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool WindowKeys::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (closable(widget))
            cover(widget);
    }
    return QObject::eventFilter(watched, event);
}

void WindowKeys::cover(QWidget *window) {
    if (window->property(kCovered).toBool())
        return;
    window->setProperty(kCovered, true);
    // One action for every window: the shortcut stays one binding, active in
    // whichever window is in front.
    if (QAction *quit = m_quit ? m_quit() : nullptr)
        window->addAction(quit);
    auto *close = new QAction(window);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
}

} // namespace tovrel
