#include "agent/AgentView.h"

#include "design/Theme.h"

namespace tovrel {

AgentView::AgentView(QWidget *parent) : QLabel(QStringLiteral("Chat"), parent) {
    setObjectName(QStringLiteral("AgentView"));
    setAlignment(Qt::AlignCenter);
    setFont(Theme::sans(18, QFont::DemiBold));
}

} // namespace tovrel
