#include "core/Json.h"
#include "platform/BoundedGet.h"
#include "platform/CurlTransfers.h"
#include "platform/MapEndpoint.h"
#include "platform/MapServices.h"
#include "platform/OffThread.h"
#include "platform/Preferences.h"
#include "support/Await.h"
#include "support/FakeMapServices.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

namespace {

QStringList logged;

void capture(QtMsgType, const QMessageLogContext &, const QString &message) {
    logged.append(message);
}

QString describe(const Result<QList<Place>> &r) {
    if (!r)
        return QStringLiteral("fails");
    QStringList out;
    for (const Place &p : *r)
        out << p.name.value_or(QStringLiteral("-")) + QLatin1Char('@') + QString::number(p.at.lat) + QLatin1Char(',') +
                   QString::number(p.at.lon);
    return out.join(QLatin1Char(' '));
}

} // namespace

// The map services' ports: which addresses they accept, the requests they
// make, what they read from an answer and what they refuse.
class MapServicesTest : public QObject {
    Q_OBJECT

    CurlTransfers network{"test-transfers"};

private Q_SLOTS:
    void endpoints_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://geo.example/search" << true;
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080/search" << true;
        QTest::newRow("http on localhost") << "http://localhost/search" << true;
        QTest::newRow("http on ::1") << "http://[::1]:9/route" << true;
        QTest::newRow("http elsewhere") << "http://geo.example/search" << false;
        QTest::newRow("http on a LAN address") << "http://192.168.1.5/search" << false;
        QTest::newRow("credentials") << "https://me:secret@geo.example/search" << false;
        QTest::newRow("other scheme") << "ftp://geo.example/search" << false;
        QTest::newRow("no host") << "https:///search" << false;
        QTest::newRow("blank") << "   " << false;
    }

    void endpoints() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(MapEndpoint::accept(text).has_value(), accepted);
    }

    void tileTemplates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://tiles.example/{z}/{x}/{y}.png" << true;
        QTest::newRow("loopback") << "http://127.0.0.1:8/t/{z}/{x}/{y}" << true;
        QTest::newRow("query placeholders") << "https://tiles.example/t?z={z}&x={x}&y={y}" << true;
        QTest::newRow("no {y}") << "https://tiles.example/{z}/{x}.png" << false;
        QTest::newRow("http elsewhere") << "http://tiles.example/{z}/{x}/{y}.png" << false;
        QTest::newRow("an unknown placeholder in the host") << "https://{s}.tiles.example/{z}/{x}/{y}.png" << false;
    }

    void tileTemplates() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(HttpTileSource::acceptTemplate(text).has_value(), accepted);
    }

    // Unset means off, quietly; set but unusable means off with one log line
    // that names the setting, never its value (it may carry an access key).
    void fromPreferences() {
        Preferences prefs;
        MapServices off = MapServices::fromPreferences(prefs, network);
        QVERIFY(!off.tiles);
        QVERIFY(!std::static_pointer_cast<HttpPlaceSearch>(off.places)->isEnabled());
        QVERIFY(!std::static_pointer_cast<HttpDirections>(off.directions)->isEnabled());
        QVERIFY(!await(off.places->search(QStringLiteral("soho"))));
        QVERIFY(!await(off.directions->route(GeoPoint{1, 2}, GeoPoint{3, 4}, Transport::walking)));

        prefs.setValue(QLatin1String(MapServices::tileTemplateKey), QStringLiteral("http://tiles.example/{z}/{x}/{y}.png?key=SECRET"));
        prefs.setValue(QLatin1String(MapServices::placeSearchKey), QStringLiteral("http://geo.example/search?key=SECRET"));
        prefs.setValue(QLatin1String(MapServices::directionsKey), QStringLiteral("https://route.example/route"));
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        MapServices some = MapServices::fromPreferences(prefs, network);
        qInstallMessageHandler(previous);
        QVERIFY(!some.tiles);
        QVERIFY(!std::static_pointer_cast<HttpPlaceSearch>(some.places)->isEnabled());
        QVERIFY(std::static_pointer_cast<HttpDirections>(some.directions)->isEnabled());
        QCOMPARE(logged.size(), 2);
        QVERIFY(logged[0].contains(QLatin1String(MapServices::tileTemplateKey)));
        QVERIFY(logged[1].contains(QLatin1String(MapServices::placeSearchKey)));
        for (const QString &line : logged)
            QVERIFY2(!line.contains(QLatin1String("SECRET")), qPrintable(line));
    }

    // The query goes out whole: '+' stays a plus, the endpoint's own query stays.
    void placeSearchRequest() {
        FakeGeocoder geocoder;
        QVERIFY(geocoder.listen());
        const QString query = QStringLiteral("Rue + Café & 5/6?");
        geocoder.setPlaces(query, {FakeGeocoder::place(QStringLiteral("Found"), 48.85, 2.35)});
        HttpPlaceSearch search(QUrl(geocoder.endpoint() + QStringLiteral("?lang=en")), network);
        const Result<QList<Place>> found = await(search.search(query));
        QCOMPARE(describe(found), QStringLiteral("Found@48.85,2.35"));
        QCOMPARE(geocoder.queries(), QStringList{query});
        QCOMPARE(geocoder.requests().first().query,
                 QStringLiteral("lang=en&q=Rue%20%2B%20Caf%C3%A9%20%26%205%2F6%3F"));
    }

    void placeAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("places");
        QTest::newRow("full") << QByteArray(R"({"places": [{"name": "A", "lat": 1, "lon": 2, "thoroughfare": "High St",
                                               "locality": "Town", "administrativeArea": "Shire", "extra": 5}]})")
                              << "A@1,2";
        QTest::newRow("nameless") << QByteArray(R"({"places": [{"lat": 1.5, "lon": -2}]})") << "-@1.5,-2";
        QTest::newRow("no latitude: left out") << QByteArray(R"({"places": [{"name": "A", "lon": 2}, {"name": "B", "lat": 3, "lon": 4}]})")
                                               << "B@3,4";
        QTest::newRow("off Earth: left out")
            << QByteArray(R"({"places": [{"name": "N", "lat": 90.5, "lon": 0}, {"name": "W", "lat": 0, "lon": -180.1},
                            {"name": "Edge", "lat": -90, "lon": 180}]})")
            << "Edge@-90,180";
        QTest::newRow("a number beyond doubles") << QByteArray(R"({"places": [{"name": "Inf", "lat": 1e999, "lon": 0}]})")
                                                 << "fails";
        QTest::newRow("null latitude: left out") << QByteArray(R"({"places": [{"name": "A", "lat": null, "lon": 2}]})") << "";
        QTest::newRow("a name of the wrong type") << QByteArray(R"({"places": [{"name": 7, "lat": 1, "lon": 2}]})") << "fails";
        QTest::newRow("a latitude text") << QByteArray(R"({"places": [{"name": "A", "lat": "1", "lon": 2}]})") << "fails";
        QTest::newRow("no list") << QByteArray(R"({"results": []})") << "fails";
        QTest::newRow("a bare list") << QByteArray(R"([{"lat": 1, "lon": 2}])") << "fails";
        QTest::newRow("not JSON") << QByteArray("<html>") << "fails";
    }

    void placeAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(QString, places);
        QCOMPARE(describe(HttpPlaceSearch::parse(body)), places);
    }

    void directionsRequest() {
        FakeRouter router;
        QVERIFY(router.listen());
        router.setRoute({QJsonArray{40.7233, -74.003}, QJsonArray{40.72501234567891, -74.0001}, QJsonArray{40.7268, -73.9982}});
        HttpDirections directions(QUrl(router.endpoint()), network);
        const Result<QList<GeoPoint>> route =
            await(directions.route(GeoPoint{40.7233, -74.003}, GeoPoint{40.7268, -73.9982}, Transport::automobile));
        QVERIFY(route);
        QCOMPARE(route->size(), 3);
        QCOMPARE(route->at(1), (GeoPoint{40.72501234567891, -74.0001}));
        QCOMPARE(router.requests().first().query,
                 QStringLiteral("from=40.7233,-74.003&to=40.7268,-73.9982&transport=automobile"));
    }

    void directionsAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("points"); // -1: no route
        QTest::newRow("two points") << QByteArray(R"({"routes": [{"points": [[1, 2], [3, 4]]}]})") << 2;
        QTest::newRow("the first route") << QByteArray(R"({"routes": [{"points": [[1, 2], [3, 4], [5, 6]]}, {"points": [[0, 0], [1, 1]]}]})") << 3;
        QTest::newRow("one point") << QByteArray(R"({"routes": [{"points": [[1, 2]]}]})") << -1;
        QTest::newRow("no routes") << QByteArray(R"({"routes": []})") << -1;
        QTest::newRow("three numbers") << QByteArray(R"({"routes": [{"points": [[1, 2, 3], [3, 4]]}]})") << -1;
        QTest::newRow("a text") << QByteArray(R"({"routes": [{"points": [[1, "2"], [3, 4]]}]})") << -1;
        QTest::newRow("off Earth") << QByteArray(R"({"routes": [{"points": [[1, 2], [95, 4]]}]})") << -1;
        QTest::newRow("not JSON") << QByteArray("routes") << -1;
    }

    void directionsAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(int, points);
        const Result<QList<GeoPoint>> route = HttpDirections::parse(body);
        QCOMPARE(route ? int(route->size()) : -1, points);
    }

    // What the transfer itself refuses: redirects (never followed), errors,
    // answers beyond the limit, announced or sent without a length; and
    // what each failure says.
    void transfers_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("said"); // empty: the answer is read
        QTest::newRow("200") << FakeHttpReply::raw(200, "1234") << QString();
        QTest::newRow("exactly the limit") << FakeHttpReply::raw(200, QByteArray(64, 'x')) << QString();
        QTest::newRow("one byte more") << FakeHttpReply::raw(200, QByteArray(65, 'x'))
                                       << QStringLiteral("The map service sent more than it may.");
        FakeHttpReply packed = FakeHttpReply::raw(200, qCompress(QByteArray("{}"), 9).mid(4));
        packed.headers.append({QByteArray("Content-Encoding"), QByteArray("deflate")});
        QTest::newRow("packed") << packed << QStringLiteral("The map service answered in a form this app does not read.");
        FakeHttpReply redirect = FakeHttpReply::raw(302, {});
        redirect.headers.append({QByteArray("Location"), QByteArray("/elsewhere")});
        QTest::newRow("redirect") << redirect << QStringLiteral("The map service answered HTTP 302.");
        QTest::newRow("404") << FakeHttpReply::raw(404, "nope") << QStringLiteral("The map service answered HTTP 404.");
        QTest::newRow("dropped") << FakeHttpReply::drop() << QStringLiteral("The map service could not be reached.");
        // Something answered there: it was reached.
        QTest::newRow("not HTTP") << FakeHttpReply::verbatim("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n")
                                  << QStringLiteral("The map service answered, but not in HTTP.");
    }

    void transfers() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, said);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), reply);
        server.setDefault(QStringLiteral("/elsewhere"), FakeHttpReply::raw(200, "followed"));
        const Result<QByteArray> got = await(boundedGet(network, server.baseUrl().resolved(QUrl("thing")), 64));
        QCOMPARE(got ? QString() : got.error().message, said);
        QCOMPARE(server.count(QStringLiteral("/elsewhere")), 0);
    }

    // A body larger than allowed, sent without announcing its length.
    void unannouncedOversize() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&server] {
            QTcpSocket *s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                s->write(QByteArray(4096, 'x'));
                s->disconnectFromHost();
            });
        });
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
        QVERIFY(!await(boundedGet(network, url, 1000)));
        QVERIFY(await(boundedGet(network, url, 4096)));
    }
};

QTEST_MAIN(MapServicesTest)
#include "MapServicesTest.moc"
