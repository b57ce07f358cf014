#pragma once

#include "farm/DeviceInfo.h"

#include <QList>
#include <QString>

#include <functional>

namespace tovrel::FleetModel {

// An iPad by its model name: "ipad" anywhere, in any letter case.
bool isIPad(const QString &model);

// The fleet page's lists, each in the farm's order. A blocked phone also
// stays in its own section.
QList<DeviceInfo> phones(const QList<DeviceInfo> &devices);
QList<DeviceInfo> ipads(const QList<DeviceInfo> &devices);
// Phones whose automatic repair gave up and needs a person.
QList<DeviceInfo> blocked(const QList<DeviceInfo> &devices);

// A section's count: at least two digits ("03", "120").
QString sectionCount(qsizetype count);
// The pop-out bar's button: "Pop Out All Connected Phones (<n>)".
QString popOutAllLabel(qsizetype count);

} // namespace tovrel::FleetModel
