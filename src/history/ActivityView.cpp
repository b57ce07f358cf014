#include "history/ActivityView.h"

#include "design/Theme.h"

namespace tovrel {

ActivityView::ActivityView(QWidget *parent) : QLabel(QStringLiteral("Activity"), parent) {
    setObjectName(QStringLiteral("ActivityView"));
    setAlignment(Qt::AlignCenter);
    setFont(Theme::sans(18, QFont::DemiBold));
}

} // namespace tovrel
