#pragma once

#include "design/ButtonLook.h"

class QAbstractButton;
class QWidget;

namespace tovrel {

namespace Theme {

// The three button styles. A QPushButton without a style of its own inside a
// tree given Theme::pills() is a quiet pill; pages pick the signal pill for
// their main action and the icon style for icon-only buttons.
void signalButtonStyle(QAbstractButton *button, bool fullWidth = false);
void quietButtonStyle(QAbstractButton *button);
void iconButtonStyle(QAbstractButton *button);
// The platform's own push button, also inside a tree given Theme::pills().
void plainButtonStyle(QAbstractButton *button);

// The destructive role: a quiet pill turns to the danger colours.
void setDestructive(QAbstractButton *button, bool destructive = true);

// The control size of a button or of every button inside `root`.
void setControlSize(QWidget *root, ControlSize size);

} // namespace Theme

// How the style reads what the functions above set on a button and its
// ancestors.
namespace ButtonStyles {

enum class Kind { None, Quiet, Signal, Icon };

Kind kindOf(const QWidget *button);
bool isFullWidth(const QWidget *button);
bool isDestructive(const QWidget *button);
ControlSize controlSizeOf(const QWidget *button);

// Re-applies size policy and repaints after a style choice changed.
void refresh(QWidget *button);
// Marks `root` so that unstyled push buttons inside it draw as quiet pills.
void setQuietDefault(QWidget *root);

} // namespace ButtonStyles
} // namespace tovrel
