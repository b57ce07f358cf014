#include "publishing/ApprovalsView.h"

#include "design/Theme.h"

namespace tovrel {

ApprovalsView::ApprovalsView(QWidget *parent) : QLabel(QStringLiteral("Approvals"), parent) {
    setObjectName(QStringLiteral("ApprovalsView"));
    setAlignment(Qt::AlignCenter);
    setFont(Theme::sans(18, QFont::DemiBold));
}

} // namespace tovrel
