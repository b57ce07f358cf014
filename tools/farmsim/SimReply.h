#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include "core/Json.h"

#include <optional>

namespace farmsim {

// A request's whole number, or none when it is no number, not whole, or
// beyond what JSON carries exactly.
using tovrel::json::wholeNumber;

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
