#include "history/AlertsView.h"

#include "design/Theme.h"

namespace tovrel {

AlertsView::AlertsView(QWidget *parent) : QLabel(QStringLiteral("Alerts"), parent) {
    setObjectName(QStringLiteral("AlertsView"));
    setAlignment(Qt::AlignCenter);
    setFont(Theme::sans(18, QFont::DemiBold));
}

} // namespace tovrel
