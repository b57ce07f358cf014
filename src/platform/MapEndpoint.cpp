/*
 * Decides which typed-in map addresses may be used and appends queries to them. accept() parses
 * strictly and gives up at the first broken rule, asking isLoopback() only for http.
 */
#include "platform/MapEndpoint.h"

#include <QHostAddress>

namespace tovrel::MapEndpoint {

bool isLoopback(const QUrl &url) {
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl withQuery(const QUrl &endpoint, const QString &encoded) {
    QUrl url = endpoint;
    const QString existing = url.query(QUrl::FullyEncoded);
    // An endpoint with the query "key=a" and an `encoded` of "q=b" gives "key=a&q=b".
    url.setQuery((existing.isEmpty() ? QString() : existing + QLatin1Char('&')) + encoded, QUrl::StrictMode);
    return url;
}

std::optional<QUrl> accept(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasFragment())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return url;
    if (scheme == QLatin1String("http") && isLoopback(url))
        return url;
    return std::nullopt;
}

} // namespace tovrel::MapEndpoint
