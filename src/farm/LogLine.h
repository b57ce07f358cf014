#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tovrel {

// One line of the farm log. Lines are read with their keys exactly as the
// daemon writes them ("run_id"), not through the reply decoder. The id is
// made at parse time: the same text parsed twice gives two lines.
struct LogLine {
    QUuid id;
    double ts = 0;
    QString device = QStringLiteral("?");
    QString level = QStringLiteral("info");
    QString event;
    std::optional<qint64> job;
    std::optional<qint64> step;
    std::optional<QString> tool;
    std::optional<double> cost;
    std::optional<qint64> tokens;
    std::optional<QString> reason;
    std::optional<QString> runId;
    QString raw; // the text as received

    // Nothing when the text is not a JSON object or a known key has the wrong type.
    static std::optional<LogLine> parse(const QString &text);
};

} // namespace tovrel
