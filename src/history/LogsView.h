#pragma once

#include <QLabel>

namespace tovrel {

// The "Logs" page. For now it only names itself; its content comes with
// its own subsystem.
class LogsView : public QLabel {
public:
    explicit LogsView(QWidget *parent = nullptr);
};

} // namespace tovrel
