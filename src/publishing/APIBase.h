#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tovrel::APIBase {

// The publishing API base as the operator typed it, without surrounding
// spaces and tabs (line breaks stay, so URL parsing refuses them); the portal's
// base when nothing is left. Not checked here: callers decide what they accept.
QString defaulted(const QString &text);

// The base a preference text stands for, when it is usable: defaulted(),
// parsed strictly, with the scheme https, or http only for the hosts
// 127.0.0.1 and localhost as written. The URL as parsed; nothing otherwise.
std::optional<QUrl> checked(const QString &text);

} // namespace tovrel::APIBase
