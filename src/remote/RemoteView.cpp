#include "remote/RemoteView.h"

#include "design/Theme.h"

namespace tovrel {

RemoteView::RemoteView(QWidget *parent) : QLabel(QStringLiteral("Remote"), parent) {
    setObjectName(QStringLiteral("RemoteView"));
    setAlignment(Qt::AlignCenter);
    setFont(Theme::sans(18, QFont::DemiBold));
}

} // namespace tovrel
