#include "roam/DeviceRoamPanelModel.h"

#include "core/Clock.h"
#include "design/Icons.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "farm/RoamSupersede.h"
#include "roam/RoamJoystickSender.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tovrel {

namespace {

// Texts are made outside the coroutines: g++ 12 cannot compile the lambda
// that QStringLiteral makes inside one.

QString coords(double lat, double lon) {
    return RoamFormat::coordinateText(lat, lon);
}

QString teleportedTo(const QString &place, double lat, double lon) {
    return QStringLiteral("✓ Teleported to ") + place + QStringLiteral(" (") + coords(lat, lon) + QLatin1Char(')');
}

QString teleportedToClick(const QString &clickText) {
    return QStringLiteral("✓ Teleported to ") + clickText;
}

QString teleportedToCoordinates(const QString &label) {
    return QStringLiteral("✓ Teleported to coordinates ") + label;
}

QString mapPinLabel(const QString &clickText) {
    return QStringLiteral("Map Pin (") + clickText + QLatin1Char(')');
}

QString noPlaceFound(const QString &query) {
    return QStringLiteral("No matching place found for '") + query + QLatin1Char('\'');
}

QString savedHome(const QString &label, GeoPoint at) {
    return QStringLiteral("✓ Saved home city: ") + label + QStringLiteral(" (") + coords(at.lat, at.lon) +
           QLatin1Char(')');
}

QString routeNote(RoamTravelMode mode, const QString &label, qsizetype points) {
    return QStringLiteral("✓ Active ") + RoamTravelModes::title(mode) + QStringLiteral(" route · ") + label +
           QStringLiteral(" (") + QString::number(points) + QStringLiteral(" pts)");
}

QString restoredNote() {
    return QStringLiteral("✓ Restored real hardware GPS");
}

QString actionWord(bool resume) {
    return resume ? QStringLiteral("resume") : QStringLiteral("pause");
}

QString reverseWord() {
    return QStringLiteral("reverse");
}

QString modeWord(RoamTravelMode mode) {
    switch (mode) {
    case RoamTravelMode::pin: return QStringLiteral("PINNED GPS");
    case RoamTravelMode::walk: return QStringLiteral("WALKING ROUTE");
    case RoamTravelMode::cycle: return QStringLiteral("CYCLING ROUTE");
    case RoamTravelMode::drive: return QStringLiteral("DRIVING ROUTE");
    case RoamTravelMode::draw: return QStringLiteral("DRAWN PATH");
    case RoamTravelMode::gpx: return QStringLiteral("GPX TRACK");
    }
    return {};
}

const QString dot = QStringLiteral(" · ");

} // namespace

DeviceRoamPanelModel::DeviceRoamPanelModel(QString deviceKey, FarmClient &farm, Ports ports, QObject *parent)
    : QObject(parent), m_deviceKey(std::move(deviceKey)), m_farm(farm), m_ports(std::move(ports)),
      m_selectedPreset(RoamPreset::catalog().first()) {
    if (!m_ports.sleeper)
        m_ports.sleeper = &Sleeper::system();
    if (!m_ports.joystick)
        m_ports.joystick = &RoamJoystickSender::of(farm);
    m_routeCoords = {{40.7233, -74.0030}, {40.7244, -74.0016}, {40.7256, -73.9998}, {40.7268, -73.9982}};
    connect(&farm, &FarmClient::devicesChanged, this, &DeviceRoamPanelModel::changed);
}

DeviceRoamPanelModel::~DeviceRoamPanelModel() = default;

void DeviceRoamPanelModel::notify() {
    Q_EMIT changed();
}

// ---- life ----

void DeviceRoamPanelModel::setDeviceKey(const QString &key) {
    if (key == m_deviceKey)
        return;
    m_deviceKey = key;
    // What was asked for the other phone belongs to it: no note or route
    // points of it land here. Its requests go on, a street route still
    // waiting for its directions too.
    m_phoneFence.cancel();
    notify();
    readStatus();
}

QCoro::Task<void> DeviceRoamPanelModel::appeared() {
    return readStatus();
}

void DeviceRoamPanelModel::disappeared() {
    m_readFence.cancel();
}

QCoro::Task<void> DeviceRoamPanelModel::readStatus() {
    const Fence::Ticket ticket = m_readFence.start();
    // Nothing comes back for a read that went stale at the farm client (a
    // pin or route sent or answered while it was out is newer than the place
    // it read): the panel keeps what it shows.
    const std::optional<RoamStatus> status = co_await m_farm.fetchRoamStatus(m_deviceKey);
    if (ticket.isLate() || !status)
        co_return;
    syncFromRoamStatus(*status);
}

void DeviceRoamPanelModel::syncFromRoamStatus(const RoamStatus &status) {
    // A position off the world is none: the panel neither starts nor looks there.
    if (status.lat && status.lon && GeoPoint{*status.lat, *status.lon}.isOnEarth()) {
        m_start = GeoPoint{*status.lat, *status.lon};
        moveCamera(m_start, placeSpan);
    }
    if (!status.label.isEmpty())
        m_customPlaceLabel = status.label;
    if (const std::optional<RoamTravelMode> mode = RoamTravelModes::fromRawValue(status.mode))
        m_selectedMode = *mode;
    if (status.speedKmh > 0)
        m_speedKmh = status.speedKmh;
    m_jitterEnabled = status.jitter;
    notify();
}

// ---- derived ----

std::optional<DeviceInfo> DeviceRoamPanelModel::currentDevice() const {
    for (const DeviceInfo &d : m_farm.devices()) {
        if (d.key == m_deviceKey)
            return d;
    }
    return std::nullopt;
}

std::optional<RoamStatus> DeviceRoamPanelModel::roam() const {
    for (const DeviceInfo &d : m_farm.devices()) {
        if (d.key == m_deviceKey)
            return d.roam;
    }
    return std::nullopt;
}

QString DeviceRoamPanelModel::activeLabel() const {
    if (m_customPlaceLabel && !m_customPlaceLabel->isEmpty())
        return *m_customPlaceLabel;
    if (const std::optional<RoamStatus> r = roam(); r && !r->label.isEmpty())
        return r->label;
    return m_selectedPreset.title;
}

QString DeviceRoamPanelModel::shownLabel() const {
    return RoamFormat::oneLine(activeLabel(), RoamFormat::placeCharacters);
}

bool DeviceRoamPanelModel::isLive() const {
    const std::optional<RoamStatus> r = roam();
    return r && r->active && r->mode != QLatin1String("off");
}

bool DeviceRoamPanelModel::isRouteRunning() const {
    const std::optional<RoamStatus> r = roam();
    return r && r->active && r->mode != QLatin1String("off") && r->mode != QLatin1String("pin");
}

GeoPoint DeviceRoamPanelModel::shownPosition() const {
    const std::optional<RoamStatus> r = roam();
    return GeoPoint{r && r->lat ? *r->lat : m_start.lat, r && r->lon ? *r->lon : m_start.lon};
}

QString DeviceRoamPanelModel::phoneName() const {
    const std::optional<DeviceInfo> d = currentDevice();
    return d ? PhoneName::shown(*d) : m_deviceKey;
}

DeviceRoamPanelModel::Tone DeviceRoamPanelModel::cardTone() const {
    if (!isLive())
        return Tone::ash;
    return roam()->paused ? Tone::amber : Tone::phosphor;
}

bool DeviceRoamPanelModel::cardPulses() const {
    return isLive() && !roam()->paused;
}

QString DeviceRoamPanelModel::cardTitle() const {
    if (!isLive())
        return QStringLiteral("REAL HARDWARE GPS · Select a location below or click the map to spoof");
    const GeoPoint at = shownPosition();
    return QStringLiteral("SPOOFING LIVE GPS · ") + shownLabel().toUpper() + QStringLiteral(" (") +
           coords(at.lat, at.lon) + QLatin1Char(')');
}

QString DeviceRoamPanelModel::cardSubtitle() const {
    if (!isLive())
        return QStringLiteral("Search any street/city worldwide, pick a preset, or click directly on the map.");
    const GeoPoint at = shownPosition();
    return QStringLiteral("Mode: ") + RoamTravelModes::title(m_selectedMode) + dot +
           RoamFormat::coordsCompass(at.lat, at.lon);
}

QString DeviceRoamPanelModel::resultsHeader() const {
    return QStringLiteral("SEARCH RESULTS (") + QString::number(m_results.size()) +
           QStringLiteral(") · CLICK TO TELEPORT OR WALK");
}

bool DeviceRoamPanelModel::isChipSelected(const RoamPreset &preset) const {
    return preset.id == m_selectedPreset.id && !m_customPlaceLabel.has_value();
}

QString DeviceRoamPanelModel::badgeText() const {
    if (!isLive())
        return QStringLiteral("REAL HARDWARE GPS");
    if (roam()->paused)
        return QStringLiteral("PAUSED · ") + modeWord(m_selectedMode);
    return modeWord(m_selectedMode);
}

DeviceRoamPanelModel::Tone DeviceRoamPanelModel::badgeTone() const {
    return cardTone();
}

bool DeviceRoamPanelModel::badgePulses() const {
    return cardPulses();
}

QString DeviceRoamPanelModel::badgePosition() const {
    const GeoPoint at = shownPosition();
    return RoamFormat::coordsCompass(at.lat, at.lon);
}

QString DeviceRoamPanelModel::badgeSpeed() const {
    const std::optional<RoamStatus> r = roam();
    return RoamFormat::speedText(r ? r->speedKmh : m_speedKmh);
}

QString DeviceRoamPanelModel::badgeHeading() const {
    const std::optional<RoamStatus> r = roam();
    return RoamFormat::headingText(r ? r->headingDeg : m_stickHeadingDeg);
}

std::optional<DeviceRoamPanelModel::ProgressBadge> DeviceRoamPanelModel::progressBadge() const {
    if (!isRouteRunning())
        return std::nullopt;
    const RoamStatus r = *roam();
    return ProgressBadge{RoamFormat::percentText(r.progress), QStringLiteral("Rem ") + RoamFormat::distanceText(r.remainingM),
                         QStringLiteral("ETA ") + RoamFormat::etaText(r.etaS)};
}

double DeviceRoamPanelModel::stickTopSpeed() const {
    return std::max(m_speedKmh, 6.0);
}

QString DeviceRoamPanelModel::stripHint() const {
    return m_selectedMode == RoamTravelMode::pin ? QStringLiteral("💡 Click map anywhere to teleport phone")
                                                 : QStringLiteral("💡 Click map to set route Destination B");
}

bool DeviceRoamPanelModel::showsSnapRoute() const {
    return m_selectedMode != RoamTravelMode::pin;
}

bool DeviceRoamPanelModel::showsAddWaypoint() const {
    return RoamTravelModes::isDrawn(m_selectedMode);
}

QString DeviceRoamPanelModel::addWaypointText() const {
    return QStringLiteral("Add Waypoint (") + QString::number(m_routeCoords.size()) + QLatin1Char(')');
}

QString DeviceRoamPanelModel::startLabel() const {
    if (m_selectedMode == RoamTravelMode::pin)
        return QStringLiteral("📍 Teleport Phone to This Location");
    return QStringLiteral("▶️ Start ") + RoamTravelModes::title(m_selectedMode) + QStringLiteral(" Route (A → B)");
}

QString DeviceRoamPanelModel::startIcon() const {
    return m_selectedMode == RoamTravelMode::pin ? QStringLiteral(SYM("mappin.circle.fill"))
                                                 : QStringLiteral(SYM("play.fill"));
}

bool DeviceRoamPanelModel::showsPauseAndReverse() const {
    return m_selectedMode != RoamTravelMode::pin;
}

bool DeviceRoamPanelModel::deckPaused() const {
    const std::optional<RoamStatus> r = roam();
    return r && r->paused;
}

QString DeviceRoamPanelModel::speedText() const {
    return QString::asprintf("%.1f km/h (%.1f mph)", m_speedKmh, m_speedKmh * 0.621371);
}

// ---- state writes ----

void DeviceRoamPanelModel::setNote(RoamNote note) {
    // A one-line note: a label or the farm's reason of many lines or
    // kilobytes must not push the map and the deck out of view.
    note.text = RoamFormat::oneLine(note.text, RoamFormat::reasonCharacters);
    m_statusNote = std::move(note);
    notify();
}

void DeviceRoamPanelModel::setNote(const RoamOutcome &outcome, const QString &done) {
    setNote(outcome.ok ? RoamNote{done, false} : RoamNote{outcome.failure, true});
}

void DeviceRoamPanelModel::setResults(QList<RoamSearchResult> results) {
    m_results = std::move(results);
    notify();
}

void DeviceRoamPanelModel::moveCamera(GeoPoint centre, double span) {
    m_camera = MapRegion{centre, span, span};
    Q_EMIT cameraMoved(m_camera);
}

void DeviceRoamPanelModel::setCameraFromMap(const MapRegion &region) {
    m_camera = region;
}

// ---- search ----

void DeviceRoamPanelModel::setRoamQuery(const QString &text) {
    m_roamQuery = text;
    const Fence::Ticket ticket = m_searchFence.start(); // cancels a search still waiting
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        setResults({});
        return;
    }
    setResults(RoamFormat::filterCatalogResults(trimmed, RoamPreset::searchCatalog()));
    debouncedSearch(trimmed, ticket);
}

QCoro::Task<void> DeviceRoamPanelModel::debouncedSearch(QString query, Fence::Ticket ticket) {
    co_await m_ports.sleeper->sleep(searchDelay, this);
    if (ticket.isLate())
        co_return;
    co_await updateLiveSearch(query, ticket);
}

void DeviceRoamPanelModel::clearSearch() {
    // A change of the query like any other: a map search still waiting is dropped.
    setRoamQuery(QString());
}

void DeviceRoamPanelModel::dismissResults() {
    setResults({});
}

RoamSearchResult DeviceRoamPanelModel::hitFromPlace(const Place &place, const QString &query) {
    const QString title = place.name.value_or(query);
    const QString where = coords(place.at.lat, place.at.lon);
    QStringList parts;
    for (const std::optional<QString> &part : {place.thoroughfare, place.locality, place.administrativeArea}) {
        if (part)
            parts.append(*part);
    }
    const QString subtitle = parts.isEmpty() ? where : parts.join(QStringLiteral(", ")) + dot + where;
    return RoamSearchResult{title + QLatin1Char('-') + where, title, subtitle, place.at.lat, place.at.lon};
}

QCoro::Task<void> DeviceRoamPanelModel::updateLiveSearch(QString query, std::optional<Fence::Ticket> ticket) {
    // Without a ticket of its own, the search belongs to the query as it stands now.
    const Fence::Ticket own = ticket.value_or(m_searchFence.current());
    const QList<RoamSearchResult> hits = co_await mergedHits(query, m_ports.places);
    // A newer query owns the list now.
    if (own.isLate())
        co_return;
    setResults(hits);
}

QCoro::Task<QList<RoamSearchResult>> DeviceRoamPanelModel::mergedHits(QString query, std::shared_ptr<PlaceSearch> places) {
    QList<RoamSearchResult> merged = RoamFormat::filterCatalogResults(query, RoamPreset::searchCatalog());
    if (places) {
        const Result<QList<Place>> found = co_await places->search(query);
        if (found) {
            const QList<Place> items = *found;
            for (qsizetype i = 0; i < items.size() && i < maxResults; ++i) {
                const RoamSearchResult hit = hitFromPlace(items[i], query);
                const bool taken = std::any_of(merged.begin(), merged.end(),
                                               [&hit](const RoamSearchResult &r) { return r.title == hit.title; });
                if (!taken)
                    merged.append(hit);
            }
        }
    }
    merged = merged.mid(0, maxResults);
    co_return merged;
}

QCoro::Task<void> DeviceRoamPanelModel::performCoordinateOrPlaceLookup() {
    const Fence::Ticket phone = m_phoneFence.current();
    const QString trimmed = m_roamQuery.trimmed();
    if (trimmed.isEmpty())
        co_return;
    if (const std::optional<Coordinate> pair = RoamFormat::parseCoordinatePair(trimmed)) {
        const QString label = coords(pair->lat, pair->lon);
        m_customPlaceLabel = label;
        m_start = GeoPoint{pair->lat, pair->lon};
        m_target = GeoPoint{pair->lat + targetOffsetLat, pair->lon + targetOffsetLon};
        m_results.clear();
        moveCamera(m_start, placeSpan);
        notify();
        const RoamOutcome outcome = co_await sendPin(pair->lat, pair->lon, label);
        if (phone.isLate())
            co_return;
        setNote(outcome, teleportedToCoordinates(label));
        co_return;
    }
    // The lookup is the query's: typing on while the map search is out makes
    // its answer stale. Otherwise, once asked, the teleport goes whatever
    // becomes of the panel, unless a newer action on the phone overtakes it.
    const Fence::Ticket query = m_searchFence.current();
    const QString key = m_deviceKey;
    const Fence::Ticket newest = RoamSupersede::of(m_farm).start(key);
    QPointer<FarmClient> farm(&m_farm);
    QPointer<DeviceRoamPanelModel> self(this);
    const bool jitter = m_jitterEnabled;
    const QString gcj02 = m_gcj02Mode;
    const QList<RoamSearchResult> hits = co_await mergedHits(trimmed, m_ports.places);
    if (newest.isLate() || !farm || (self && query.isLate()))
        co_return;
    if (phone.isLate()) {
        // The panel is gone or shows another phone: only the request is its to send.
        if (!hits.isEmpty()) {
            const RoamSearchResult first = hits.first();
            co_await farm->sendRoamPin(key, first.lat, first.lon, first.title, jitter, gcj02);
        }
        co_return;
    }
    setResults(hits);
    if (!hits.isEmpty()) {
        const RoamSearchResult first = hits.first();
        co_await selectSearchResultPin(first);
        co_return;
    }
    // Nothing was found, so nothing moved: drawn as a failure, not a success.
    setNote(RoamNote{noPlaceFound(trimmed), true});
}

QCoro::Task<void> DeviceRoamPanelModel::selectSearchResultPin(RoamSearchResult hit) {
    const Fence::Ticket phone = m_phoneFence.current();
    m_selectedMode = RoamTravelMode::pin;
    m_customPlaceLabel = hit.title;
    m_start = GeoPoint{hit.lat, hit.lon};
    m_target = GeoPoint{hit.lat + targetOffsetLat, hit.lon + targetOffsetLon};
    m_results.clear();
    moveCamera(m_start, placeSpan);
    notify();
    const RoamOutcome outcome = co_await sendPin(hit.lat, hit.lon, hit.title);
    if (phone.isLate())
        co_return;
    setNote(outcome, teleportedTo(hit.title, hit.lat, hit.lon));
}

QCoro::Task<void> DeviceRoamPanelModel::selectSearchResultWalk(RoamSearchResult hit) {
    m_selectedMode = RoamTravelMode::walk;
    m_speedKmh = *RoamTravelModes::defaultSpeedKmh(RoamTravelMode::walk);
    m_customPlaceLabel = hit.title;
    m_target = GeoPoint{hit.lat, hit.lon};
    m_results.clear();
    moveCamera(GeoPoint{(m_start.lat + hit.lat) / 2, (m_start.lon + hit.lon) / 2}, walkSpan);
    notify();
    const std::optional<QString> label = hit.title;
    co_await computeStreetRouteAndDispatch(label);
}

QCoro::Task<void> DeviceRoamPanelModel::selectPreset(RoamPreset preset) {
    const Fence::Ticket phone = m_phoneFence.current();
    m_selectedPreset = preset;
    m_customPlaceLabel = preset.title;
    m_start = GeoPoint{preset.lat, preset.lon};
    m_target = GeoPoint{preset.destLat, preset.destLon};
    moveCamera(m_start, placeSpan);
    notify();
    if (m_selectedMode != RoamTravelMode::pin) {
        const std::optional<QString> label = preset.title;
        co_await computeStreetRouteAndDispatch(label);
        co_return;
    }
    const RoamOutcome outcome = co_await sendPin(preset.lat, preset.lon, preset.title);
    if (phone.isLate())
        co_return;
    setNote(outcome, teleportedTo(preset.title, preset.lat, preset.lon));
}

GeoPoint DeviceRoamPanelModel::homePosition() const {
    // The farm is never asked to make a place off the world a home.
    const GeoPoint at = shownPosition();
    return at.isOnEarth() ? at : m_start;
}

QCoro::Task<void> DeviceRoamPanelModel::pinHome() {
    const Fence::Ticket phone = m_phoneFence.current();
    const QString label = activeLabel();
    const GeoPoint at = homePosition();
    const RoamOutcome outcome = co_await m_farm.sendRoamHome(m_deviceKey, label, at.lat, at.lon);
    if (phone.isLate())
        co_return;
    // Named as it was saved: a status read meanwhile may have moved the panel on.
    setNote(outcome, savedHome(label, at));
}

// ---- routes ----

QList<DeviceRoamPanelModel::Coordinate> DeviceRoamPanelModel::fallbackCurve(GeoPoint a, GeoPoint b) {
    const double dLat = b.lat - a.lat, dLon = b.lon - a.lon;
    return {{a.lat, a.lon},
            {a.lat + dLat * 0.33, a.lon + dLon * 0.28},
            {a.lat + dLat * 0.68, a.lon + dLon * 0.72},
            {b.lat, b.lon}};
}

QCoro::Task<void> DeviceRoamPanelModel::computeStreetRouteAndDispatch(std::optional<QString> customLabel) {
    // The points and the note land only while the panel shows this phone.
    const Fence::Ticket phone = m_phoneFence.current();
    // Once started, the route goes out whatever becomes of the panel: only a
    // newer request that moves or stops the phone, from any view or for the
    // whole fleet, means the operator no longer wants it where this one ends.
    const QString key = m_deviceKey;
    const Fence::Ticket newest = RoamSupersede::of(m_farm).start(key);
    QPointer<FarmClient> farm(&m_farm);
    const QString label = customLabel.value_or(activeLabel());
    m_customPlaceLabel = label;
    notify();
    // The route goes out as the operator set it when he asked for it: what
    // he changes while the directions are out belongs to the next one.
    const GeoPoint a = m_start, b = m_target;
    const RoamTravelMode mode = m_selectedMode;
    const double speed = m_speedKmh;
    const bool jitter = m_jitterEnabled;
    const Transport transport = mode == RoamTravelMode::drive ? Transport::automobile : Transport::walking;

    QList<Coordinate> points;
    std::shared_ptr<Directions> directions = m_ports.directions;
    if (directions) {
        const Result<QList<GeoPoint>> route = co_await directions->route(a, b, transport);
        if (route) {
            for (const GeoPoint &p : *route)
                points.append(Coordinate{p.lat, p.lon});
        }
    }
    // From here on the panel may be gone: only what was taken above is read.
    if (newest.isLate() || !farm)
        co_return;
    if (points.size() < 2)
        points = fallbackCurve(a, b);
    if (phone.isCurrent()) {
        m_routeCoords = points;
        notify();
    }
    const QString modeRaw = RoamTravelModes::rawValue(mode);
    const RoamOutcome outcome = co_await farm->sendRoamRoute(key, points, modeRaw, speed, label, jitter);
    if (phone.isLate())
        co_return;
    setNote(outcome, routeNote(mode, label, points.size()));
}

DeviceRoamPanelModel::Coordinate DeviceRoamPanelModel::nextLoopWaypoint(const QList<Coordinate> &route,
                                                                       GeoPoint target) {
    const Coordinate base = route.isEmpty() ? Coordinate{target.lat, target.lon} : route.last();
    const double n = double(route.size());
    return Coordinate{base.lat + loopStep * std::cos(loopTurn * n), base.lon + loopStep * std::sin(loopTurn * n)};
}

void DeviceRoamPanelModel::appendLoopWaypoint() {
    const Coordinate next = nextLoopWaypoint(m_routeCoords, m_target);
    m_routeCoords.append(next);
    m_target = GeoPoint{next.lat, next.lon};
    notify();
}

QCoro::Task<void> DeviceRoamPanelModel::handleMapClick(GeoPoint at) {
    const Fence::Ticket phone = m_phoneFence.current();
    const QString clickText = coords(at.lat, at.lon);
    if (RoamTravelModes::isRoute(m_selectedMode)) {
        if (RoamTravelModes::isDrawn(m_selectedMode))
            m_routeCoords.append(Coordinate{at.lat, at.lon});
        m_target = at;
        notify();
        const std::optional<QString> label = activeLabel();
        co_await computeStreetRouteAndDispatch(label);
        co_return;
    }
    const QString label = mapPinLabel(clickText);
    m_start = at;
    m_target = GeoPoint{at.lat + targetOffsetLat, at.lon + targetOffsetLon};
    m_customPlaceLabel = label;
    notify();
    const RoamOutcome outcome = co_await sendPin(at.lat, at.lon, label);
    if (phone.isLate())
        co_return;
    setNote(outcome, teleportedToClick(clickText));
}

// ---- deck ----

QCoro::Task<RoamOutcome> DeviceRoamPanelModel::sendPin(double lat, double lon, QString label) {
    return m_farm.sendRoamPin(m_deviceKey, lat, lon, std::move(label), m_jitterEnabled, m_gcj02Mode);
}

QCoro::Task<void> DeviceRoamPanelModel::teleportToStart() {
    const Fence::Ticket phone = m_phoneFence.current();
    const QString label = activeLabel();
    const GeoPoint at = m_start;
    const RoamOutcome outcome = co_await sendPin(at.lat, at.lon, label);
    if (phone.isLate())
        co_return;
    setNote(outcome, teleportedTo(label, at.lat, at.lon));
}

QCoro::Task<void> DeviceRoamPanelModel::dispatch(RoamTravelMode mode) {
    if (mode == RoamTravelMode::pin)
        co_await teleportToStart();
    else
        co_await computeStreetRouteAndDispatch();
}

QCoro::Task<void> DeviceRoamPanelModel::chooseMode(RoamTravelMode mode) {
    m_selectedMode = mode;
    if (const std::optional<double> speed = RoamTravelModes::defaultSpeedKmh(mode))
        m_speedKmh = *speed;
    notify();
    co_await dispatch(mode);
}

QCoro::Task<void> DeviceRoamPanelModel::start() {
    return dispatch(m_selectedMode);
}

void DeviceRoamPanelModel::setSpeedKmh(double kmh) {
    if (!std::isfinite(kmh) || kmh == m_speedKmh)
        return;
    m_speedKmh = std::clamp(kmh, minSpeedKmh, maxSpeedKmh);
    notify();
}

void DeviceRoamPanelModel::toggleJitter() {
    m_jitterEnabled = !m_jitterEnabled;
    notify();
}

QCoro::Task<void> DeviceRoamPanelModel::toggleHomeLock() {
    const Fence::Ticket phone = m_phoneFence.current();
    m_homeLockEnabled = !m_homeLockEnabled;
    notify();
    if (!m_homeLockEnabled)
        co_return;
    const QString label = activeLabel();
    const GeoPoint at = homePosition();
    const RoamOutcome outcome = co_await m_farm.sendRoamHome(m_deviceKey, label, at.lat, at.lon);
    // Quiet when it took; a failure must not pass unseen, on this phone's panel.
    if (!phone.isLate() && !outcome.ok)
        setNote(RoamNote{outcome.failure, true});
}

QCoro::Task<void> DeviceRoamPanelModel::pauseOrResume() {
    const Fence::Ticket phone = m_phoneFence.current();
    const QString action = actionWord(deckPaused());
    const RoamOutcome outcome = co_await m_farm.roamControl(m_deviceKey, action);
    if (!phone.isLate() && !outcome.ok)
        setNote(RoamNote{outcome.failure, true});
}

QCoro::Task<void> DeviceRoamPanelModel::reverse() {
    const Fence::Ticket phone = m_phoneFence.current();
    // The ends swap at once, whatever the farm says, so the next start runs
    // the other way; a point the operator adds while it answers stays his.
    if (m_routeCoords.size() >= 2)
        std::reverse(m_routeCoords.begin(), m_routeCoords.end());
    std::swap(m_start, m_target);
    notify();
    const QString action = reverseWord();
    const RoamOutcome outcome = co_await m_farm.roamControl(m_deviceKey, action);
    if (!phone.isLate() && !outcome.ok)
        setNote(RoamNote{outcome.failure, true});
}

QCoro::Task<void> DeviceRoamPanelModel::restore() {
    const Fence::Ticket phone = m_phoneFence.current();
    const RoamOutcome outcome = co_await m_farm.roamRestore(m_deviceKey);
    if (phone.isLate())
        co_return;
    if (outcome.ok)
        m_customPlaceLabel.reset();
    setNote(outcome, restoredNote());
}

// ---- stick ----

void DeviceRoamPanelModel::stickMoved(double headingDeg, double speedKmh) {
    m_stickHeadingDeg = headingDeg;
    m_stickSpeedKmh = speedKmh;
    notify();
    m_ports.joystick->send(m_deviceKey, headingDeg, speedKmh);
}

void DeviceRoamPanelModel::stickReleased() {
    m_stickSpeedKmh = 0;
    notify();
}

} // namespace tovrel
