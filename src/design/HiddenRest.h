#pragma once

#include "design/TextBound.h"

#include <QString>

namespace tovrel {

// What a field keeps, unshown, of a value from outside that is longer than
// the field lays out.
//
// Qt's editors lay out the whole of their text at every change, and a line
// edit at every blink of its cursor as well: a username of a million
// characters from the farm held the window for a second at each key and kept
// the main thread busy for as long as its field had the focus. So a field
// given such a value shows its start, as much as a field can lay out at
// each key, and keeps the rest here; the value it hands back is what it
// shows, as edited, followed by the rest as it came.
//
// The value follows the operator's edits as a field holding all of it would,
// but for two rules: all the field shows, selected, is all of the value, so
// an edit of that selection (typed or pasted over, deleted, cut) is an edit
// of the whole value; and an edit that leaves the field showing nothing
// leaves the value empty. Such an edit takes the rest, and undo of it brings
// the rest back, redo takes it again: the field tells which edits of its
// undo history took it (setTaken()).
class HiddenRest {
public:
    // Takes `value` in as a new value: what the field shows of it (as much
    // of its start as `shown` takes, cut where a character ends), the rest
    // kept. A value within `shown` is shown whole and nothing is kept.
    QString take(const QString &value, const TextBound &shown);

    // What the field does not show; empty when it shows the whole value, or
    // an edit took the rest.
    QString text() const { return m_taken ? QString() : m_rest; }
    bool holds() const { return !m_taken && !m_rest.isEmpty(); }

    // Whether an edit still in the field's undo history took the rest.
    void setTaken(bool taken) { m_taken = taken; }

    // What the field says while it holds a rest.
    static QString note();

private:
    QString m_rest;
    bool m_taken = false;
};

} // namespace tovrel
