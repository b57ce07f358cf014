#include "design/LiveDot.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tovrel {

// The pulse ring. It starts from rest each time it comes on screen and drops
// back to rest, unanimated, when it leaves.
class LiveDotPing : public QWidget {
public:
    explicit LiveDotPing(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        m_animation.setStartValue(0.0);
        m_animation.setEndValue(1.0);
        m_animation.setDuration(1600);
        m_animation.setLoopCount(-1);
        QEasingCurve easeOut(QEasingCurve::BezierSpline);
        easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        m_animation.setEasingCurve(easeOut);
        QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }

    qreal progress() const
    {
        return m_animation.state() == QAbstractAnimation::Running ? m_animation.currentValue().toReal() : 0.0;
    }

protected:
    void showEvent(QShowEvent *) override { m_animation.start(); }
    void hideEvent(QHideEvent *) override
    {
        m_animation.stop();
        m_animation.setCurrentTime(0);
    }

    void paintEvent(QPaintEvent *) override
    {
        const qreal t = progress();
        const qreal scale = 1.0 + 1.2 * t;
        const qreal opacity = 0.55 * (1.0 - t);
        if (opacity <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        const qreal d = m_dot * scale;
        p.drawEllipse(m_centre, d / 2, d / 2);
    }

public:
    // Where the dot's centre falls in the ring's own coordinates.
    void place(const QRect &geometry, const QPointF &centre, qreal dot)
    {
        setGeometry(geometry);
        m_centre = centre;
        m_dot = dot;
        update();
    }

private:
    qreal m_dot = 6;
    QPointF m_centre;
    QColor m_color;
    QVariantAnimation m_animation;
};

LiveDot::LiveDot(const QColor &color, qreal size, bool pulsing, QWidget *parent)
    : QWidget(parent), m_color(color), m_size(size), m_pulsing(pulsing)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

LiveDot::~LiveDot()
{
    delete m_ring;
}

void LiveDot::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    if (m_ring)
        m_ring->setColor(color);
    update();
}

void LiveDot::setDotSize(qreal size)
{
    if (size == m_size)
        return;
    m_size = size;
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    placeRing();
    update();
}

void LiveDot::setPulsing(bool pulsing)
{
    if (pulsing == m_pulsing)
        return;
    m_pulsing = pulsing;
    syncRing();
}

void LiveDot::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    syncRing();
}

bool LiveDot::ringShown() const
{
    return m_ring && m_ring->isVisible();
}

qreal LiveDot::ringProgress() const
{
    return ringShown() ? m_ring->progress() : 0.0;
}

QSize LiveDot::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

void LiveDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(QRectF(0, 0, m_size, m_size));
}

void LiveDot::showEvent(QShowEvent *)
{
    syncRing();
}

void LiveDot::hideEvent(QHideEvent *)
{
    // Hidden on its own (not with its window): the sibling ring must go too.
    if (m_ring && isHidden())
        m_ring->hide();
}

void LiveDot::moveEvent(QMoveEvent *)
{
    placeRing();
}

void LiveDot::resizeEvent(QResizeEvent *)
{
    placeRing();
}

void LiveDot::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        delete m_ring;
        syncRing();
    }
    QWidget::changeEvent(event);
}

void LiveDot::syncRing()
{
    const bool want = m_pulsing && !m_reduceMotion && parentWidget() && !isHidden();
    if (!want) {
        if (m_ring)
            m_ring->hide();
        return;
    }
    if (!m_ring) {
        m_ring = new LiveDotPing(parentWidget());
        m_ring->setColor(m_color);
    }
    placeRing();
    m_ring->stackUnder(this);
    m_ring->show();
}

void LiveDot::placeRing()
{
    if (!m_ring)
        return;
    const int side = int(std::ceil(m_size * 2.2)) + 2;
    const QPointF c = QPointF(pos()) + QPointF(m_size / 2, m_size / 2);
    const QRect area(qRound(c.x() - side / 2.0), qRound(c.y() - side / 2.0), side, side);
    m_ring->place(area, c - QPointF(area.topLeft()), m_size);
}

} // namespace tovrel
