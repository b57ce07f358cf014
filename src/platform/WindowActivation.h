#pragma once

class QWindow;

namespace tovrel::WindowActivation {

// Call right before asking for `window` to become the active window when no
// input of the operator's led to the request (a second start of the app
// handing over the browser's sign-in, say).
//
// Under X11 the request carries the time of the last X event the app saw,
// and the X server (or the window manager, against focus stealing) ignores
// a request older than the last focus change: with the browser in front,
// the app would stay behind it. A property written to the window comes back
// as a notification stamped with the server's time now, which then goes
// with the request. It returns once the app has handled that notification
// (two seconds at most), the operator's input left waiting meanwhile.
// Elsewhere this does nothing.
void prepare(QWindow *window);

} // namespace tovrel::WindowActivation
