#pragma once

#include "farm/AgentStep.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// How an agent run looks from the phone's agent log: asked for or held but
// not visibly worked on (also while the agent waits for the operator's OK),
// acting, ended with an error, or gone quiet.
enum class RunPhase { waiting, acting, failed, unknown };

namespace RunPhases {

// Both agent views call a run stale after two minutes without a line.
inline constexpr double staleAfter = 120;

// "waiting", "acting", "failed", "unknown".
QString displayName(RunPhase phase);
QString symbol(RunPhase phase);
QColor color(RunPhase phase);

// The phase of the run a view holds (by id, else by post time) or, holding
// none, of the newest run in `steps` (oldest first). Nothing when there is
// nothing to report: no steps, or the last run ended without an error. Pure:
// the caller passes the time, so the same arguments always give the same
// answer.
std::optional<RunPhase> agent(const QList<AgentStep> &steps, const std::optional<QString> &heldRunId,
                              std::optional<double> legacySince, bool gateHolds, bool posting, double now,
                              double staleAfter = RunPhases::staleAfter);

// "agent_end" or "macro_end": nothing else ends a run.
bool isEndStep(const AgentStep &step);

} // namespace RunPhases
} // namespace tovrel
