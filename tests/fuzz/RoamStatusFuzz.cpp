// A phone's roam state as the farm sends it, and every text made from it.
#include "FuzzTarget.h"

#include "core/Json.h"
#include "farm/RoamFormat.h"
#include "farm/RoamStatus.h"

using namespace tovrel;

TOVREL_FUZZ_TARGET(roam_status) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Typed coordinates and the place search take any text.
    const QString text = QString::fromUtf8(bytes);
    // Most inputs are no pair at all and pass here unchecked. For a pair, both bounds are written
    // as what must hold, so a NaN fails too.
    if (const auto pair = RoamFormat::parseCoordinatePair(text)) {
        TOVREL_FUZZ_CHECK("roam_status", pair->lat >= -90 && pair->lat <= 90, "latitude out of range");
        TOVREL_FUZZ_CHECK("roam_status", pair->lon >= -180 && pair->lon <= 180, "longitude out of range");
    }
    // With an empty catalog, at most one row may come from the typed text itself.
    TOVREL_FUZZ_CHECK("roam_status", RoamFormat::filterCatalogResults(text, {}).size() <= 1, "rows from nothing");

    const Result<QJsonValue> value = json::parse(bytes);
    // Refusing the input is a good outcome: only what both readers accept goes on to the texts
    // below.
    if (!value)
        return 0;
    const Result<RoamStatus> status = RoamStatus::read(*value);
    if (!status)
        return 0;
    const RoamStatus &s = *status;
    (void)RoamFormat::badgeSummary(s);
    (void)RoamFormat::headingText(s.headingDeg);
    (void)RoamFormat::compassDirection(s.headingDeg);
    (void)RoamFormat::distanceText(s.remainingM);
    (void)RoamFormat::metersText(s.remainingM);
    (void)RoamFormat::etaText(s.etaS);
    (void)RoamFormat::coordsCompass(s.lat.value_or(0), s.lon.value_or(0));
    // Four characters leave room for "100%", while "1000%" has five and fails.
    const QString percent = RoamFormat::percentText(s.progress);
    TOVREL_FUZZ_CHECK("roam_status", percent.size() <= 4, "percent out of range: " + percent.toStdString());
    return 0;
}
