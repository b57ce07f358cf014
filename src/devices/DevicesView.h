#pragma once

#include <QLabel>

namespace tovrel {

// The "Devices" page. For now it only names itself; its content comes with
// its own subsystem.
class DevicesView : public QLabel {
public:
    explicit DevicesView(QWidget *parent = nullptr);
};

} // namespace tovrel
