#pragma once

#include <QLabel>

namespace tovrel {

// The "Alerts" page. For now it only names itself; its content comes with
// its own subsystem.
class AlertsView : public QLabel {
public:
    explicit AlertsView(QWidget *parent = nullptr);
};

} // namespace tovrel
