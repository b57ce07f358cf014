#pragma once

class QWidget;

namespace tovrel::WindowForward {

// Shows `window` and brings it to the front as the active window. A
// minimised window is restored to the state it had before it was minimised:
// one that was maximised or full screen comes back so.
void bring(QWidget *window);

} // namespace tovrel::WindowForward
