#pragma once

#include "farm/LogLine.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace tovrel {

// The log events that count as steps of an agent or macro run.
const QSet<QString> &agentEvents();

// One agent event of the farm log as a step log shows it.
struct AgentStep {
    QString id; // "<ts>|<event>|<step>": equal lines give equal ids
    double ts = 0;
    QString level;
    QString event;
    std::optional<qint64> step;
    std::optional<QString> tool;
    std::optional<double> cost;
    std::optional<qint64> tokens;
    std::optional<QString> reason;
    std::optional<QString> runId;
    QString raw;

    // Nothing for a line whose event is not one of agentEvents().
    static std::optional<AgentStep> from(const LogLine &line);

    // The run whose newest start step has not been closed by an end step with
    // the same run id; `steps` oldest first.
    static std::optional<QString> activeRunId(const QList<AgentStep> &steps);
};

} // namespace tovrel
