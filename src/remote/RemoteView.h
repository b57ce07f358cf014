#pragma once

#include <QLabel>

namespace tovrel {

// The "Remote" page. For now it only names itself; its content comes with
// its own subsystem.
class RemoteView : public QLabel {
public:
    explicit RemoteView(QWidget *parent = nullptr);
};

} // namespace tovrel
