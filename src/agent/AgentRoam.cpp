/*
 * Sends a pin or a walking route for one phone and keeps the phone shown at its target if the
 * request fails. Both coroutines first work out the expected state, then send the request with the
 * same values, wait for the outcome and hand it to keepExpected before returning it to the caller.
 */
#include "agent/AgentRoam.h"

#include "farm/FarmClient.h"
#include "farm/RoamExpected.h"

#include <QPointer>

namespace tovrel::AgentRoam {

namespace {

QString gcjAuto() { return QStringLiteral("auto"); }
QString walkMode() { return QStringLiteral("walk"); }

QList<RoamFormat::CoordinatePair> walkWaypoints(double lat, double lon, double destLat, double destLon) {
    return {RoamFormat::CoordinatePair{lat, lon}, RoamFormat::CoordinatePair{destLat, destLon}};
}

// The sender takes its guess back on failure; the agent views keep it until
// the next poll, unless the farm answered with a state of its own.
void keepExpected(const QPointer<FarmClient> &farm, const QString &key, const RoamStatus &expected,
                  const RoamOutcome &outcome) {
    // The farm may have been destroyed during the wait, so the pointer is tested first. A
    // successful outcome, or one that answered with another state, leaves the farm's own state
    // alone.
    if (farm && !outcome.ok && !outcome.answeredOtherwise)
        farm->applyRoamLocal(key, expected);
}

} // namespace

// key and title are taken by value because the coroutine still reads them after it suspends, when
// the caller's strings may be gone.
QCoro::Task<RoamOutcome> pin(FarmClient &farm, QString key, QString title, double lat, double lon) {
    QPointer<FarmClient> client(&farm);
    const RoamStatus expected = RoamExpected::pin(lat, lon, title, true, gcjAuto());
    QCoro::Task<RoamOutcome> send = farm.sendRoamPin(key, lat, lon, title, true, gcjAuto());
    const RoamOutcome outcome = co_await std::move(send);
    keepExpected(client, key, expected, outcome);
    co_return outcome;
}

QCoro::Task<RoamOutcome> walk(FarmClient &farm, QString key, QString title, double lat, double lon, double destLat,
                       double destLon) {
    // Taken before the wait: the reference cannot tell whether the farm still exists on resuming,
    // the QPointer can.
    QPointer<FarmClient> client(&farm);
    const QList<RoamFormat::CoordinatePair> waypoints = walkWaypoints(lat, lon, destLat, destLon);
    const RoamStatus expected = RoamExpected::route(waypoints, walkMode(), walkSpeedKmh, title, true);
    QCoro::Task<RoamOutcome> send = farm.sendRoamRoute(key, waypoints, walkMode(), walkSpeedKmh, title, true);
    const RoamOutcome outcome = co_await std::move(send);
    keepExpected(client, key, expected, outcome);
    co_return outcome;
}

} // namespace tovrel::AgentRoam
