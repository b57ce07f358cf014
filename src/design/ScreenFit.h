#pragma once

#include <QMargins>
#include <QSize>

class QScreen;
class QWidget;

namespace tovrel::ScreenFit {

// Every window of the application opens inside the screen it opens on: at
// the size it asks for where that fits, else at the largest size that does.
// What does not fit in the smaller window scrolls (WindowScrollArea), so
// every control stays within reach.

// `wanted` where it fits in `room`, else as much of it as fits, each side on
// its own.
QSize fitted(QSize wanted, QSize room);

// The room a window has: its screen's available area (the screen less its
// panels and docks) less the frame the window system draws around the window.
QSize room(QScreen *screen, QMargins frame);
QSize room(const QWidget *window);

// The screen `window` opens on: its own once it is on screen; a sheet's
// parent's; else that of the window the operator works in, since a window is
// opened from there.
QScreen *screenOf(const QWidget *window);

// The frame around `window`: its own once the window system has said, else
// that of another window of the application (they have the same frames),
// else none.
QMargins frameOf(const QWidget *window);

// Gives a window about to open its size: `wanted`, fitted to its room, and
// `least` (when given) as its minimum size where the room holds it, else the
// room. A window of its own (no parent) is put on screenOf()'s screen. Once
// on screen with its frame known (a window system tells the frame only
// then), a window that still does not fit is fitted again and moved inside
// the screen's available area.
void resize(QWidget *window, QSize wanted, QSize least = {});

// The same for a sheet of one size that the operator cannot change.
void fix(QWidget *sheet, QSize wanted);

} // namespace tovrel::ScreenFit
