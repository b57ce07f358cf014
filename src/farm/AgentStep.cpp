/*
 * Turns farm log lines into run steps and finds the run that is still open in a list of them. A
 * fixed set of event names is the filter: other lines yield no step, and four of the kept events
 * mark a run's start or end. The search for the open run relies on the steps being oldest first
 * and on the run ids copied from the lines.
 */
#include "AgentStep.h"

#include <QLocale>

namespace tovrel {

const QSet<QString> &agentEvents() {
    static const QSet<QString> events{
        QStringLiteral("agent_start"),  QStringLiteral("plan"),         QStringLiteral("action"),
        QStringLiteral("done"),         QStringLiteral("agent_end"),    QStringLiteral("cap_hit"),
        QStringLiteral("declined"),     QStringLiteral("no_tool_call"), QStringLiteral("unknown_tool"),
        QStringLiteral("action_error"), QStringLiteral("chat_error"),   QStringLiteral("screenshot_error"),
        QStringLiteral("macro_start"),  QStringLiteral("macro_end"),    QStringLiteral("macro_skip"),
    };
    return events;
}

namespace {

// The shortest text that reads back as the same double, with ".0" after a
// whole number, so that 12 and 12.0 make one id.
QString timeText(double ts) {
    // The 'f' format avoids exponents, so a large timestamp stays in plain digits: 1700000000.25
    // is kept as it is, and 12 becomes "12.0".
    QString text = QString::number(ts, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1String("inf")) && !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

bool isStart(const QString &event) {
    return event == QLatin1String("agent_start") || event == QLatin1String("macro_start");
}

bool isEnd(const QString &event) {
    return event == QLatin1String("agent_end") || event == QLatin1String("macro_end");
}

} // namespace

std::optional<AgentStep> AgentStep::from(const LogLine &line) {
    if (!agentEvents().contains(line.event))
        return std::nullopt;
    AgentStep s;
    // An absent step leaves the last part empty, so "12.0|plan|" stays distinct from
    // "12.0|plan|0", which is step zero.
    s.id = timeText(line.ts) + QLatin1Char('|') + line.event + QLatin1Char('|') +
           (line.step ? QString::number(*line.step) : QString());
    s.ts = line.ts;
    s.level = line.level;
    s.event = line.event;
    s.step = line.step;
    s.tool = line.tool;
    s.cost = line.cost;
    s.tokens = line.tokens;
    s.reason = line.reason;
    s.runId = line.runId;
    s.raw = line.raw;
    return s;
}

// Only the newest start counts. With start A, start B, end B the answer is nothing, although A was
// never ended.
std::optional<QString> AgentStep::activeRunId(const QList<AgentStep> &steps) {
    qsizetype start = steps.size() - 1;
    while (start >= 0 && !isStart(steps[start].event))
        --start;
    // An empty list arrives here with start at -1. A newest start without a run id also gives
    // nothing; the search does not fall back to an older one.
    if (start < 0 || !steps[start].runId)
        return std::nullopt;
    const QString &run = *steps[start].runId;
    // Start and end are not paired by kind: any end with this run id closes it.
    for (qsizetype i = start + 1; i < steps.size(); ++i) {
        // An end step without a run id compares unequal to any id, so it closes nothing.
        if (isEnd(steps[i].event) && steps[i].runId == run)
            return std::nullopt;
    }
    return run;
}

} // namespace tovrel
