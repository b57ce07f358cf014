#include "devices/DevicesView.h"

#include "design/Theme.h"
#include "farmservice/WDASetupView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovrel {

DevicesView::DevicesView(FarmClient *farm, QWidget *parent) : QWidget(parent), m_farm(farm) {
    setObjectName(QStringLiteral("DevicesView"));
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    auto *title = new QLabel(QStringLiteral("Devices"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(Theme::sans(18, QFont::DemiBold));
    column->addWidget(title);
    if (m_farm) {
        m_wdaSetup = new QPushButton(QStringLiteral("WDA Setup…"), this);
        m_wdaSetup->setObjectName(QStringLiteral("wdaSetupButton"));
        column->addWidget(m_wdaSetup, 0, Qt::AlignHCenter);
        connect(m_wdaSetup, &QPushButton::clicked, this, &DevicesView::openWDASetup);
    }
    column->addStretch(1);
}

void DevicesView::openWDASetup() {
    if (!m_farm)
        return;
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    auto *sheet = new WDASetupDialog(*m_farm, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

} // namespace tovrel
