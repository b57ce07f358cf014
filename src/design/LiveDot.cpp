#include "design/LiveDot.h"

#include "core/Clock.h"
#include "design/Motion.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace tovrel {

class LiveDotPing;

// One frame clock for every pulse ring on screen, at 10 frames a second: a
// ring a few points wide needs no more, and each frame repaints part of a
// window. Qt's animation timer would wake the application 60 times a second
// for as long as the sidebar's dot pulses, which is all day; one clock for
// all rings keeps a fleet of pulsing dots to one wake-up and one window
// flush per frame.
class PulseFrames {
public:
    static constexpr int frameMs = 100;

    static PulseFrames &shared()
    {
        static PulseFrames frames;
        return frames;
    }

    void add(LiveDotPing *ring)
    {
        m_rings.insert(ring);
        if (!m_timer.isActive())
            m_timer.start();
    }

    void remove(LiveDotPing *ring)
    {
        m_rings.remove(ring);
        if (m_rings.isEmpty())
            m_timer.stop();
    }

private:
    PulseFrames();

    QTimer m_timer;
    QSet<LiveDotPing *> m_rings;
};

// The pulse ring. It starts from rest each time it comes on screen and drops
// back to rest, unanimated, when it leaves. A frame asks for a repaint only
// when what the ring shows changed and some of it is on screen.
class LiveDotPing : public QWidget {
public:
    static constexpr int cycleMs = 1600;

    LiveDotPing(const Clock &clock, QWidget *parent) : QWidget(parent), m_clock(&clock)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Drawn around the dot, over its neighbours, on purpose.
        setProperty("overlay", true);
        // Opaque, painting the panel's colour itself: a frame then repaints
        // this small square alone, not every panel beneath it, ten times
        // a second all day.
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_easing.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    }

    ~LiveDotPing() override { PulseFrames::shared().remove(this); }

    void setClock(const Clock &clock)
    {
        m_clock = &clock;
        if (m_running)
            m_start = clock.monotonicMs();
    }

    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }

    qreal progress() const
    {
        if (!m_running)
            return 0.0;
        const qint64 into = (m_clock->monotonicMs() - m_start) % cycleMs;
        return m_easing.valueForProgress(qreal(std::max<qint64>(into, 0)) / cycleMs);
    }

    // One frame: asks for a repaint when the ring looks different and some
    // of it is on screen. Whether it asked.
    bool advance()
    {
        if (!m_running)
            return false;
        const Look now = look(progress());
        if (now == m_painted)
            return false;
        const QWindow *window = this->window()->windowHandle();
        if (!window || !window->isExposed() || visibleRegion().isEmpty())
            return false;
        update();
        return true;
    }

protected:
    void showEvent(QShowEvent *) override
    {
        m_start = m_clock->monotonicMs();
        m_painted = {};
        m_running = true;
        PulseFrames::shared().add(this);
    }
    void hideEvent(QHideEvent *) override
    {
        m_running = false;
        PulseFrames::shared().remove(this);
    }

    void paintEvent(QPaintEvent *) override
    {
        const qreal t = progress();
        m_painted = look(t);
        const qreal scale = 1.0 + 1.2 * t;
        const qreal opacity = 0.55 * (1.0 - t);
        QPainter p(this);
        p.fillRect(rect(), backdrop());
        if (opacity <= 0)
            return;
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
        m_painted = {};
        update();
    }

private:
    // The colour of the panel the ring sits on: the nearest ancestor that
    // fills its own background, or the window's.
    QColor backdrop() const
    {
        for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (w->autoFillBackground() || w->isWindow())
                return w->palette().color(w->backgroundRole());
        }
        return palette().color(QPalette::Window);
    }

    // What a frame shows, as finely as the eye tells it apart: opacity in
    // 8-bit steps, diameter in quarter points.
    struct Look {
        int alpha = -1;
        int quarterPoints = -1;
        bool operator==(const Look &) const = default;
    };
    Look look(qreal t) const
    {
        const int alpha = qRound(255 * 0.55 * (1.0 - t));
        // Once faded out, the rest of the cycle is one frame.
        return alpha <= 0 ? Look{0, 0} : Look{alpha, qRound(4 * m_dot * (1.0 + 1.2 * t))};
    }

    const Clock *m_clock;
    qreal m_dot = 6;
    QPointF m_centre;
    QColor m_color;
    QEasingCurve m_easing{QEasingCurve::BezierSpline};
    bool m_running = false;
    qint64 m_start = 0;
    Look m_painted;
};

PulseFrames::PulseFrames()
{
    m_timer.setInterval(frameMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // A ring may leave while the others draw.
        const QSet<LiveDotPing *> rings = m_rings;
        for (LiveDotPing *ring : rings)
            if (m_rings.contains(ring))
                ring->advance();
    });
}

LiveDot::LiveDot(const QColor &color, qreal size, bool pulsing, QWidget *parent)
    : QWidget(parent), m_color(color), m_size(size), m_pulsing(pulsing), m_clock(&Clock::system()),
      m_reduceMotion(Motion::shared().reduced())
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&Motion::shared(), &Motion::reducedChanged, this, &LiveDot::setReduceMotion);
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

bool LiveDot::advancePulse()
{
    return ringShown() && m_ring->advance();
}

void LiveDot::setClock(const Clock &clock)
{
    m_clock = &clock;
    if (m_ring)
        m_ring->setClock(clock);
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
        m_ring = new LiveDotPing(*m_clock, parentWidget());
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
