#include "design/WindowScrollArea.h"

#include "design/ScreenFit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWidgetItem>
#include <QWindow>

namespace tovrel {

WindowScrollArea::WindowScrollArea(QWidget *content, QWidget *parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // Not a stop of Tab's own: the content's controls are.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    // Where the content paints no background of its own, the window's shows.
    viewport()->setAutoFillBackground(false);
    setWidget(content);
}

void WindowScrollArea::setAround(QSize around) {
    m_around = around;
    updateGeometry();
}

QSize WindowScrollArea::bounded(QSize size) const {
    const QSize room = ScreenFit::room(window()) - m_around;
    // Scrolling one way, the scroll bar takes room the other way.
    const QSize content = size;
    if (content.height() > room.height())
        size.rwidth() += verticalScrollBar()->sizeHint().width();
    if (content.width() > room.width())
        size.rheight() += horizontalScrollBar()->sizeHint().height();
    return size.boundedTo(room);
}

QSize WindowScrollArea::minimumSizeHint() const {
    if (!widget())
        return QScrollArea::minimumSizeHint();
    // The content's own least size, as a layout reads it (a hidden content
    // asks for none), where the screen holds it; scroll bars take the rest.
    return bounded(QWidgetItem(widget()).minimumSize());
}

QSize WindowScrollArea::sizeHint() const {
    if (!widget())
        return QScrollArea::sizeHint();
    return bounded(widget()->sizeHint().expandedTo(QWidgetItem(widget()).minimumSize()));
}

bool WindowScrollArea::eventFilter(QObject *watched, QEvent *event) {
    // The content's least size changed (a drawer opened): the window takes
    // the new one.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void WindowScrollArea::keyPressEvent(QKeyEvent *event) {
    // Keys the content leaves go on to the window, as they did without a
    // scroll area around it (arrows and pages would stop here). Tab reaches
    // what lies out of view and scrolls it in.
    event->ignore();
}

void WindowScrollArea::showEvent(QShowEvent *event) {
    QScrollArea::showEvent(event);
    if (m_followsScreen || !window()->windowHandle())
        return;
    // On another screen the room is another.
    m_followsScreen = true;
    connect(window()->windowHandle(), &QWindow::screenChanged, this, [this] { updateGeometry(); });
}

} // namespace tovrel
