#pragma once

#include <QColor>
#include <QWidget>

namespace tovrel {

// A container drawn as a rounded rectangle: a fill and a 1-point edge
// inside the shape (either may be transparent). The agent views' bubbles,
// cards, banners and rows sit on one.
class RoundedBox : public QWidget {
    Q_OBJECT
public:
    RoundedBox(const QColor &fill, const QColor &edge, qreal radius, QWidget *parent = nullptr);

    void setColors(const QColor &fill, const QColor &edge);
    QColor fill() const { return m_fill; }
    QColor edge() const { return m_edge; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_edge;
    qreal m_radius;
};

} // namespace tovrel
