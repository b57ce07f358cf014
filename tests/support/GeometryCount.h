#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace tovrel::test {

// Counts the moves and resizes of the widgets it watches: a change that
// should leave them alone lays none of them out again.
class GeometryCount : public QObject {
public:
    int count = 0;

    // `root` and every widget inside it.
    void watch(QWidget *root) {
        root->installEventFilter(this);
        for (QWidget *part : root->findChildren<QWidget *>())
            part->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override {
        count += event->type() == QEvent::Resize || event->type() == QEvent::Move ? 1 : 0;
        return false;
    }
};

} // namespace tovrel::test
