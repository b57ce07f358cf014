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

QString sectionCount(qsizetype count) { return QString::asprintf("%02lld", static_cast<long long>(count)); }

QString popOutAllLabel(qsizetype count) {
    return QStringLiteral("Pop Out All Connected Phones (") + QString::number(static_cast<long long>(count)) +
           QLatin1Char(')');
}

QString projectRoot(const QString &farmctlPath) {
    QString path = farmctlPath;
    for (int i = 0; i < 2; ++i) {
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        path = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }
    return path;
}

bool showsOwnerCallout(const QString &farmctlPath, const std::function<bool(const QString &)> &fileExists,
                       const std::function<bool(const QString &)> &isBootstrapped) {
    // No farm yet: the unreachable banner already says so.
    if (!fileExists(farmctlPath))
        return false;
    return !isBootstrapped(projectRoot(farmctlPath));
}

} // namespace tovrel::FleetModel
