#include "publishing/TasksView.h"

#include "design/Theme.h"

namespace tovrel {

TasksView::TasksView(QWidget *parent) : QLabel(QStringLiteral("Tasks"), parent) {
    setObjectName(QStringLiteral("TasksView"));
    setAlignment(Qt::AlignCenter);
    setFont(Theme::sans(18, QFont::DemiBold));
}

} // namespace tovrel
