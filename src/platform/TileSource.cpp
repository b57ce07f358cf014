/*
 * Fetches map tiles over HTTP: the key is filled into the URL template, the bytes come through
 * boundedGet(), and decode() turns them into a picture or an error. The template is vetted
 * beforehand by acceptTemplate(), which uses the same fill() as the real requests.
 */
#include "platform/TileSource.h"

#include "platform/BoundedGet.h"
#include "platform/MapEndpoint.h"

#include <QBuffer>
#include <QImageReader>

namespace tovrel {

namespace {

const QLatin1String zMark("{z}");
const QLatin1String xMark("{x}");
const QLatin1String yMark("{y}");

} // namespace

std::optional<QString> HttpTileSource::acceptTemplate(const QString &text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.contains(zMark) || !trimmed.contains(xMark) || !trimmed.contains(yMark))
        return std::nullopt;
    // Checked as it will be called: placeholders filled.
    if (!MapEndpoint::accept(fill(trimmed, TileKey{0, 0, 0})))
        return std::nullopt;
    // The placeholders stay in: the filled address served only for the check.
    return trimmed;
}

QString HttpTileSource::fill(const QString &urlTemplate, TileKey key) {
    QString url = urlTemplate;
    // Replaces every occurrence, so "/{z}/{x}/{y}.png" with z 3, x 4, y 2 gives "/3/4/2.png".
    url.replace(zMark, QString::number(key.z));
    url.replace(xMark, QString::number(key.x));
    url.replace(yMark, QString::number(key.y));
    return url;
}

Result<QImage> HttpTileSource::decode(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is judged by the bytes themselves, so the check below does not rest on a file
    // name or a declared type.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg")
        return Error(QStringLiteral("The tile is not a PNG or JPEG picture."), QStringLiteral("Map"));
    // Sized from the header first: a picture that claims other dimensions is
    // never decoded.
    if (reader.size() != QSize(tileSize, tileSize))
        return Error(QStringLiteral("The tile is not 256 × 256 pixels."), QStringLiteral("Map"));
    QImage image = reader.read();
    // Checked again on the decoded picture, since the size above came from the header alone.
    if (image.isNull() || image.size() != QSize(tileSize, tileSize))
        return Error(QStringLiteral("The tile could not be decoded."), QStringLiteral("Map"));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

HttpTileSource::HttpTileSource(QString urlTemplate, Transfers &transfers)
    : m_template(std::move(urlTemplate)), m_transfers(transfers) {}

QCoro::Task<Result<QImage>> HttpTileSource::tile(TileKey key) {
    // Strict parsing leaves a malformed address invalid instead of repairing it into a different
    // one.
    const QUrl url(fill(m_template, key), QUrl::StrictMode);
    Result<QByteArray> bytes = co_await boundedGet(m_transfers, url, maxTileBytes);
    if (!bytes)
        co_return bytes.error();
    co_return decode(*bytes);
}

} // namespace tovrel
