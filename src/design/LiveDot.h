#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace tovrel {

class Clock;
class LiveDotPing;

// A status dot of `size` diameter. When pulsing (and motion is not reduced) a
// ring of the same colour keeps growing to 2.2 × the dot while fading out.
// The ring draws beyond the dot's own frame, as a sibling beneath it, so the
// dot takes only its diameter in a layout.
class LiveDot : public QWidget {
    Q_OBJECT
public:
    explicit LiveDot(const QColor &color, qreal size = 6, bool pulsing = false, QWidget *parent = nullptr);
    ~LiveDot() override;

    void setColor(const QColor &color);
    void setDotSize(qreal size);
    void setPulsing(bool pulsing);
    // Follows Motion::shared() (the desktop's setting) from the start; set
    // here it holds until that setting next changes.
    void setReduceMotion(bool reduce);

    QColor color() const { return m_color; }
    qreal dotSize() const { return m_size; }
    bool isPulsing() const { return m_pulsing; }
    bool reduceMotion() const { return m_reduceMotion; }

    // Whether the pulse ring is on screen, and how far through its cycle
    // (0 = at rest, the dot's size and 0.55 opacity).
    bool ringShown() const;
    qreal ringProgress() const;
    // One frame of the pulse, as its timer runs it: whether the ring asked
    // to be repainted (only when it looks different and is on screen).
    bool advancePulse();
    // The pulse's time source (tests move it by hand).
    void setClock(const Clock &clock);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void syncRing();
    void placeRing();

    QColor m_color;
    qreal m_size;
    bool m_pulsing;
    const Clock *m_clock;
    bool m_reduceMotion;
    QPointer<LiveDotPing> m_ring;
};

} // namespace tovrel
