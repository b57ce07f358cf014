#include "devices/DevicesView.h"

#include "design/Theme.h"
#include "machinelink/PortalSetupCallout.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tovrel {

DevicesView::DevicesView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DevicesView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The callout sits at the top with 20 points of room on the leading,
    // trailing and top edges.
    m_calloutBox = new QWidget(this);
    auto *box = new QVBoxLayout(m_calloutBox);
    box->setContentsMargins(20, 20, 20, 0);
    m_callout = new PortalSetupCallout(m_calloutBox);
    box->addWidget(m_callout);
    column->addWidget(m_calloutBox);

    auto *name = new QLabel(QStringLiteral("Devices"), this);
    name->setAlignment(Qt::AlignCenter);
    name->setFont(Theme::sans(18, QFont::DemiBold));
    column->addWidget(name, 1);
    checkOwnerSetup();
}

void DevicesView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    checkOwnerSetup();
}

void DevicesView::checkOwnerSetup() {
    m_calloutBox->setVisible(PortalSetupCallout::ownerSetupNeeded());
}

} // namespace tovrel
