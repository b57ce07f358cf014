/*
 * Draws a round pad with a knob and a heading caption, and turns a drag of the knob into heading
 * and speed. A press starts the drag, and each step goes through drag, which takes its vector from
 * RoamStick::fromDrag, stores it and emits the signals. On release the spring animation takes over
 * m_knob and brings it back to the centre. m_dragging decides which of the two may move the knob.
 */
#include "roam/RoamThumbstickPad.h"

#include "design/Theme.h"
#include "farm/RoamFormat.h"
#include "roam/RoamStick.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tovrel {

namespace {

constexpr qreal captionGap = 4;
constexpr qreal captionPadH = 6;
constexpr qreal captionPadV = 2;

QFont captionFont() {
    return Theme::mono(8, QFont::DemiBold);
}

} // namespace

RoamThumbstickPad::RoamThumbstickPad(double padRadius, QWidget *parent) : QWidget(parent), m_padRadius(padRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The animation runs from 0 to 0.45 over 450 ms with the default linear easing, so its value
    // is simply the seconds since release. The shape of the movement comes from springRemaining.
    m_spring.setStartValue(0.0);
    m_spring.setEndValue(RoamStick::springSettleSeconds);
    m_spring.setDuration(int(RoamStick::springSettleSeconds * 1000));
    connect(&m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant &seconds) {
        if (m_dragging)
            return;
        m_knob = m_releasedAt * RoamStick::springRemaining(seconds.toDouble());
        update();
    });
    connect(&m_spring, &QVariantAnimation::finished, this, [this] {
        if (!m_dragging) {
            m_knob = QPointF();
            update();
        }
    });
}

// Emits no signal, so an owner may feed a reported heading back without starting a loop; an equal
// value does not even repaint.
void RoamThumbstickPad::setHeadingDeg(double headingDeg) {
    if (m_headingDeg == headingDeg)
        return;
    m_headingDeg = headingDeg;
    update();
}

// Needs no repaint, as nothing that is painted depends on the speed.
void RoamThumbstickPad::setSpeedKmh(double speedKmh) {
    m_speedKmh = speedKmh;
}

// Counts from the next drag step on; a knob held still does not report again.
void RoamThumbstickPad::setMaxSpeedKmh(double maxSpeedKmh) {
    m_maxSpeedKmh = maxSpeedKmh;
}

QString RoamThumbstickPad::caption() const {
    return QStringLiteral("360° STICK · ") + RoamFormat::headingText(m_headingDeg);
}

QSizeF RoamThumbstickPad::captionSize() const {
    const QFontMetricsF fm(captionFont());
    return QSizeF(fm.horizontalAdvance(caption()) + 2 * captionPadH, fm.height() + 2 * captionPadV);
}

QSize RoamThumbstickPad::sizeHint() const {
    const QSizeF caption = captionSize();
    // Wide enough for any heading's caption, so the pad never shifts.
    const QFontMetricsF fm(captionFont());
    const qreal captionWidth = fm.horizontalAdvance(QStringLiteral("360° STICK · 000° NW")) + 2 * captionPadH;
    // With a radius of 60 and a caption 14 high, the height is 120 + 4 + 14 = 138.
    return QSize(int(std::ceil(std::max(2 * m_padRadius, captionWidth))),
                 int(std::ceil(2 * m_padRadius + captionGap + caption.height())));
}

// The pad touches the widget's top and leaves the rest to the caption. Painting and the hit test
// both use this point, so the knob is caught where it is seen.
QPointF RoamThumbstickPad::padCentre() const {
    return QPointF(width() / 2.0, m_padRadius);
}

void RoamThumbstickPad::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = padCentre();
    const qreal r = m_padRadius;

    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(Theme::ink, 0.9));
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::line, 1.2));
    // Half the pen's width in, so the line stays within the disc.
    p.drawEllipse(c, r - 0.6, r - 0.6);
    QPen dashed(Theme::faded(Theme::ash, 0.25), 1);
    dashed.setDashPattern({3, 3});
    p.setPen(dashed);
    const qreal inner = 1.15 * r / 2;
    p.drawEllipse(c, inner - 0.5, inner - 0.5);

    // Compass letters: N and S inset 4 from top and bottom, W and E 5 from the sides.
    const QRectF square(c.x() - r, c.y() - r, 2 * r, 2 * r);
    p.setFont(Theme::mono(8, QFont::Bold));
    p.setPen(Theme::signal);
    p.drawText(square.adjusted(0, 4, 0, -4), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("N"));
    p.setFont(Theme::mono(8, QFont::Medium));
    p.setPen(Theme::ash);
    p.drawText(square.adjusted(0, 4, 0, -4), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("S"));
    p.drawText(square.adjusted(5, 0, -5, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("W"));
    p.drawText(square.adjusted(5, 0, -5, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("E"));

    // The knob with its signal glow.
    const QPointF k = c + m_knob;
    const qreal kr = knobDiameter / 2;
    QRadialGradient glow(k, kr + 5);
    // The glow keeps its full colour up to the knob's rim and fades out over the 5 points beyond
    // it.
    glow.setColorAt(kr / (kr + 5), Theme::faded(Theme::signal, 0.55));
    glow.setColorAt(1, Theme::faded(Theme::signal, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(k, kr + 5, kr + 5);
    p.setBrush(Theme::signal);
    p.drawEllipse(k, kr, kr);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::bone, 1.5));
    p.drawEllipse(k, kr - 0.75, kr - 0.75);

    // Caption capsule.
    const QSizeF cs = captionSize();
    const QRectF capsule(c.x() - cs.width() / 2, 2 * r + captionGap, cs.width(), cs.height());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(Theme::ink, 0.88));
    p.drawRoundedRect(capsule, cs.height() / 2, cs.height() / 2);
    p.setFont(captionFont());
    p.setPen(Theme::faded(Theme::bone, 0.85));
    p.drawText(capsule, Qt::AlignCenter, caption());
}

void RoamThumbstickPad::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Only the knob takes the drag.
    if (QLineF(event->position(), padCentre() + m_knob).length() > knobDiameter / 2) {
        event->ignore();
        return;
    }
    m_spring.stop();
    m_dragging = true;
    m_pressPos = event->position();
    // Reports at once: a translation of zero puts the knob at the centre and gives heading 180 and
    // speed 0.
    drag(QPointF(0, 0));
}

void RoamThumbstickPad::mouseMoveEvent(QMouseEvent *event) {
    if (m_dragging)
        drag(event->position() - m_pressPos);
}

void RoamThumbstickPad::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    // Cleared before the spring starts, as its ticks are dropped while this is set; m_releasedAt
    // must be set by then too, since each tick scales it.
    m_dragging = false;
    m_releasedAt = m_knob;
    m_spring.start();
    // Speed back to rest without a report: no vector of speed 0 goes out.
    m_speedKmh = 0;
    Q_EMIT speedKmhChanged(0);
}

// The fields are set before the signals go out, so a slot that hands the heading back to
// setHeadingDeg finds it equal and stops there. The vector comes last, after its two parts.
void RoamThumbstickPad::drag(QPointF translation) {
    const RoamStick::Vector v = RoamStick::fromDrag(translation, m_padRadius, m_maxSpeedKmh);
    m_knob = v.knob;
    m_headingDeg = v.headingDeg;
    m_speedKmh = v.speedKmh;
    update();
    Q_EMIT headingDegChanged(v.headingDeg);
    Q_EMIT speedKmhChanged(v.speedKmh);
    Q_EMIT vectorChanged(v.headingDeg, v.speedKmh);
}

} // namespace tovrel
