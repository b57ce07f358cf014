/*
 * Turns the text of an address setting into a URL: checked() parses what defaulted() returns, so a
 * blank text is not refused but replaced by the portal's base, which then has to meet the same
 * scheme and host rules.
 */
#include "APIBase.h"

#include "RawUrl.h"
#include "TovrelAccount.h"

namespace tovrel::APIBase {

QString defaulted(const QString &text) {
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype from = 0, to = text.size();
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    // For a text of one space and one tab, from stops at 2, which is also to, so nothing is left.
    if (to > from)
        return text.mid(from, to - from);
    return TovrelAccount::webBase().toString();
}

std::optional<QUrl> checked(const QString &text) {
    const QString base = defaulted(text);
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    // As written: "LOCALHOST" is not taken for loopback.
    const QString host = RawUrl::host(base).value_or(QString());
    if (scheme == QLatin1String("http") && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")))
        return url;
    return std::nullopt;
}

} // namespace tovrel::APIBase
