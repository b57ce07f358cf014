#include "devices/DevicesView.h"

#include "design/Theme.h"

namespace tovrel {

DevicesView::DevicesView(QWidget *parent) : QLabel(QStringLiteral("Devices"), parent) {
    setObjectName(QStringLiteral("DevicesView"));
    setAlignment(Qt::AlignCenter);
    setFont(Theme::sans(18, QFont::DemiBold));
}

} // namespace tovrel
