#pragma once

#include <QString>

#include <optional>

namespace tovrel::RawUrl {

// The host of a URL exactly as written (QUrl lower-cases it), for the rules
// that compare hosts as written. Nothing when the text is not a valid URL
// with an authority, or the host is empty.
std::optional<QString> host(const QString &text);

} // namespace tovrel::RawUrl
