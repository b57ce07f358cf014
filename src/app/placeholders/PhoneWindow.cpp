/*
 * Shows one phone's name as a centred title, read from the farm once, at construction.
 */
#include "app/placeholders/PhoneWindow.h"

#include "design/Theme.h"
#include "farm/FarmClient.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tovrel {

PhoneWindow::PhoneWindow(QString deviceKey, FarmClient &farm, QWidget *parent)
    : QWidget(parent), m_deviceKey(std::move(deviceKey)), m_farm(farm) {
    auto *layout = new QVBoxLayout(this);
    // Stays the title when no device has this key.
    QString name = m_deviceKey;
    for (const DeviceInfo &d : farm.devices())
        if (d.key == m_deviceKey)
            name = d.name;
    auto *title = new QLabel(name, this);
    // A name with markup in it shows literally.
    title->setTextFormat(Qt::PlainText);
    title->setFont(Theme::sans(18, QFont::DemiBold));
    layout->addWidget(title, 0, Qt::AlignCenter);
}

} // namespace tovrel
