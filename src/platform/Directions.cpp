/*
 * Asks an HTTP router for a street route and turns its JSON answer into points. A request without
 * an endpoint fails before anything is sent; otherwise the URL is built, the body fetched within a
 * size bound and then parsed on a worker. Each failure travels back as a Result error, and no
 * partial route is handed out.
 */
#include "platform/Directions.h"

#include "core/Json.h"
#include "platform/BoundedGet.h"
#include "platform/MapEndpoint.h"
#include "platform/OffThread.h"

#include <QLocale>

namespace tovrel {

namespace {

Error noRoute(const QString &why) {
    return Error(QStringLiteral("No street route: ") + why, QStringLiteral("Map"));
}

// The shortest text that reads back as the same double: a route asked for
// must start and end where the operator put the points.
QString exact(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Latitude comes first, the order parse() expects in the answer too: 52.5 and 13.25 give
// "52.5,13.25".
QString pair(GeoPoint p) {
    return exact(p.lat) + QLatin1Char(',') + exact(p.lon);
}

} // namespace

QString HttpDirections::transportWord(Transport transport) {
    return transport == Transport::automobile ? QStringLiteral("automobile") : QStringLiteral("walking");
}

QUrl HttpDirections::requestUrl(const QUrl &endpoint, GeoPoint from, GeoPoint to, Transport transport) {
    return MapEndpoint::withQuery(endpoint, QStringLiteral("from=") + pair(from) + QStringLiteral("&to=") + pair(to) +
                                                QStringLiteral("&transport=") + transportWord(transport));
}

Result<QList<GeoPoint>> HttpDirections::parse(const QByteArray &body) {
    Result<QJsonValue> value = json::parse(body);
    if (!value)
        return noRoute(value.message());
    json::Reader answer(*value, json::Keys::Exact, QStringLiteral("directions"));
    const QJsonArray routes = answer.array(QStringLiteral("routes"));
    // Checked before the emptiness test, so that an answer without a proper "routes" array is not
    // reported as a router that found nothing.
    if (!answer.ok())
        return noRoute(answer.error());
    if (routes.isEmpty())
        return noRoute(QStringLiteral("the router found none."));
    json::Reader first(routes.first(), json::Keys::Exact, QStringLiteral("route"));
    const QJsonArray points = first.array(QStringLiteral("points"));
    if (!first.ok())
        return noRoute(first.error());
    QList<GeoPoint> out;
    out.reserve(points.size());
    for (const QJsonValue &item : points) {
        const QJsonArray p = item.toArray();
        // toArray() turns a non-array into an empty array, and the size test comes before the
        // indexing, so p[0] and p[1] are read only when both exist. [52.5] and [52.5, "13"] are
        // both refused.
        if (!item.isArray() || p.size() != 2 || !p[0].isDouble() || !p[1].isDouble())
            return noRoute(QStringLiteral("a point is not a [lat, lon] pair."));
        const GeoPoint at{p[0].toDouble(), p[1].toDouble()};
        if (!at.isOnEarth())
            return noRoute(QStringLiteral("a point lies off the map."));
        out.append(at);
    }
    if (out.size() < 2)
        return noRoute(QStringLiteral("the route has fewer than two points."));
    return out;
}

HttpDirections::HttpDirections(std::optional<QUrl> endpoint, Transfers &transfers)
    : m_endpoint(std::move(endpoint)), m_transfers(transfers) {}

QCoro::Task<Result<QList<GeoPoint>>> HttpDirections::route(GeoPoint from, GeoPoint to, Transport transport) {
    if (!m_endpoint)
        co_return Error(QStringLiteral("No street routing is set up."), QStringLiteral("Map"));
    const QUrl url = requestUrl(*m_endpoint, from, to, transport);
    Result<QByteArray> body = co_await boundedGet(m_transfers, url, maxAnswerBytes);
    if (!body)
        co_return body.error();
    // A long street route is megabytes of points: read on a worker.
    const QByteArray answer = *body;
    // The lambda holds its own handle on the bytes, which QByteArray shares rather than copies,
    // and parse() is static, so the worker touches no member of this object.
    QCoro::Task<Result<QList<GeoPoint>>> reading = offthread::read(answer.size(), [answer] { return parse(answer); });
    co_return co_await std::move(reading);
}

} // namespace tovrel
