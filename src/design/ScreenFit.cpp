#include "design/ScreenFit.h"

#include "design/WindowScrollArea.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace tovrel::ScreenFit {

namespace {

// A window the window system frames: a window or a sheet, not a menu, a
// tooltip or a frameless one.
bool framed(const QWidget *w) {
    const Qt::WindowType type = w->windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !(w->windowFlags() & Qt::FramelessWindowHint);
}

QMargins shownFrame(const QWidget *w) {
    const QWindow *handle = w->windowHandle();
    return handle && w->isVisible() ? handle->frameMargins() : QMargins();
}

// Fits a window to its room now: shrinks it where it does not fit and moves
// its frame inside the available area where it sticks out.
void refit(QWidget *window, bool fixed, QSize least) {
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    QScreen *screen = screenOf(window);
    if (!screen)
        return;
    const QMargins frame = frameOf(window);
    if (least.isValid())
        window->setMinimumSize(fitted(least, room(screen, frame)));
    // The least size of a window's scrolling content is bounded by the room,
    // which the frame has just changed.
    for (WindowScrollArea *area : window->findChildren<WindowScrollArea *>())
        area->updateGeometry();
    if (QLayout *layout = window->layout())
        layout->activate();
    const QSize size = fitted(window->size(), room(screen, frame));
    if (size != window->size()) {
        if (fixed)
            window->setFixedSize(size);
        else
            window->resize(size);
    }
    const QRect area = screen->availableGeometry();
    const QRect outer = QRect(window->pos(), size).marginsAdded(QMargins(0, 0, frame.left() + frame.right(),
                                                                          frame.top() + frame.bottom()));
    if (area.contains(outer))
        return;
    const int x = std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height()));
    window->move(x, y);
}

// Waits on a window opened before its frame was known until the window
// system tells it, fits the window once more then, and goes. Without a
// window manager no frame is ever told: the window's first activation ends
// the wait.
class FrameWatch : public QObject {
public:
    static inline const QString name = QStringLiteral("screenFitFrameWatch");

    FrameWatch(QWidget *window, bool fixed, QSize least)
        : QObject(window), m_window(window), m_fixed(fixed), m_least(least) {
        setObjectName(name);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            break;
        default:
            return false;
        }
        if (!m_window->isVisible() ||
            (shownFrame(m_window).isNull() && event->type() != QEvent::WindowActivate))
            return false;
        m_window->removeEventFilter(this);
        refit(m_window, m_fixed, m_least);
        deleteLater();
        return false;
    }

private:
    QWidget *m_window;
    bool m_fixed;
    QSize m_least;
};

void open(QWidget *window, QSize wanted, bool fixed, QSize least) {
    QScreen *screen = screenOf(window);
    if (screen && !window->parentWidget() && !window->isVisible())
        window->setScreen(screen);
    const QSize space = screen ? room(screen, frameOf(window)) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (least.isValid())
        window->setMinimumSize(fitted(least, space));
    const QSize size = fitted(wanted, space);
    if (fixed)
        window->setFixedSize(size);
    else
        window->resize(size);
    if (!window->findChild<QObject *>(FrameWatch::name, Qt::FindDirectChildrenOnly))
        new FrameWatch(window, fixed, least);
}

} // namespace

QSize fitted(QSize wanted, QSize room) {
    return wanted.boundedTo(room.expandedTo(QSize(1, 1)));
}

QSize room(QScreen *screen, QMargins frame) {
    const QSize area = screen->availableGeometry().size();
    return QSize(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
}

QSize room(const QWidget *window) {
    QScreen *screen = screenOf(window);
    return screen ? room(screen, frameOf(window)) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

QScreen *screenOf(const QWidget *window) {
    if (window->isVisible())
        return window->screen();
    if (const QWidget *parent = window->parentWidget())
        return parent->window()->screen();
    if (const QWidget *active = QApplication::activeWindow(); active && active != window)
        return active->screen();
    return window->screen();
}

QMargins frameOf(const QWidget *window) {
    if (const QMargins own = shownFrame(window); !own.isNull())
        return own;
    if (!framed(window))
        return {};
    QList<QWidget *> others{QApplication::activeWindow()};
    others += QApplication::topLevelWidgets();
    for (const QWidget *other : std::as_const(others))
        if (other && other != window && framed(other))
            if (const QMargins frame = shownFrame(other); !frame.isNull())
                return frame;
    return {};
}

void resize(QWidget *window, QSize wanted, QSize least) {
    open(window, wanted, false, least);
}

void fix(QWidget *sheet, QSize wanted) {
    open(sheet, wanted, true, {});
}

} // namespace tovrel::ScreenFit
