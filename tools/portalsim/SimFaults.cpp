/*
 * Checks faults given as JSON, hands the first one matching a request's path to the server while
 * counting its uses, and lists those still held.
 */
#include "SimFaults.h"

std::optional<SimFaults::Fault> SimFaults::parse(const QJsonObject &object) {
    Fault fault;
    fault.path = object.value(QLatin1String("path")).toString(QStringLiteral("/"));
    fault.status = object.value(QLatin1String("status")).toInt(0);
    fault.delayMs = object.value(QLatin1String("delayMs")).toInt(0);
    fault.drop = object.value(QLatin1String("drop")).toBool(false);
    fault.times = object.value(QLatin1String("times")).toInt(1);
    fault.location = object.value(QLatin1String("location")).toString();
    fault.cutAfter = object.value(QLatin1String("cutAfter")).toInt(-1);
    // An absent body stays unset, so the server sends its injected error; an empty string counts
    // as a body.
    if (object.value(QLatin1String("body")).isString())
        fault.body = object.value(QLatin1String("body")).toString().toUtf8();
    if (!fault.path.startsWith(QLatin1Char('/')) || fault.times < 0 || fault.delayMs < 0 ||
        (fault.status != 0 && (fault.status < 100 || fault.status > 599)))
        return std::nullopt;
    if (!fault.location.isEmpty() && fault.status == 0)
        return std::nullopt;
    // A cutAfter of 0 passes, since it sends headers without any body; a path alone is refused.
    if (fault.status == 0 && fault.delayMs == 0 && !fault.drop && fault.cutAfter < 0)
        return std::nullopt;
    return fault;
}

// The earliest added match wins, so a fault on "/" hides later ones until it is used up.
std::optional<SimFaults::Fault> SimFaults::take(const QString &path) {
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &fault = m_faults[i];
        if (!path.startsWith(fault.path))
            continue;
        // Copied first, because removeAt() leaves the reference dangling.
        const Fault found = fault;
        // With times 2, the second take removes the fault; 0 is never counted down.
        if (fault.times > 0 && --fault.times == 0)
            m_faults.removeAt(i);
        return found;
    }
    return std::nullopt;
}

QJsonArray SimFaults::toJson() const {
    QJsonArray out;
    for (const Fault &f : m_faults)
        out.append(QJsonObject{{"path", f.path},   {"status", f.status},     {"delayMs", f.delayMs},
                               {"drop", f.drop},   {"times", f.times},       {"location", f.location},
                               {"cutAfter", f.cutAfter}});
    return out;
}
