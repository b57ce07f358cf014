#pragma once

#include "core/Result.h"
#include "platform/Transfer.h"
#include "platform/GeoPoint.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

#include "platform/Transfers.h"

namespace tovrel {

// A place a search found: where it is and, where known, its name and address.
struct Place {
    std::optional<QString> name;
    GeoPoint at;
    std::optional<QString> thoroughfare;
    std::optional<QString> locality;
    std::optional<QString> administrativeArea;

    bool operator==(const Place &) const = default;
};

// Finds places by free text ("Shibuya Crossing", "10 Downing St").
class PlaceSearch {
public:
    virtual ~PlaceSearch() = default;
    // The places in the service's order, or why the search failed.
    virtual QCoro::Task<Result<QList<Place>>> search(QString query) = 0;
};

// A JSON geocoder: GET <endpoint>?q=<query> answers
// {"places": [{"name"?, "lat", "lon", "thoroughfare"?, "locality"?, "administrativeArea"?}]}.
// Without an endpoint every search fails, and the views fall back on their
// built-in places.
class HttpPlaceSearch final : public PlaceSearch {
public:
    static constexpr qint64 maxAnswerBytes = 1 * Transfer::mib;

    // The query percent-encoded whole ('+' as %2B, so no server reads it as
    // a space), after any query the endpoint already has.
    static QUrl requestUrl(const QUrl &endpoint, const QString &query);
    // Strict: a wrong type anywhere fails the answer. A place without a
    // finite latitude within ±90 and longitude within ±180 is left out.
    static Result<QList<Place>> parse(const QByteArray &body);

    // `endpoint` as MapEndpoint::accept gave it; none switches the search off.
    HttpPlaceSearch(std::optional<QUrl> endpoint, Transfers &transfers);

    bool isEnabled() const { return m_endpoint.has_value(); }
    QCoro::Task<Result<QList<Place>>> search(QString query) override;

private:
    std::optional<QUrl> m_endpoint;
    Transfers &m_transfers;
};

} // namespace tovrel
