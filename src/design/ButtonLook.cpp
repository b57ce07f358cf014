/*
 * Turns a button's state into plain numbers and colours: a pill's metrics from its control size, a
 * Look from its flags, and a mix of two Looks for the moments between states. Each function works
 * from its arguments and the Theme colours alone, so nothing is kept between calls.
 */
#include "design/ButtonLook.h"

#include "design/Theme.h"

namespace tovrel::ButtonLook {

PillMetrics pillMetrics(ControlSize size)
{
    switch (size) {
    case ControlSize::Mini: return {10, 8, 2};
    case ControlSize::Small: return {11, 11, 4};
    case ControlSize::Large:
    case ControlSize::ExtraLarge: return {14, 22, 10};
    // Regular leaves the switch for the return below, which also serves a number outside the enum,
    // as controlSizeOf() casts one from an int.
    case ControlSize::Regular: break;
    }
    return {12, 14, 5};
}

Look pill(bool prominent, bool destructive, bool hovering, bool pressed, bool enabled)
{
    const bool hot = hovering && enabled;
    const QColor clear = Qt::transparent;
    Look look;
    look.opacity = enabled ? 1.0 : 0.4;
    look.scale = pressed ? 0.97 : 1.0;
    if (prominent) {
        // The destructive role does not change a prominent pill.
        look.fill = (hot || pressed) ? Theme::signalHover : Theme::signal;
        look.edge = clear;
        look.text = Theme::accentInk;
    } else if (destructive) {
        // Pressed is tested before hot, so a button both pressed and hovered takes the full
        // colour; the edge follows hover alone.
        look.fill = pressed ? Theme::dangerBg : hot ? Theme::faded(Theme::dangerBg, 0.7) : clear;
        look.edge = Theme::faded(Theme::dangerInk, hot ? 0.6 : 0.35);
        look.text = Theme::dangerInk;
    } else {
        look.fill = pressed ? Theme::steel : hot ? Theme::faded(Theme::steel, 0.75) : clear;
        look.edge = hot ? Theme::fieldEdge : Theme::line;
        look.text = Theme::bone;
    }
    return look;
}

Look iconButton(bool hovering, bool pressed, bool enabled)
{
    const bool hot = hovering && enabled;
    Look look;
    look.fill = pressed ? Theme::steel : hot ? Theme::faded(Theme::steel, 0.7) : QColor(Qt::transparent);
    look.edge = Qt::transparent;
    look.text = hot ? Theme::bone : Theme::ash;
    look.opacity = enabled ? 1.0 : 0.35;
    look.scale = 1.0;
    return look;
}

namespace {

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    // Blend in premultiplied terms so that fading from clear does not pass
    // through black.
    const qreal aa = a.alphaF(), ba = b.alphaF();
    const qreal alpha = aa + (ba - aa) * t;
    if (alpha <= 0)
        return QColor(Qt::transparent);
    // Weights each channel by its alpha, then divides by the blended alpha, which the check above
    // keeps from being zero. From clear to opaque red at t 0.5, alpha is 0.5 and red is 0.5 / 0.5
    // = 1: full red at half strength.
    auto channel = [&](qreal ca, qreal cb) {
        return ((ca * aa) + ((cb * ba) - (ca * aa)) * t) / alpha;
    };
    QColor out;
    out.setRgbF(float(channel(a.redF(), b.redF())), float(channel(a.greenF(), b.greenF())),
                float(channel(a.blueF(), b.blueF())), float(alpha));
    return out;
}

} // namespace

Look blend(const Look &from, const Look &to, qreal t)
{
    // The ends come back exactly, without rounding, and a t outside 0...1 does not overshoot.
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    return {mix(from.fill, to.fill, t), mix(from.edge, to.edge, t), mix(from.text, to.text, t),
            from.opacity + (to.opacity - from.opacity) * t, from.scale + (to.scale - from.scale) * t};
}

} // namespace tovrel::ButtonLook
