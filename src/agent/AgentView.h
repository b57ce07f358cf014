#pragma once

#include <QLabel>

namespace tovrel {

// The "Chat" page. For now it only names itself; its content comes with
// its own subsystem.
class AgentView : public QLabel {
public:
    explicit AgentView(QWidget *parent = nullptr);
};

} // namespace tovrel
