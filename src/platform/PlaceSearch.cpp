/*
 * Turns a free-text query into one web request and the JSON answer into a list of places. search()
 * builds the URL, awaits the size-limited fetch and hands the body to parse(), which works on its
 * argument alone. Failures travel back as an Error inside the Result.
 */
#include "platform/PlaceSearch.h"

#include "core/Json.h"
#include "platform/BoundedGet.h"
#include "platform/MapEndpoint.h"

namespace tovrel {

namespace {

Error unreadable(const QString &why) {
    return Error(QStringLiteral("The place search's answer could not be read: ") + why, QStringLiteral("Map"));
}

} // namespace

// Percent-encoding yields plain ASCII, so fromLatin1 loses nothing: "é" has already become
// "%C3%A9".
QUrl HttpPlaceSearch::requestUrl(const QUrl &endpoint, const QString &query) {
    return MapEndpoint::withQuery(endpoint, QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(query)));
}

Result<QList<Place>> HttpPlaceSearch::parse(const QByteArray &body) {
    Result<QJsonValue> value = json::parse(body);
    if (!value)
        return unreadable(value.message());
    json::Reader answer(*value, json::Keys::Exact, QStringLiteral("place search"));
    const QJsonArray items = answer.array(QStringLiteral("places"));
    if (!answer.ok())
        return unreadable(answer.error());
    QList<Place> places;
    for (const QJsonValue &item : items) {
        json::Reader r(item, json::Keys::Exact, QStringLiteral("place"));
        Place place;
        place.name = r.optString(QStringLiteral("name"));
        const std::optional<double> lat = r.optNumber(QStringLiteral("lat"));
        const std::optional<double> lon = r.optNumber(QStringLiteral("lon"));
        place.thoroughfare = r.optString(QStringLiteral("thoroughfare"));
        place.locality = r.optString(QStringLiteral("locality"));
        place.administrativeArea = r.optString(QStringLiteral("administrativeArea"));
        // Checked before the missing-coordinate test below, so a latitude of the wrong type fails
        // the whole answer instead of passing for an absent one.
        if (!r.ok())
            return unreadable(r.error());
        // An absent coordinate drops this place alone; the rest of the list is still read.
        if (!lat || !lon)
            continue;
        place.at = GeoPoint{*lat, *lon};
        if (!place.at.isOnEarth())
            continue;
        places.append(place);
    }
    return places;
}

HttpPlaceSearch::HttpPlaceSearch(std::optional<QUrl> endpoint, Transfers &transfers)
    : m_endpoint(std::move(endpoint)), m_transfers(transfers) {}

QCoro::Task<Result<QList<Place>>> HttpPlaceSearch::search(QString query) {
    if (!m_endpoint)
        co_return Error(QStringLiteral("No place search is set up."), QStringLiteral("Map"));
    const QUrl url = requestUrl(*m_endpoint, query);
    Result<QByteArray> body = co_await boundedGet(m_transfers, url, maxAnswerBytes);
    // A failed fetch keeps its own error; the "could not be read" wording is for bodies that
    // arrived but did not parse.
    if (!body)
        co_return body.error();
    co_return parse(*body);
}

} // namespace tovrel
