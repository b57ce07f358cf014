#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

namespace tovrel {

// A tool call of the agent that waits for the operator's answer.
struct PendingApproval {
    QString id; // answered at "agent/pending/<id>"
    QString device;
    QString tool;
    std::optional<QMap<QString, double>> args; // names exactly as sent
    double ts = 0;

    bool operator==(const PendingApproval &) const = default;

    // "tap  x=0.50 y=0.25": the tool, then its arguments by name.
    QString summary() const;

    static Result<PendingApproval> read(const QJsonValue &value);
};

} // namespace tovrel
