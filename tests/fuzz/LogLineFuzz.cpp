// Farm log lines: JSON objects with exact keys, one per line of text.
#include "FuzzTarget.h"

#include "farm/AgentStep.h"
#include "farm/LogLine.h"

using namespace tovrel;

TOVREL_FUZZ_TARGET(log_line) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<LogLine> line = LogLine::parse(text);
    if (!line)
        return 0;
    TOVREL_FUZZ_CHECK("log_line", line->raw == text, "the raw text is not kept");
    TOVREL_FUZZ_CHECK("log_line", !line->id.isNull(), "no id");
    if (const std::optional<AgentStep> step = AgentStep::from(*line))
        (void)AgentStep::activeRunId({*step});
    return 0;
}
