/*
 * Turns the control script's JSON answer into a list of units in a fixed order and gives each unit
 * a name for people. Parsing is strict about the outer shape and lenient inside it: a wrong root
 * or "services" value yields none, while a malformed unit is left out on its own. An empty list
 * therefore means a well-formed answer without usable units.
 */
#include "FarmServiceStatus.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace tovrel {

namespace {

// Code-point order: UTF-16 order would put characters beyond U+FFFF before
// those from U+E000 on.
bool codePointLess(const QString &a, const QString &b) {
    // U+1F600 is stored in UTF-16 as D83D DE00, whose first unit is below E000; as one 32-bit
    // value it sorts after U+E000.
    const QList<uint> ua = a.toUcs4(), ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

QString FarmServiceStatus::Unit::displayName() const {
    static const QString prefix = QStringLiteral("io.quorvane.kestrelgrove.");
    if (label.startsWith(prefix)) {
        // The rest of the label must match exactly and in the same case, so a longer label such as
        // the prefix plus "farmd.old" gets the general name.
        const QString rest = label.mid(prefix.size());
        if (rest == QLatin1String("farmd"))
            return QStringLiteral("Phone service");
        if (rest == QLatin1String("cloudflared"))
            return QStringLiteral("Remote access tunnel");
        if (rest == QLatin1String("automedic"))
            return QStringLiteral("Auto-repair");
        if (rest == QLatin1String("machinelink"))
            return QStringLiteral("Control-plane link");
        if (rest == QLatin1String("publishd"))
            return QStringLiteral("Publisher");
    }
    return QStringLiteral("Other farm service");
}

std::optional<FarmServiceStatus> FarmServiceStatus::parse(const QByteArray &bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue services = root.value(QStringLiteral("services"));
    if (!services.isObject())
        return std::nullopt;
    const QJsonObject units = services.toObject();
    QStringList labels = units.keys();
    std::sort(labels.begin(), labels.end(), codePointLess);

    FarmServiceStatus status;
    for (const QString &label : labels) {
        const QJsonValue entry = units.value(label);
        if (!entry.isObject())
            continue;
        const QJsonObject unit = entry.toObject();
        const QJsonValue state = unit.value(QStringLiteral("state"));
        // Dropping a unit without a state word keeps the promise that Unit::state is not empty.
        if (!state.isString() || state.toString().isEmpty())
            continue;
        const QJsonValue detail = unit.value(QStringLiteral("detail"));
        // A detail of another JSON type counts as absent and does not cost the unit its place.
        status.units.append(Unit{label, state.toString(), detail.isString() ? detail.toString() : QString()});
    }
    const QJsonValue agentsDir = root.value(QStringLiteral("agents_dir"));
    status.agentsDir = agentsDir.isString() ? agentsDir.toString() : QString();
    return status;
}

} // namespace tovrel
