/*
 * Builds request addresses and the sentences shown for refusals, without sending anything. Outside
 * values go through segment before they are joined into a path, address then appends that path and
 * the query to the base, and climbs examines a finished address for dot segments.
 */
#include "PublishAPI.h"

#include "core/Json.h"

#include <QJsonObject>

#include <cmath>

namespace tovrel::PublishAPI {

namespace {

// Percent-encodes what a path cannot carry and leaves '%' alone (Qt's
// encoder always encodes it), so segments encoded by the caller stay as they
// are.
QString encodePath(const QString &path) {
    // With '%' in this list a segment already encoded as a%2Fb passes through unchanged, while a
    // space becomes %20.
    static const QByteArray keep = QByteArrayLiteral("-._~/%!$&'()*+,;=:@");
    QString out;
    for (const char c : path.toUtf8()) {
        // char may be signed, and a byte above 0x7F would then print as a long negative number in
        // hex. As unsigned, an é gives %C3%A9.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || keep.contains(c))
            out += QLatin1Char(c);
        else
            out += QString::asprintf("%%%02X", u);
    }
    return out;
}

} // namespace

QString segment(const QString &value) {
    // Slashes are encoded too, so a/b becomes a%2Fb and remains one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool climbs(const QUrl &url) {
    // QUrl turns %2E back into '.', so a dot segment cannot be escaped: it is
    // refused instead.
    const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    return segments.contains(QLatin1String(".")) || segments.contains(QLatin1String(".."));
}

QUrl address(const QUrl &base, const QString &path, const QList<QPair<QString, QString>> &query) {
    QUrl root = base;
    root.setQuery(QString());
    root.setFragment(QString());
    QString text = root.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Removes the base's trailing slashes so that exactly one separates the parts: /v1/ and jobs
    // make /v1/jobs.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    // '%' stays: the callers' segments are already encoded.
    text += QLatin1Char('/') + encodePath(path);
    if (!query.isEmpty()) {
        QStringList items;
        for (const auto &item : query)
            items.append(QString::fromLatin1(QUrl::toPercentEncoding(item.first)) + QLatin1Char('=') +
                         QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
        text += QLatin1Char('?') + items.join(QLatin1Char('&'));
    }
    // Everything in text is ASCII by now, so toLatin1 loses nothing. Strict parsing gives an
    // invalid QUrl for a bad address where tolerant parsing would try to repair it.
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

QString refusal(int status, const QByteArray &body) {
    const Result<QJsonValue> parsed = json::parse(body);
    if (parsed && parsed->isObject()) {
        const QJsonValue error = parsed->toObject().value(QLatin1String("error"));
        // A missing or non-string error, like a body that is not a JSON object, falls through to
        // the general sentence with the status.
        if (error.isString())
            return error.toString();
    }
    return QStringLiteral("The server refused the request (HTTP ") + QString::number(status) + QStringLiteral(").");
}

QString uploadRefusal(int status) {
    QString reason;
    switch (status) {
    case 400:
    case 401:
    case 403:
        reason = QStringLiteral("the upload authorization was rejected — it may have expired, so try dropping the file again");
        break;
    case 409:
        reason = QStringLiteral("something is already stored at that path, which should be impossible for a fresh upload");
        break;
    case 413:
        reason = QStringLiteral("the file is larger than the 300MB the bucket accepts");
        break;
    default:
        reason = QStringLiteral("storage refused it");
        break;
    }
    return QStringLiteral("The upload did not complete: ") + reason + QStringLiteral(" (HTTP ") + QString::number(status) +
           QStringLiteral(").");
}

std::optional<QUrl> uploadAddress(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.scheme().toLower() != QLatin1String("https") ||
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

// The product must be finite and fit in 64 bits, since converting anything else to qint64 is
// undefined. 1.2345 seconds gives 1234.
qint64 milliseconds(double epochSeconds) {
    return qint64(std::trunc(epochSeconds * 1000.0));
}

} // namespace tovrel::PublishAPI
