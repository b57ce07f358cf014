#include "agent/RunPhase.h"

#include "design/Icons.h"
#include "design/Theme.h"

namespace tovrel::RunPhases {

QString displayName(RunPhase phase) {
    switch (phase) {
    case RunPhase::waiting:
        return QStringLiteral("waiting");
    case RunPhase::acting:
        return QStringLiteral("acting");
    case RunPhase::failed:
        return QStringLiteral("failed");
    case RunPhase::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString symbol(RunPhase phase) {
    switch (phase) {
    case RunPhase::waiting:
        return QStringLiteral(SYM("clock"));
    case RunPhase::acting:
        return QStringLiteral(SYM("bolt.fill"));
    case RunPhase::failed:
        return QStringLiteral(SYM("exclamationmark.triangle.fill"));
    case RunPhase::unknown:
        break;
    }
    return QStringLiteral(SYM("circle.dashed"));
}

QColor color(RunPhase phase) {
    switch (phase) {
    case RunPhase::waiting:
        return Theme::restarting;
    case RunPhase::acting:
        return Theme::busy;
    case RunPhase::failed:
        return Theme::quarantined;
    case RunPhase::unknown:
        break;
    }
    return Theme::textSecondary;
}

bool isEndStep(const AgentStep &step) {
    return step.event == QLatin1String("agent_end") || step.event == QLatin1String("macro_end");
}

namespace {

// A run that has not ended: waiting while the gate holds, else fresh or stale
// by the age of its newest line (a line from the future counts as fresh).
RunPhase going(double newestTs, bool gateHolds, double now, double staleAfter) {
    if (gateHolds)
        return RunPhase::waiting;
    return now - newestTs < staleAfter ? RunPhase::acting : RunPhase::unknown;
}

// After an ended run only an error at the very end of the log is worth a pill.
std::optional<RunPhase> verdict(const QList<AgentStep> &steps) {
    if (steps.isEmpty())
        return std::nullopt;
    const AgentStep &newest = steps.last();
    if (isEndStep(newest) && newest.reason == QStringLiteral("error"))
        return RunPhase::failed;
    return std::nullopt;
}

// A held run judged on its own lines: none yet is waiting, an end goes to the
// verdict, anything else is still going.
std::optional<RunPhase> held(const QList<AgentStep> &steps, const QList<const AgentStep *> &selected, bool gateHolds,
                             double now, double staleAfter) {
    if (selected.isEmpty())
        return RunPhase::waiting;
    for (const AgentStep *s : selected) {
        if (isEndStep(*s))
            return verdict(steps);
    }
    return going(selected.last()->ts, gateHolds, now, staleAfter);
}

} // namespace

std::optional<RunPhase> agent(const QList<AgentStep> &steps, const std::optional<QString> &heldRunId,
                              std::optional<double> legacySince, bool gateHolds, bool posting, double now,
                              double staleAfter) {
    if (posting)
        return RunPhase::waiting;
    if (heldRunId) {
        QList<const AgentStep *> selected;
        for (const AgentStep &s : steps) {
            if (s.runId && *s.runId == *heldRunId)
                selected.append(&s);
        }
        return held(steps, selected, gateHolds, now, staleAfter);
    }
    if (legacySince) {
        QList<const AgentStep *> selected;
        for (const AgentStep &s : steps) {
            if (s.ts >= *legacySince)
                selected.append(&s);
        }
        return held(steps, selected, gateHolds, now, staleAfter);
    }
    if (AgentStep::activeRunId(steps))
        return going(steps.last().ts, gateHolds, now, staleAfter);
    if (!steps.isEmpty() && !isEndStep(steps.last()))
        return going(steps.last().ts, gateHolds, now, staleAfter);
    return verdict(steps);
}

} // namespace tovrel::RunPhases
