#pragma once

#include "design/BoundedLineEdit.h"
#include "design/HiddenRest.h"

#include <QAction>
#include <QLabel>

#include <algorithm>

namespace tovrel::test {

// Whether a field says that it shows only part of its value: a one-line
// field by the mark at its end, a field of several lines by its note.
inline bool saysRestIsKept(const BoundedLineEdit *field) {
    const QList<QAction *> marks = field->actions();
    return std::any_of(marks.cbegin(), marks.cend(),
                       [](const QAction *a) { return a->isVisible() && a->toolTip() == HiddenRest::note(); });
}

inline bool saysRestIsKept(const QLabel *note) { return note->isVisible() && note->text() == HiddenRest::note(); }

} // namespace tovrel::test
