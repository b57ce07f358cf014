#pragma once

class QWindow;

namespace tovrel::WindowActivation {

// Asks for `window` to become the active window, also when no input of the
// operator's led to the request (a second start of the app handing over the
// browser's sign-in, say). Returns at once; the window becomes active a
// moment later.
//
// Under X11 the request carries the time of the last X event the app saw,
// and the X server (or the window manager, against focus stealing) ignores
// a request older than the last focus change: with the browser in front,
// the app would stay behind it. So a property is written to the window,
// which the X server answers with a notification stamped with its time now,
// and the request goes out once Qt has handled that notification and taken
// its time: two seconds at most, then with the time Qt has. Nothing of the
// caller's is held meanwhile, and a window that goes away before then is
// simply not asked for. A later request takes the place of one still
// waiting, so the window asked for last is the one that ends up active.
// Elsewhere the request goes out at once.
void request(QWindow *window);

} // namespace tovrel::WindowActivation
