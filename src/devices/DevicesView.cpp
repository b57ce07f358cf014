#include "devices/DevicesView.h"

#include "design/ButtonStyles.h"
#include "design/Icons.h"
#include "design/Theme.h"
#include "farmservice/WDASetupView.h"
#include "machinelink/PortalSetupCallout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovrel {

DevicesView::DevicesView(FarmClient *farm, RoamMapFactory roamMap, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_makeRoamMap(std::move(roamMap)) {
    setObjectName(QStringLiteral("DevicesView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The callout sits at the top with 20 points of room on the leading,
    // trailing and top edges.
    m_calloutBox = new QWidget(this);
    auto *box = new QVBoxLayout(m_calloutBox);
    box->setContentsMargins(20, 20, 20, 0);
    m_callout = new PortalSetupCallout(m_calloutBox);
    box->addWidget(m_callout);
    outer->addWidget(m_calloutBox);

    if (m_makeRoamMap) {
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(12, 8, 12, 8);
        bar->addStretch(1);
        m_roamToggle = new QPushButton(this);
        m_roamToggle->setObjectName(QStringLiteral("roamMapToggle"));
        m_roamToggle->setToolTip(QStringLiteral("Toggle Fleet Roam GPS Map"));
        Theme::quietButtonStyle(m_roamToggle);
        connect(m_roamToggle, &QPushButton::clicked, this, &DevicesView::toggleRoamMap);
        bar->addWidget(m_roamToggle);
        outer->addLayout(bar);
    }

    m_grid = new QWidget(this);
    auto *column = new QVBoxLayout(m_grid);
    column->addStretch(1);
    auto *title = new QLabel(QStringLiteral("Devices"), m_grid);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(Theme::sans(18, QFont::DemiBold));
    column->addWidget(title);
    if (m_farm) {
        m_wdaSetup = new QPushButton(QStringLiteral("WDA Setup…"), m_grid);
        m_wdaSetup->setObjectName(QStringLiteral("wdaSetupButton"));
        column->addWidget(m_wdaSetup, 0, Qt::AlignHCenter);
        connect(m_wdaSetup, &QPushButton::clicked, this, &DevicesView::openWDASetup);
    }
    column->addStretch(1);
    outer->addWidget(m_grid, 1);
    wordRoamToggle();
    checkOwnerSetup();
}

void DevicesView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    checkOwnerSetup();
}

void DevicesView::checkOwnerSetup() {
    m_calloutBox->setVisible(PortalSetupCallout::ownerSetupNeeded());
}

void DevicesView::wordRoamToggle() {
    if (!m_roamToggle)
        return;
    const bool map = m_roamMap;
    m_roamToggle->setText(map ? QStringLiteral("Phone Grid") : QStringLiteral("Roam Map"));
    m_roamToggle->setIcon(Icons::icon(map ? QStringLiteral(SYM("square.grid.2x2")) : QStringLiteral(SYM("map.fill")),
                                      Theme::bone));
}

void DevicesView::toggleRoamMap() {
    if (!m_makeRoamMap)
        return;
    if (m_roamMap) {
        delete m_roamMap;
        m_grid->show();
    } else {
        // A new map each time: it starts again from its own defaults.
        m_roamMap = m_makeRoamMap(this);
        m_grid->hide();
        static_cast<QVBoxLayout *>(layout())->addWidget(m_roamMap, 1);
        m_roamMap->show();
    }
    wordRoamToggle();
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
