/*
 * Splits a device list by model name and by repair outcome, and words the counts shown for it.
 * Phones and iPads are complements under one test, so a device lands in exactly one of the two,
 * while the blocked list is drawn from the same input and may overlap either.
 */
#include "devices/FleetModel.h"

#include <QDir>

namespace tovrel::FleetModel {

bool isIPad(const QString &model) { return model.contains(QLatin1String("ipad"), Qt::CaseInsensitive); }

QList<DeviceInfo> phones(const QList<DeviceInfo> &devices) {
    QList<DeviceInfo> out;
    for (const DeviceInfo &d : devices)
        if (!isIPad(d.model))
            out.append(d);
    return out;
}

QList<DeviceInfo> ipads(const QList<DeviceInfo> &devices) {
    QList<DeviceInfo> out;
    for (const DeviceInfo &d : devices)
        if (isIPad(d.model))
            out.append(d);
    return out;
}

QList<DeviceInfo> blocked(const QList<DeviceInfo> &devices) {
    QList<DeviceInfo> out;
    for (const DeviceInfo &d : devices)
        if (d.medicOutcome == QStringLiteral("blocked"))
            out.append(d);
    return out;
}

// Two is a minimum width, not a cut: 3 gives "03" and 120 gives "120".
QString sectionCount(qsizetype count) { return QString::asprintf("%02lld", static_cast<long long>(count)); }

QString popOutAllLabel(qsizetype count) {
    return QStringLiteral("Pop Out All Connected Phones (") + QString::number(static_cast<long long>(count)) +
           QLatin1Char(')');
}

} // namespace tovrel::FleetModel
