#include "settings/SettingsView.h"

#include "design/Theme.h"

namespace tovrel {

SettingsView::SettingsView(QWidget *parent) : QLabel(QStringLiteral("Settings"), parent) {
    setObjectName(QStringLiteral("SettingsView"));
    setAlignment(Qt::AlignCenter);
    setFont(Theme::sans(18, QFont::DemiBold));
}

} // namespace tovrel
