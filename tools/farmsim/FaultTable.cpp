/*
 * Turns JSON descriptions into faults and hands them out to requests that match. parse() checks
 * and normalises a description without touching the table, and take() then searches the stored
 * faults in the order they were added, so an earlier broad fault hides a later narrow one. Because
 * parse() strips a leading slash and uppercases the method, take() can compare plain text,
 * provided its caller passes paths and methods in that same form.
 */
#include "FaultTable.h"

namespace farmsim {

// Stops at the first problem, with *error set and no fault returned; on success *error is left
// alone. Optional fields that are absent keep the defaults of Fault.
std::optional<FaultTable::Fault> FaultTable::parse(const QJsonObject &fields, QString *error) {
    Fault f;
    const QJsonValue path = fields.value(QLatin1String("path"));
    if (!path.isString() || path.toString().isEmpty()) {
        *error = QStringLiteral("\"path\" must be a non-empty string");
        return std::nullopt;
    }
    f.path = path.toString();
    if (f.path.startsWith(QLatin1Char('/')))
        f.path.remove(0, 1);
    if (fields.contains(QLatin1String("method"))) {
        if (!fields.value(QLatin1String("method")).isString()) {
            *error = QStringLiteral("\"method\" must be a string");
            return std::nullopt;
        }
        f.method = fields.value(QLatin1String("method")).toString().toUpper();
    }
    if (fields.contains(QLatin1String("target"))) {
        // A target that is not a string reads as empty text and so fails the check below as well.
        f.target = fields.value(QLatin1String("target")).toString();
        if (f.target != QLatin1String("api") && f.target != QLatin1String("wda")) {
            *error = QStringLiteral("\"target\" must be \"api\" or \"wda\"");
            return std::nullopt;
        }
    }
    // Reads an optional whole number within lo and hi. An absent key succeeds and leaves *out at
    // its default; 2.5 fails because it differs from its truncated value 2, and text fails because
    // it is not a JSON number.
    auto wholeNumber = [&](const char *key, int lo, int hi, int *out) {
        const QJsonValue v = fields.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d != double(qint64(d)) || d < lo || d > hi) {
            *error = QStringLiteral("\"%1\" must be a whole number from %2 to %3")
                         .arg(QLatin1String(key), QString::number(lo), QString::number(hi));
            return false;
        }
        *out = int(d);
        return true;
    };
    // An explicit "status" of 0 is out of range; leaving the key out is how a fault goes without
    // one.
    if (!wholeNumber("status", 100, 599, &f.status) || !wholeNumber("count", 0, 1000000, &f.remaining)
        || !wholeNumber("delay_ms", 0, 120000, &f.delayMs))
        return std::nullopt;
    if (fields.contains(QLatin1String("drop"))) {
        if (!fields.value(QLatin1String("drop")).isBool()) {
            *error = QStringLiteral("\"drop\" must be a boolean");
            return std::nullopt;
        }
        f.drop = fields.value(QLatin1String("drop")).toBool();
    }
    if (fields.contains(QLatin1String("body"))) {
        if (!fields.value(QLatin1String("body")).isObject()) {
            *error = QStringLiteral("\"body\" must be an object");
            return std::nullopt;
        }
        f.body = fields.value(QLatin1String("body")).toObject();
    }
    // Such a fault would match requests and change nothing. A "body" alone does not count as an
    // effect.
    if (f.status == 0 && f.delayMs == 0 && !f.drop) {
        *error = QStringLiteral("a fault needs a \"status\", a \"delay_ms\" or \"drop\"");
        return std::nullopt;
    }
    return f;
}

std::optional<FaultTable::Fault> FaultTable::take(const QString &target, const QString &method,
                                                 const QString &path) {
    for (int i = 0; i < m_faults.size(); ++i) {
        Fault &f = m_faults[i];
        if (f.target != target || (!f.method.isEmpty() && f.method != method))
            continue;
        const bool match = f.path.endsWith(QLatin1Char('*')) ? path.startsWith(f.path.chopped(1)) : path == f.path;
        if (!match)
            continue;
        // Copied first, because f refers into the list and dangles once removeAt() runs. The copy
        // holds the count from before this hit.
        const Fault hit = f;
        // With a count of 2 the first hit leaves 1 and the second removes the fault. A count of 0
        // skips the countdown and stays until clear().
        if (f.remaining > 0 && --f.remaining == 0)
            m_faults.removeAt(i);
        return hit;
    }
    return std::nullopt;
}

QJsonArray FaultTable::toJson() const {
    QJsonArray out;
    for (const Fault &f : m_faults) {
        out.append(QJsonObject{{QStringLiteral("target"), f.target},
                               {QStringLiteral("method"), f.method},
                               {QStringLiteral("path"), f.path},
                               {QStringLiteral("status"), f.status},
                               {QStringLiteral("count"), f.remaining},
                               {QStringLiteral("delay_ms"), f.delayMs},
                               {QStringLiteral("drop"), f.drop}});
    }
    return out;
}

} // namespace farmsim
