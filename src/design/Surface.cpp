#include "design/Surface.h"

#include "design/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tovrel {

Surface::Surface(QWidget *widget) : QObject(widget), m_widget(widget)
{
    widget->installEventFilter(this);
}

Surface *Surface::apply(QWidget *widget, const QColor &fill, qreal radius, const QColor &edge)
{
    if (!widget)
        return nullptr;
    Surface *surface = widget->findChild<Surface *>(QString(), Qt::FindDirectChildrenOnly);
    if (!surface)
        surface = new Surface(widget);
    surface->m_fill = fill;
    surface->m_radius = radius;
    surface->m_edge = edge;
    // The rounded corners must show what lies behind the widget.
    widget->setAutoFillBackground(false);
    widget->update();
    return surface;
}

void Surface::paint(QPainter &painter, const QRectF &rect, const QColor &fill, qreal radius, const QColor &edge)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    // Edge inside the shape, so the surface keeps its size.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(edge, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, qMax<qreal>(0, radius - 0.5), qMax<qreal>(0, radius - 0.5));
    const qreal highlightWidth = rect.width() - 2 * radius;
    if (highlightWidth > 0)
        painter.fillRect(QRectF(rect.left() + radius, rect.top() + 1, highlightWidth, 1),
                         Theme::faded(Theme::bone, 0.05));
    painter.restore();
}

bool Surface::eventFilter(QObject *watched, QEvent *event)
{
    // Painting from the paint event's filter draws beneath the widget's own
    // content; the highlight takes no clicks since nothing here handles input.
    if (watched == m_widget && event->type() == QEvent::Paint) {
        QPainter painter(m_widget);
        paint(painter, QRectF(m_widget->rect()), m_fill, m_radius, m_edge);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tovrel
