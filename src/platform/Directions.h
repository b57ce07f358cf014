#pragma once

#include "core/Result.h"
#include "platform/Transfer.h"
#include "platform/GeoPoint.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

#include "platform/Transfers.h"

namespace tovrel {

// How a street route is travelled.
enum class Transport { walking, automobile };

// Street routes between two places.
class Directions {
public:
    virtual ~Directions() = default;
    // The points of one route from `from` to `to` in travel order, at least
    // two, or why there is none.
    virtual QCoro::Task<Result<QList<GeoPoint>>> route(GeoPoint from, GeoPoint to, Transport transport) = 0;
};

// A JSON router: GET <endpoint>?from=lat,lon&to=lat,lon&transport=walking|automobile
// answers {"routes": [{"points": [[lat, lon], ...]}, ...]}; the first route is
// taken. Without an endpoint there is never a route.
class HttpDirections final : public Directions {
public:
    static constexpr qint64 maxAnswerBytes = 8 * Transfer::mib;

    static QString transportWord(Transport transport); // "walking", "automobile"
    static QUrl requestUrl(const QUrl &endpoint, GeoPoint from, GeoPoint to, Transport transport);
    // The first route's points. No route, fewer than two points, or any point
    // that is not a [lat, lon] pair on Earth: no route at all.
    static Result<QList<GeoPoint>> parse(const QByteArray &body);

    HttpDirections(std::optional<QUrl> endpoint, Transfers &transfers);

    bool isEnabled() const { return m_endpoint.has_value(); }
    QCoro::Task<Result<QList<GeoPoint>>> route(GeoPoint from, GeoPoint to, Transport transport) override;

private:
    std::optional<QUrl> m_endpoint;
    Transfers &m_transfers;
};

} // namespace tovrel
