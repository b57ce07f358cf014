#include "history/LogsView.h"

#include "design/Theme.h"

namespace tovrel {

LogsView::LogsView(QWidget *parent) : QLabel(QStringLiteral("Logs"), parent) {
    setObjectName(QStringLiteral("LogsView"));
    setAlignment(Qt::AlignCenter);
    setFont(Theme::sans(18, QFont::DemiBold));
}

} // namespace tovrel
