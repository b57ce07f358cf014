/*
 * Builds the three map services from preference text, checking each address before it is used.
 * Tiles get an object only when their template is accepted, so a null pointer means off; place
 * search and directions are always made and are handed an empty optional instead.
 */
#include "platform/MapServices.h"

#include "platform/MapEndpoint.h"
#include "platform/Preferences.h"

#include <QLoggingCategory>

namespace tovrel {

Q_LOGGING_CATEGORY(lcMap, "io.quorvane.kestrelgrove.map")

namespace {

// Only the key is logged: a template or endpoint may carry an access key.
std::optional<QUrl> endpoint(const Preferences &preferences, const char *key) {
    // Blank text has to leave here quietly: accept() returns nothing for it too, and an unset
    // preference would then be logged as a bad address.
    const QString text = preferences.stringOr(QLatin1String(key));
    if (text.trimmed().isEmpty())
        return std::nullopt;
    std::optional<QUrl> url = MapEndpoint::accept(text);
    if (!url)
        qCWarning(lcMap).noquote() << "map:" << key
                                   << "is not an https address, or an http address on this machine; it stays off";
    return url;
}

} // namespace

MapServices MapServices::fromPreferences(const Preferences &preferences, Transfers &transfers) {
    MapServices services;
    const QString tiles = preferences.stringOr(QLatin1String(tileTemplateKey));
    if (!tiles.trimmed().isEmpty()) {
        // A blank template is passed over in silence and a refused one logs its key; both leave
        // `tiles` null.
        if (std::optional<QString> accepted = HttpTileSource::acceptTemplate(tiles))
            services.tiles = std::make_shared<HttpTileSource>(*accepted, transfers);
        else
            qCWarning(lcMap).noquote() << "map:" << tileTemplateKey
                                       << "lacks {z}, {x} or {y}, or is not an https address or an http address on "
                                          "this machine; the map draws its graticule";
    }
    services.places = std::make_shared<HttpPlaceSearch>(endpoint(preferences, placeSearchKey), transfers);
    services.directions = std::make_shared<HttpDirections>(endpoint(preferences, directionsKey), transfers);
    return services;
}

} // namespace tovrel
