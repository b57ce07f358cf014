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
// An edit of all the field shows (typed or pasted over all of it, or all of
// it deleted) is an edit of the value: the rest goes with it. Undo that
// brings back what the field showed before brings the rest back with it.
class HiddenRest {
public:
    // Takes `value` in: what the field shows of it (as much of its start as
    // `shown` takes, cut where a character ends), the rest kept. A value
    // within `shown` is shown whole and nothing is kept.
    QString take(const QString &value, const TextBound &shown);

    // What the field does not show; empty when it shows the whole value.
    const QString &text() const { return m_rest; }
    bool holds() const { return !m_rest.isEmpty(); }
    // Whether what the field shows needs watching: a rest is kept, or one
    // an edit took away may come back with undo.
    bool watching() const { return holds() || !m_taken.isEmpty(); }

    // The field's text went from `before` to `now`; `all` when the edit
    // replaced all of `before` (what was selected, or deleted, was all of it).
    void edited(const QString &before, const QString &now, bool all);

    // What the field says while it holds a rest.
    static QString note();

private:
    QString m_rest;
    // The rest an edit of all that was shown took away, and what the field
    // showed before that edit.
    QString m_taken;
    QString m_shownBefore;
};

} // namespace tovrel
