#pragma once

#include <chrono>

class QAbstractButton;

namespace tovrel {

class WindowedList;

// A press on a row's button of a long list that answers something weighty
// (an agent's tool call, a run on a phone) counts only when the row had
// shown where it is for a moment before the press began: a row that a read
// put, or moved, under the pointer just now was never seen by the hand that
// pressed, as a browser's permission prompt ignores a click that lands right
// after it appears. A press that comes sooner does nothing; the keyboard,
// whose focus stays with its row wherever the row moves, is not held back.
namespace SteadyPress {

// Long enough for an eye to take in what came, short enough not to be felt.
constexpr std::chrono::milliseconds moment{350};

// Lets a mouse press on `button`, a widget of one of `list`'s rows, through
// only when its row has shown in place for `moment` by the list's clock.
void guard(QAbstractButton *button, const WindowedList &list);

} // namespace SteadyPress
} // namespace tovrel
