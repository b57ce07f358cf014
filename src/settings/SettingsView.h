#pragma once

#include <QLabel>

namespace tovrel {

// The "Settings" page. For now it only names itself; its content comes with
// its own subsystem.
class SettingsView : public QLabel {
public:
    explicit SettingsView(QWidget *parent = nullptr);
};

} // namespace tovrel
