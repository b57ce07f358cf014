/*
 * Lets QUrl judge whether the text is a valid URL, then cuts the host out of the text by hand to
 * keep its letter case, and gives it out only when both agree apart from case.
 */
#include "RawUrl.h"

#include <QUrl>

namespace tovrel::RawUrl {

std::optional<QString> host(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const qsizetype start = text.indexOf(QLatin1String("://"));
    if (start < 0)
        return std::nullopt;
    QString authority = text.mid(start + 3);
    // The path, query and fragment go before the search for '@', which may occur in them too. From
    // "user@Host:80/a" the steps leave "user@Host:80", "Host:80" and "Host".
    for (QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = authority.indexOf(end);
        if (at >= 0)
            authority.truncate(at);
    }
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority.remove(0, at + 1);
    if (!authority.startsWith(QLatin1Char('['))) {
        const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0)
            authority.truncate(colon);
    }
    // Percent-encoded or otherwise rewritten hosts are not "as written".
    if (authority.isEmpty() || authority.compare(url.host(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return authority;
}

} // namespace tovrel::RawUrl
