#pragma once

#include <QPointF>
#include <QVariantAnimation>
#include <QWidget>

namespace tovrel {

// The round 360-degree stick that steers a phone's simulated position. A drag
// on the knob turns its offset into a heading (0 north, clockwise) and a speed
// up to the top speed, reported on every change; the press itself is the
// first change. On release the knob springs back, the speed drops to 0 and
// nothing is reported, so the last vector sent stays the phone's.
//
// The heading and speed belong to the placer: it sets them here for the
// caption and hears every write of the pad through the change signals.
class RoamThumbstickPad : public QWidget {
    Q_OBJECT
public:
    static constexpr double knobDiameter = 22;

    explicit RoamThumbstickPad(double padRadius = 44, QWidget *parent = nullptr);

    double padRadius() const { return m_padRadius; }
    double headingDeg() const { return m_headingDeg; }
    double speedKmh() const { return m_speedKmh; }
    double maxSpeedKmh() const { return m_maxSpeedKmh; }
    void setHeadingDeg(double headingDeg);
    void setSpeedKmh(double speedKmh);
    void setMaxSpeedKmh(double maxSpeedKmh);

    // The knob's offset from the pad's centre, points.
    QPointF knob() const { return m_knob; }
    bool isDragging() const { return m_dragging; }
    // "360° STICK · 038° NE"
    QString caption() const;
    // The pad's centre in the widget.
    QPointF padCentre() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void vectorChanged(double headingDeg, double speedKmh);
    void headingDegChanged(double headingDeg);
    void speedKmhChanged(double speedKmh);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void drag(QPointF translation);
    QSizeF captionSize() const;

    double m_padRadius;
    double m_headingDeg = 0;
    double m_speedKmh = 0;
    double m_maxSpeedKmh = 6;
    QPointF m_knob;
    QPointF m_releasedAt;
    bool m_dragging = false;
    QPointF m_pressPos;
    QVariantAnimation m_spring;
};

} // namespace tovrel
