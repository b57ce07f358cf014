/*
 * Converts a service status answer into display rows, keeping the parser's label order and passing
 * its failure on as none.
 */
#include "FarmUnitRow.h"

#include "FarmServiceStatus.h"

namespace tovrel {

QString FarmUnitRow::statusText() const {
    QStringList texts;
    for (const FarmPhrase &phrase : status)
        texts.append(phrase.text());
    return texts.join(QStringLiteral(", "));
}

std::optional<QList<FarmUnitRow>> FarmUnitRow::rows(const QByteArray &statusJSON) {
    const std::optional<FarmServiceStatus> parsed = FarmServiceStatus::parse(statusJSON);
    if (!parsed)
        return std::nullopt;
    QList<FarmUnitRow> out;
    for (const FarmServiceStatus::Unit &unit : parsed->units) {
        FarmUnitRow row;
        row.id = int(out.size());
        row.displayName = unit.displayName();
        row.status = FarmPhrase::unit(unit.state, unit.detail);
        // These three state words choose a colour; any other word keeps the row's neutral default,
        // so a new state still shows up as a row.
        if (unit.state == QLatin1String("loaded"))
            row.tone = Tone::ready;
        else if (unit.state == QLatin1String("failing") || unit.state == QLatin1String("installed"))
            row.tone = Tone::warning;
        out.append(row);
    }
    return out;
}

} // namespace tovrel
