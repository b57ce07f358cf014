#pragma once

#include <QColor>
#include <QObject>

class QPainter;
class QRectF;
class QWidget;

namespace tovrel {

// The panel look of cards and boxes: a rounded fill, a 1-point edge inside the
// shape, and a faint highlight along the top, inset by the radius.
class Surface : public QObject {
    Q_OBJECT
public:
    // Gives `widget` the look behind its content; applying again replaces the
    // previous fill, radius and edge.
    static Surface *apply(QWidget *widget, const QColor &fill, qreal radius, const QColor &edge);
    // Draws the look into `rect`, for widgets that paint themselves.
    static void paint(QPainter &painter, const QRectF &rect, const QColor &fill, qreal radius, const QColor &edge);

    QColor fill() const { return m_fill; }
    qreal radius() const { return m_radius; }
    QColor edge() const { return m_edge; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Surface(QWidget *widget);

    QWidget *m_widget;
    QColor m_fill;
    qreal m_radius = 0;
    QColor m_edge;
};

} // namespace tovrel
