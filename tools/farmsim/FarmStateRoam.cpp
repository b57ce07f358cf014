// Roam (simulated GPS) and control leases.
#include "FarmState.h"

#include <cmath>

namespace farmsim {

namespace {
const LatLon kDefaultHome{40.7233, -74.003};
const QString kDefaultHomeLabel = QStringLiteral("SoHo · NYC");

// Reads a required number. A missing key gives an undefined value, which fails the isDouble test
// just like a string or null would. On failure only error is written and out keeps its old value,
// so a caller must stop on false.
bool number(const QJsonObject &o, const char *key, double *out, QString *error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        *error = QStringLiteral("\"%1\" must be a number.").arg(QLatin1String(key));
        return false;
    }
    *out = v.toDouble();
    return true;
}

// Both ends are included, so a pole and the 180 degree meridian are accepted. Longitudes are not
// wrapped: 181 is refused, not turned into -179.
bool validPosition(double lat, double lon) { return lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180; }
} // namespace

// Draws from m_rng when the phone jitters, which is why it is not const and why two calls in a row
// can report different positions for a phone that has not moved.
QJsonObject FarmState::roamJson(const SimPhone &p) {
    const SimRoam &r = p.roam;
    QJsonObject o{{QStringLiteral("mode"), r.mode},
                  {QStringLiteral("active"), r.active},
                  {QStringLiteral("paused"), r.paused},
                  {QStringLiteral("label"), r.label},
                  {QStringLiteral("speed_kmh"), r.speedKmh},
                  {QStringLiteral("heading_deg"), r.headingDeg},
                  {QStringLiteral("jitter"), r.jitter},
                  {QStringLiteral("gcj02"), r.gcj02},
                  {QStringLiteral("progress"), r.progress},
                  {QStringLiteral("remaining_m"), r.remainingM},
                  {QStringLiteral("eta_s"), r.etaS}};
    // A phone without a simulated position gets neither key, so a reader of this reply has to
    // allow for "lat" and "lon" being absent.
    if (r.lat && r.lon) {
        LatLon at{*r.lat, *r.lon};
        // The wander is applied to the local copy only. Writing it back to r would make the errors
        // add up, and the phone would drift away from its pin or route.
        if (r.jitter && r.active) {
            // The phone's reported fix wanders by up to 1.2 m, as a real one does.
            at = RouteMotion::offset(at, m_rng.bounded(360.0), m_rng.bounded(1.2));
        }
        o.insert(QStringLiteral("lat"), at.lat);
        o.insert(QStringLiteral("lon"), at.lon);
    }
    return o;
}

void FarmState::pin(SimPhone &p, double lat, double lon, const QString &label, bool jitter, const QString &gcj02) {
    // The route has to go first: while one is set, advanceRoam writes the route's position over
    // roam on each tick and the pin would not hold.
    p.route.reset();
    // Starting from a fresh SimRoam drops the pause, speed, heading and remaining distance of
    // whatever the phone was doing before.
    p.roam = SimRoam{};
    p.roam.mode = QStringLiteral("pin");
    p.roam.active = true;
    p.roam.lat = lat;
    p.roam.lon = lon;
    p.roam.label = label;
    p.roam.jitter = jitter;
    p.roam.gcj02 = gcj02;
    p.roam.progress = 1.0;
    log(QStringLiteral("roam"), p.key, QStringLiteral("roam_pin"), {{QStringLiteral("lat"), lat}, {QStringLiteral("lon"), lon}});
}

void FarmState::startRoute(SimPhone &p, const QList<LatLon> &points, const QString &mode, double speedKmh,
                           const QString &label, bool jitter) {
    // Replaces any route already under way. The caller has checked that there are at least two
    // points, that each is on the map and that the speed is above zero.
    p.route.emplace(points, speedKmh);
    p.roam = SimRoam{};
    p.roam.mode = mode;
    p.roam.active = true;
    p.roam.label = label;
    p.roam.speedKmh = speedKmh;
    p.roam.jitter = jitter;
    // roam has just been cleared and has no position yet. A step of zero seconds copies the
    // route's start, heading and distances into it, so the reply built next is complete. This
    // works only because p is an element of m_phones, which advanceRoam walks; the other phones
    // gain no distance from it.
    advanceRoam(0);
    log(QStringLiteral("roam"), p.key, QStringLiteral("roam_route"),
        {{QStringLiteral("mode"), mode}, {QStringLiteral("metres"), p.route->totalM()}});
}

// Ends the simulated location but leaves home and homeLabel alone, so snapHome can still bring the
// phone back there.
void FarmState::restore(SimPhone &p) {
    p.route.reset();
    p.roam = SimRoam{};
    log(QStringLiteral("roam"), p.key, QStringLiteral("roam_restore"));
}

// Moves the phones on by the given time. A set route decides the position whatever the mode says;
// without one, only a joystick walk moves and a pin is left as it is.
void FarmState::advanceRoam(double seconds) {
    for (SimPhone &p : m_phones) {
        SimRoam &r = p.roam;
        if (p.route) {
            // The control request only flips roam.paused; the route learns of it here, so this
            // must come before advance or a paused phone would take one more step.
            p.route->setPaused(r.paused);
            p.route->advance(seconds);
            const LatLon at = p.route->position();
            r.lat = at.lat;
            r.lon = at.lon;
            r.headingDeg = p.route->headingDeg();
            r.progress = p.route->progress();
            r.remainingM = p.route->remainingM();
            r.etaS = p.route->etaS();
        } else if (r.mode == QLatin1String("joystick") && r.active && !r.paused && r.speedKmh > 0.05 && r.lat && r.lon) {
            // Dividing by 3.6 turns km/h into metres per second: 36 km/h over 2 seconds is 10 * 2
            // = 20 metres along the heading.
            const LatLon at = RouteMotion::offset({*r.lat, *r.lon}, r.headingDeg, r.speedKmh / 3.6 * seconds);
            r.lat = at.lat;
            r.lon = at.lon;
        }
    }
}

// Handles one roam verb for one phone. Each branch checks its whole input before it changes the
// phone, so a refused request leaves the phone as it was, and a successful one answers with the
// new state from roamJson.
SimReply FarmState::roamRequest(SimPhone &p, const QString &verb, const QJsonObject &body) {
    QString error;
    // Captures error by reference, so it reports the text that the failing reader has just stored.
    auto bad = [&] { return SimReply::error(400, error); };
    // An absent key takes the fallback, but an explicit null is not undefined and is refused like
    // any other wrong type. optText follows the same rule.
    auto optBool = [&](const char *key, bool fallback, bool *out) {
        const QJsonValue v = body.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isBool()) {
            error = QStringLiteral("\"%1\" must be true or false.").arg(QLatin1String(key));
            return false;
        }
        *out = v.toBool(fallback);
        return true;
    };
    auto optText = [&](const char *key, const QString &fallback, QString *out) {
        const QJsonValue v = body.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isString()) {
            error = QStringLiteral("\"%1\" must be a string.").arg(QLatin1String(key));
            return false;
        }
        *out = v.toString(fallback);
        return true;
    };

    if (verb == QLatin1String("pin") || verb == QLatin1String("home")) {
        double lat = 0, lon = 0;
        QString label, gcj02;
        bool jitter = true, autoPin = true;
        // The chain stops at the first reader that fails, so error names the earliest bad field. A
        // plain pin stands still unless jitter is asked for.
        if (!number(body, "lat", &lat, &error) || !number(body, "lon", &lon, &error)
            || !optText("label", QString(), &label) || !optBool("jitter", verb == QLatin1String("home"), &jitter)
            || !optText("gcj02", QStringLiteral("auto"), &gcj02) || !optBool("auto_pin", true, &autoPin))
            return bad();
        if (!validPosition(lat, lon))
            return SimReply::error(400, QStringLiteral("The position is outside the map."));
        if (verb == QLatin1String("home")) {
            p.home = LatLon{lat, lon};
            p.homeLabel = label;
            // With auto_pin false only the stored home changes, and the phone carries on with its
            // current pin, route or walk.
            if (autoPin)
                pin(p, lat, lon, label, true, QStringLiteral("auto"));
        } else {
            pin(p, lat, lon, label, jitter, gcj02);
        }
        return SimReply::json(roamJson(p));
    }
    if (verb == QLatin1String("route")) {
        const QJsonValue wp = body.value(QLatin1String("waypoints"));
        if (!wp.isArray())
            return SimReply::error(400, QStringLiteral("\"waypoints\" must be a list of [lat, lon] pairs."));
        QList<LatLon> points;
        for (const QJsonValue &v : wp.toArray()) {
            const QJsonArray pair = v.toArray();
            // The size test must come before the indexing. toArray gives an empty array for
            // anything that is not a list, so such an entry fails here too.
            if (!v.isArray() || pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble()
                || !validPosition(pair[0].toDouble(), pair[1].toDouble()))
                return SimReply::error(400, QStringLiteral("Each waypoint is a [lat, lon] pair on the map."));
            points.append({pair[0].toDouble(), pair[1].toDouble()});
        }
        if (points.size() < 2)
            return SimReply::error(400, QStringLiteral("A route needs at least two waypoints."));
        double speed = 0;
        QString mode, label;
        bool jitter = true;
        if (!number(body, "speed_kmh", &speed, &error) || !optText("mode", QStringLiteral("walk"), &mode)
            || !optText("label", QString(), &label) || !optBool("jitter", true, &jitter))
            return bad();
        // A route refuses zero, while the joystick accepts it as the way to stop.
        if (speed <= 0 || speed > 400)
            return SimReply::error(400, QStringLiteral("\"speed_kmh\" must be above 0 and at most 400."));
        startRoute(p, points, mode, speed, label, jitter);
        return SimReply::json(roamJson(p));
    }
    if (verb == QLatin1String("control")) {
        const QString action = body.value(QLatin1String("action")).toString();
        // Checked before the action is looked at, so an idle phone answers 409 even when the
        // action is unknown.
        if (!p.roam.active)
            return SimReply::error(409, p.name + QStringLiteral(" is not roaming."));
        if (action == QLatin1String("pause"))
            p.roam.paused = true;
        else if (action == QLatin1String("resume"))
            p.roam.paused = false;
        else if (action == QLatin1String("reverse")) {
            if (p.route) {
                p.route->reverse();
                // Refreshes heading, progress and remaining distance at once, so the reply already
                // shows the reversed route instead of waiting for the next tick.
                advanceRoam(0);
            } else {
                // Without a route only the heading turns: 270 + 180 = 450, which fmod brings back
                // to 90.
                p.roam.headingDeg = std::fmod(p.roam.headingDeg + 180.0, 360.0);
            }
        } else
            return SimReply::error(400, QStringLiteral("\"action\" is pause, resume or reverse."));
        return SimReply::json(roamJson(p));
    }
    if (verb == QLatin1String("joystick")) {
        double heading = 0, speed = 0;
        if (!number(body, "heading_deg", &heading, &error) || !number(body, "speed_kmh", &speed, &error))
            return bad();
        if (speed < 0 || speed > 400)
            return SimReply::error(400, QStringLiteral("\"speed_kmh\" must be from 0 to 400."));
        p.route.reset();
        // Taken as a copy before roam may be cleared below. The walk goes on from the present
        // position, or starts from home, or from the default home if none is set.
        const LatLon at = p.roam.lat && p.roam.lon ? LatLon{*p.roam.lat, *p.roam.lon} : p.home.value_or(kDefaultHome);
        // A phone that is already roaming keeps its label, jitter and gcj02 setting when the
        // joystick takes over; only an idle one gets these defaults.
        if (!p.roam.active) {
            p.roam = SimRoam{};
            p.roam.label = QStringLiteral("Manual Vector");
            p.roam.jitter = true;
        }
        p.roam.active = true;
        p.roam.paused = false;
        p.roam.lat = at.lat;
        p.roam.lon = at.lon;
        // A stopped joystick becomes a pin at the spot it reached. savedState looks at this mode,
        // so that spot is then saved, while a moving walk is not.
        p.roam.mode = speed > 0.05 ? QStringLiteral("joystick") : QStringLiteral("pin");
        p.roam.speedKmh = speed;
        // Brings any finite heading into 0 up to 360. fmod keeps the sign, so -90 stays -90, then
        // +360 gives 270; 725 becomes 5, then 365, then 5 again.
        p.roam.headingDeg = std::fmod(std::fmod(heading, 360.0) + 360.0, 360.0);
        p.roam.progress = 0;
        p.roam.remainingM = 0;
        p.roam.etaS = 0;
        return SimReply::json(roamJson(p));
    }
    if (verb == QLatin1String("restore")) {
        restore(p);
        return SimReply::json(roamJson(p));
    }
    return SimReply::error(404, QStringLiteral("Unknown roam request ") + verb + QLatin1Char('.'));
}

SimReply FarmState::scatter(const QJsonObject &body) {
    double lat = 0, lon = 0, radius = 0;
    QString error;
    if (!number(body, "lat", &lat, &error) || !number(body, "lon", &lon, &error) || !number(body, "radius_m", &radius, &error))
        return SimReply::error(400, error);
    if (!validPosition(lat, lon) || radius < 0 || radius > 100000)
        return SimReply::error(400, QStringLiteral("The centre must be on the map and the radius at most 100 km."));
    const QString label = body.value(QLatin1String("label")).toString();
    for (SimPhone &p : m_phones) {
        // The square root spreads phones evenly over the disc; a plain random radius would crowd
        // them at the centre. With a 1000 m radius, a draw of 0.25 gives 500 m, and the circle of
        // that radius holds just a quarter of the area.
        const LatLon at = RouteMotion::offset({lat, lon}, m_rng.bounded(360.0), radius * std::sqrt(m_rng.generateDouble()));
        pin(p, at.lat, at.lon, label, true, QStringLiteral("auto"));
    }
    return SimReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                      {QStringLiteral("status"), QStringLiteral("scattered ") + QString::number(m_phones.size())}});
}

SimReply FarmState::snapHome() {
    for (SimPhone &p : m_phones) {
        const LatLon home = p.home.value_or(kDefaultHome);
        // The label follows the position: a phone with its own home uses its own label, even an
        // empty one, and the default label goes only with the default home.
        pin(p, home.lat, home.lon, p.home ? p.homeLabel : kDefaultHomeLabel, true, QStringLiteral("auto"));
    }
    return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("status"), QStringLiteral("home")}});
}

// An empty verb claims the lease; the other verbs must name the lease by its id. The epoch handed
// out with the grant has to come back in each heartbeat.
SimReply FarmState::leaseRequest(SimPhone &p, const QString &verb, const QJsonObject &body) {
    if (verb.isEmpty()) {
        const auto grant = m_leases.claim(p.key);
        if (!grant)
            return SimReply::error(409, p.name + QStringLiteral(" is under someone else's control."));
        log(QStringLiteral("supervisor"), p.key, QStringLiteral("lease_granted"), {{QStringLiteral("epoch"), grant->epoch}});
        return SimReply::json(QJsonObject{{QStringLiteral("lease_id"), grant->leaseId},
                                          {QStringLiteral("epoch"), grant->epoch},
                                          {QStringLiteral("ttl"), grant->ttlS}});
    }
    const QJsonValue id = body.value(QLatin1String("lease_id"));
    if (!id.isString())
        return SimReply::error(400, QStringLiteral("\"lease_id\" must be a string."));
    if (verb == QLatin1String("heartbeat")) {
        const std::optional<qint64> epoch = wholeNumber(body.value(QLatin1String("epoch")));
        if (!epoch)
            return SimReply::error(400, QStringLiteral("\"epoch\" must be a whole number."));
        // 410 tells the holder that this lease is over and has to be claimed again, unlike the 400
        // replies, which mean a malformed request.
        if (!m_leases.heartbeat(p.key, id.toString(), *epoch))
            return SimReply::error(410, QStringLiteral("The lease on ") + p.name + QStringLiteral(" has ended."));
        return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("ttl"), m_leases.ttlS()}});
    }
    if (verb == QLatin1String("release")) {
        // Releasing a lease that is not held is no error: the reply says ok false, and nothing is
        // logged.
        const bool released = m_leases.release(p.key, id.toString());
        if (released)
            log(QStringLiteral("supervisor"), p.key, QStringLiteral("lease_released"));
        return SimReply::json(QJsonObject{{QStringLiteral("ok"), released}});
    }
    return SimReply::error(404, QStringLiteral("Unknown lease request ") + verb + QLatin1Char('.'));
}

} // namespace farmsim
