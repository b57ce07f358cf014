#pragma once

class QWidget;

namespace tovrel::Theme {

// The window chrome of a widget tree: the dark palette (text in bone, the
// signal colour as the tint of platform controls) and the base font, sans 13.
// Widgets inside may set their own font or colour; the chrome gives defaults.
// Installs the application's style on first use.
void tovrelChrome(QWidget *root);

// Makes the quiet pill the look of every push button inside `root` that has
// no button style of its own. Applied right after the chrome.
void pills(QWidget *root);

} // namespace tovrel::Theme
