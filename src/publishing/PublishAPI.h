#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

// The pure parts of the publishing API requests: addresses, and the
// sentences for refusals.
namespace tovrel::PublishAPI {

// An outside value (a job id) as exactly one path segment: '/', '?', '#', '%'
// and the rest percent-encoded.
QString segment(const QString &value);

// True when the address has a "." or ".." segment, which would take the
// request to another resource; such requests are not sent.
bool climbs(const QUrl &url);

// The base with `path` (relative, "/"-separated, segments already made safe)
// appended after one "/", characters a path cannot carry percent-encoded, and
// the query items, when any, fully percent-encoded ('+', '&', '=' included).
QUrl address(const QUrl &base, const QString &path, const QList<QPair<QString, QString>> &query);

// The sentence for a refused request: the "error" text of a JSON body
// exactly as sent, or "The server refused the request (HTTP <n>)."
QString refusal(int status, const QByteArray &body);

// The sentence for a refused upload to the signed address.
QString uploadRefusal(int status);

// The signed upload address when it parses and its scheme is https (in any
// case); nothing otherwise, loopback http included.
std::optional<QUrl> uploadAddress(const QString &text);

// Milliseconds since 1970, cut toward zero.
qint64 milliseconds(double epochSeconds);

} // namespace tovrel::PublishAPI
