#pragma once

#include <QColor>

namespace tovrel {

// The environment's control size of a button tree.
enum class ControlSize { Mini, Small, Regular, Large, ExtraLarge };

// What the pill and icon buttons look like in one state. Kept free of widgets
// so the style can blend between states while it animates.
namespace ButtonLook {

struct PillMetrics {
    int fontSize;
    int paddingH;
    int paddingV;
};
PillMetrics pillMetrics(ControlSize size);

struct Look {
    QColor fill;     // transparent for none
    QColor edge;     // transparent for none
    QColor text;
    qreal opacity;   // of the whole button
    qreal scale;     // about its centre
};

// A button is hot when it is hovered and enabled: a disabled button never
// looks hovered.
Look pill(bool prominent, bool destructive, bool hovering, bool pressed, bool enabled);
Look iconButton(bool hovering, bool pressed, bool enabled);

// Linear blend of two looks, t in 0...1, for the eased state changes.
Look blend(const Look &from, const Look &to, qreal t);

inline constexpr qreal kPillEdgeWidth = 1.0;
inline constexpr int kIconButtonSide = 28;
inline constexpr qreal kIconButtonRadius = 8.0;
inline constexpr int kIconButtonFontSize = 12;

} // namespace ButtonLook
} // namespace tovrel
