#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tovrel::MapEndpoint {

// The map services' addresses come from the user's preferences: https to any
// host, plain http only to this machine (127.0.0.1, ::1 or localhost), no
// user name or password, no fragment. Anything else is no endpoint.
std::optional<QUrl> accept(const QString &text);

// The endpoint with `encoded` (already percent-encoded) after any query it
// has of its own.
QUrl withQuery(const QUrl &endpoint, const QString &encoded);

// Whether an accepted URL's host is this machine.
bool isLoopback(const QUrl &url);

} // namespace tovrel::MapEndpoint
