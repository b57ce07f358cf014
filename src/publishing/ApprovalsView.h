#pragma once

#include <QLabel>

namespace tovrel {

// The "Approvals" page. For now it only names itself; its content comes with
// the publishing views.
class ApprovalsView : public QLabel {
public:
    explicit ApprovalsView(QWidget *parent = nullptr);
};

} // namespace tovrel
