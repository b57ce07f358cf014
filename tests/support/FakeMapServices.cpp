/*
 * Each constructor here installs a handler on the FakeHttpServer base, which consults it only when
 * the path has no queued or default reply; a handler that returns nullopt leaves the request to
 * the 404. The tile handler works from the path alone, while the geocoder and router handlers read
 * their object's script at each request, so a test may change it between requests. The lists of
 * past searches and transports are rebuilt from the requests the base recorded. URLs are built on
 * baseUrl(), so call listen() before asking for one.
 */
#include "support/FakeMapServices.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QUrlQuery>

namespace tovrel::test {

namespace {

// The query arrives raw, so "q=a%20b" gives "a b" here; a '+' stays a '+', and a missing key gives
// an empty string.
QString queryValue(const FakeHttpRequest &request, const QString &key) {
    return QUrlQuery(request.query).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

FakeTileServer::FakeTileServer(QObject *parent) : FakeHttpServer(parent) {
    setHandler([](const FakeHttpRequest &request) -> std::optional<FakeHttpReply> {
        // Skipping empty parts drops the one before the leading slash: "/tiles/3/4/5.png" gives
        // "tiles", "3", "4", "5.png".
        const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() != 4 || parts[0] != QLatin1String("tiles") || !parts[3].endsWith(QLatin1String(".png")))
            return std::nullopt;
        bool okZ = false, okX = false, okY = false;
        // Chopping four characters takes ".png" off, so "5.png" parses as 5; a bare ".png" leaves
        // nothing to parse and ends in the 404.
        const int z = parts[1].toInt(&okZ), x = parts[2].toInt(&okX), y = parts[3].chopped(4).toInt(&okY);
        if (!okZ || !okX || !okY)
            return std::nullopt;
        return FakeHttpReply::raw(200, tilePng(z, x, y), "image/png");
    });
}

QString FakeTileServer::urlTemplate() const {
    // The base URL already ends in a slash. The placeholders are joined on as text, after
    // toString(), so their braces are not percent-encoded.
    return baseUrl().toString() + QStringLiteral("tiles/{z}/{x}/{y}.png");
}

QString FakeTileServer::tilePath(int z, int x, int y) {
    return QStringLiteral("/tiles/%1/%2/%3.png").arg(z).arg(x).arg(y);
}

// Drawing text needs a running QGuiApplication, even on an image.
QByteArray FakeTileServer::tilePng(int z, int x, int y) {
    QImage image(256, 256, QImage::Format_RGB32);
    // A checker of two blues, so neighbouring tiles tell apart.
    image.fill((x + y) % 2 ? QColor(28, 44, 66) : QColor(34, 54, 80));
    QPainter p(&image);
    p.setPen(QColor(90, 130, 180));
    // A one-pixel outline of width 255 ends on pixel 255, the last of the 256; a width of 256
    // would put the right and bottom edges outside the image.
    p.drawRect(0, 0, 255, 255);
    QFont font = p.font();
    font.setPixelSize(22);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

FakeGeocoder::FakeGeocoder(QObject *parent) : FakeHttpServer(parent) {
    setHandler([this](const FakeHttpRequest &request) -> std::optional<FakeHttpReply> {
        if (request.path != QLatin1String("/search"))
            return std::nullopt;
        // Queries match exactly, case included; an unscripted one gets an empty list at once.
        const Script script = m_scripts.value(queryValue(request, QStringLiteral("q")), Script{{}, std::chrono::milliseconds(0)});
        FakeHttpReply reply = FakeHttpReply::json(200, QJsonObject{{QStringLiteral("places"), script.places}});
        reply.delay = script.delay;
        return reply;
    });
}

QString FakeGeocoder::endpoint() const {
    return baseUrl().toString() + QStringLiteral("search");
}

void FakeGeocoder::setPlaces(const QString &query, const QJsonArray &places, std::chrono::milliseconds delay) {
    // Scripting the same query again replaces its places and its delay.
    m_scripts.insert(query, Script{places, delay});
}

QStringList FakeGeocoder::queries() const {
    QStringList out;
    // Requests are recorded before they are answered, so a search still waiting out its delay is
    // listed too.
    for (const FakeHttpRequest &r : requestsFor(QStringLiteral("/search")))
        out.append(queryValue(r, QStringLiteral("q")));
    return out;
}

QJsonObject FakeGeocoder::place(const QString &name, double lat, double lon, const QString &thoroughfare,
                                const QString &locality, const QString &area) {
    QJsonObject o{{QStringLiteral("lat"), lat}, {QStringLiteral("lon"), lon}};
    // Empty texts leave their key out altogether, so a client sees a missing field, not an empty
    // one.
    if (!name.isEmpty())
        o.insert(QStringLiteral("name"), name);
    if (!thoroughfare.isEmpty())
        o.insert(QStringLiteral("thoroughfare"), thoroughfare);
    if (!locality.isEmpty())
        o.insert(QStringLiteral("locality"), locality);
    if (!area.isEmpty())
        o.insert(QStringLiteral("administrativeArea"), area);
    return o;
}

FakeRouter::FakeRouter(QObject *parent) : FakeHttpServer(parent) {
    setHandler([this](const FakeHttpRequest &request) -> std::optional<FakeHttpReply> {
        if (request.path != QLatin1String("/route"))
            return std::nullopt;
        QJsonArray routes;
        // The points form a single route; without points the list stays empty, still with status
        // 200.
        if (!m_points.isEmpty())
            routes.append(QJsonObject{{QStringLiteral("points"), m_points}});
        return FakeHttpReply::json(200, QJsonObject{{QStringLiteral("routes"), routes}});
    });
}

QString FakeRouter::endpoint() const {
    return baseUrl().toString() + QStringLiteral("route");
}

QStringList FakeRouter::transports() const {
    QStringList out;
    // A request without a transport adds an empty string, so the list keeps one entry per route
    // request.
    for (const FakeHttpRequest &r : requestsFor(QStringLiteral("/route")))
        out.append(queryValue(r, QStringLiteral("transport")));
    return out;
}

} // namespace tovrel::test
