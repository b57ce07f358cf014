#pragma once

#include <QLabel>

namespace tovrel {

// The "Tasks" page. For now it only names itself; its content comes with
// the publishing views.
class TasksView : public QLabel {
public:
    explicit TasksView(QWidget *parent = nullptr);
};

} // namespace tovrel
