#pragma once

class QWidget;

namespace tovrel::WindowForward {

// Shows `window`, raises it and asks for it to become the active window,
// which it does a moment after this returns (WindowActivation). A minimised
// window is restored to the state it had before it was minimised: one that
// was maximised or full screen comes back so.
void bring(QWidget *window);

} // namespace tovrel::WindowForward
