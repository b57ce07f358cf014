/*
 * Turns a phone's roam state from JSON into a record and back, and hashes it for use as a key.
 * Reading collects the fields through one json::Reader and asks it for errors once, at the end.
 * Writing builds the object text by hand, member by member.
 */
#include "RoamStatus.h"

#include "core/Json.h"
#include "core/JsonEdit.h"

#include <QHashFunctions>

namespace tovrel {

Result<RoamStatus> RoamStatus::read(const QJsonValue &value) {
    // The replies of the roam requests wrap the state as {"ok": ..., "roam": {...}};
    // a "roam" that is not an object means the value itself is the state.
    QJsonValue chosen = value;
    if (value.isObject()) {
        const QJsonValue inner = value.toObject().value(QStringLiteral("roam"));
        if (inner.isObject())
            chosen = inner;
    }
    // Keys are asked for by the camel-case field names, the same ones toJson writes.
    json::Reader r(chosen, json::Keys::SnakeToCamel, QStringLiteral("roam status"));
    RoamStatus s;
    s.mode = r.optString(QStringLiteral("mode")).value_or(s.mode);
    s.active = r.optBoolean(QStringLiteral("active")).value_or(false);
    s.paused = r.optBoolean(QStringLiteral("paused")).value_or(false);
    s.lat = r.optNumber(QStringLiteral("lat"));
    s.lon = r.optNumber(QStringLiteral("lon"));
    s.label = r.optString(QStringLiteral("label")).value_or(QString());
    s.speedKmh = r.optNumber(QStringLiteral("speedKmh")).value_or(0);
    s.headingDeg = r.optNumber(QStringLiteral("headingDeg")).value_or(0);
    s.jitter = r.optBoolean(QStringLiteral("jitter")).value_or(false);
    s.gcj02 = r.optString(QStringLiteral("gcj02")).value_or(s.gcj02);
    s.progress = r.optNumber(QStringLiteral("progress")).value_or(0);
    s.remainingM = r.optNumber(QStringLiteral("remainingM")).value_or(0);
    s.etaS = r.optInteger(QStringLiteral("etaS")).value_or(0);
    // The fallbacks above fill in values whatever went wrong, so this test has to stay after the
    // last field and before the record is handed out.
    if (!r.ok())
        return r.failure();
    return s;
}

QByteArray RoamStatus::toJson() const {
    QByteArray out("{");
    auto member = [&out](const char *key, const QJsonValue &value) {
        // The buffer starts as "{" with size 1, so the first member gets no comma and later ones
        // do.
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += key;
        out += "\":";
        out += json::valueText(value);
    };
    member("mode", mode);
    member("active", active);
    member("paused", paused);
    if (lat)
        member("lat", *lat);
    if (lon)
        member("lon", *lon);
    member("label", label);
    member("speedKmh", speedKmh);
    member("headingDeg", headingDeg);
    member("jitter", jitter);
    member("gcj02", gcj02);
    member("progress", progress);
    member("remainingM", remainingM);
    // A whole number: written without a fraction so it reads back exactly.
    out += ",\"etaS\":" + QByteArray::number(etaS);
    out += '}';
    return out;
}

// Takes in every field that equality compares; a new field belongs here too, or records differing
// only in it share a hash.
size_t qHash(const RoamStatus &r, size_t seed) {
    QtPrivate::QHashCombine hash;
    seed = hash(seed, r.mode);
    seed = hash(seed, r.active);
    seed = hash(seed, r.paused);
    // -1000 lies outside the range of coordinates and stands for an absent one. Equality still
    // tells the two apart, so a real -1000 would cost only a collision.
    seed = hash(seed, r.lat.value_or(-1000.0));
    seed = hash(seed, r.lon.value_or(-1000.0));
    seed = hash(seed, r.label);
    seed = hash(seed, r.speedKmh);
    seed = hash(seed, r.headingDeg);
    seed = hash(seed, r.jitter);
    seed = hash(seed, r.gcj02);
    seed = hash(seed, r.progress);
    seed = hash(seed, r.remainingM);
    seed = hash(seed, r.etaS);
    return seed;
}

} // namespace tovrel
