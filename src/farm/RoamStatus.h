#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tovrel {

// One phone's simulated-location state. Read leniently: every key may be
// missing, and the whole object may arrive wrapped under "roam". The default
// value is the real-GPS state an empty object reads as.
struct RoamStatus {
    QString mode = QStringLiteral("off");
    bool active = false;
    bool paused = false;
    std::optional<double> lat;
    std::optional<double> lon;
    QString label;
    double speedKmh = 0;
    double headingDeg = 0;
    bool jitter = false;
    QString gcj02 = QStringLiteral("auto");
    double progress = 0;
    double remainingM = 0;
    qint64 etaS = 0;

    bool operator==(const RoamStatus &) const = default;

    // A wrong type on a present key fails the whole record; nothing is
    // defaulted in that case.
    static Result<RoamStatus> read(const QJsonValue &value);

    // Compact JSON of the record under its field names ("speedKmh", "etaS"),
    // in field order, "lat" and "lon" only when present; read() takes it back.
    // No request sends it: roam request bodies are built field by field.
    QByteArray toJson() const;
};

size_t qHash(const RoamStatus &r, size_t seed = 0);

} // namespace tovrel
