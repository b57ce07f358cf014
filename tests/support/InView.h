#pragma once

#include <QRect>
#include <QScrollArea>
#include <QWidget>

namespace tovrel::test {

// The scroll area `w` sits in, the nearest one; null when none.
inline QScrollArea *scrollOf(QWidget *w) {
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(p))
            return scroll;
    return nullptr;
}

// `w` is on screen and wholly inside the part of `scroll` that shows.
inline bool inView(QScrollArea *scroll, QWidget *w) {
    return w->isVisible() &&
           scroll->viewport()->rect().contains(QRect(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size()));
}

} // namespace tovrel::test
