#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <optional>

namespace farmsim {

// A request's whole number, or none when the value is no number, not whole,
// or beyond what JSON carries exactly: converting a double past the 64-bit
// range would be undefined, and a client may send anything.
inline std::optional<qint64> wholeNumber(const QJsonValue &value) {
    const double d = value.toDouble();
    if (!value.isDouble() || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

// What one request gets back: a status and a JSON body, or a dropped
// connection (the phone's WebDriverAgent is down).
struct SimReply {
    int status = 200;
    QJsonValue body;
    bool drop = false;
    bool spellNegativeZero = false; // --hostile: its stand-in is written as -0

    static SimReply json(QJsonValue body, int status = 200) { return {status, std::move(body), false}; }
    static SimReply error(int status, const QString &message) {
        return {status, QJsonObject{{QStringLiteral("error"), message}}, false};
    }
    QByteArray bytes() const;
};

} // namespace farmsim
