#include "publishing/ComposeView.h"

#include "design/Theme.h"
#include "publishing/PublishText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tovrel {

ComposeView::ComposeView(const PublishPageContext &, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ComposeView"));
    auto *layout = new QVBoxLayout(this);
    QLabel *title = PublishText::label(QStringLiteral("Compose"), Theme::sans(18, QFont::DemiBold), Theme::textPrimary, this);
    layout->addWidget(title, 0, Qt::AlignCenter);
}

} // namespace tovrel
