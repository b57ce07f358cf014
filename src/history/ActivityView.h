#pragma once

#include <QLabel>

namespace tovrel {

// The "Activity" page. For now it only names itself; its content comes with
// its own subsystem.
class ActivityView : public QLabel {
public:
    explicit ActivityView(QWidget *parent = nullptr);
};

} // namespace tovrel
