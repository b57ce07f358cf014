// The readers of replies from outside, side by side: every client of the
// app reads its replies through Transfer, and each row here is one of them
// as the app makes it. Per reader, a reply past its bounds (too large, for
// ever, trickling, never answered) ends at the bound it breaks, in that
// reader's own words, and a long reply is read away from the main thread.
#include "publishing/PublishFixture.h"

#include "core/Json.h"
#include "farm/FarmClient.h"
#include "farm/ReplyBounds.h"
#include "machinelink/ControlPlaneHttp.h"
#include "platform/Directions.h"
#include "platform/OffThread.h"
#include "platform/Transfer.h"
#include "publishing/RestClient.h"
#include "remote/RemoteFailure.h"
#include "remote/URLSessionSender.h"
#include "settings/Updater.h"
#include "support/Await.h"
#include "support/BoundBreakers.h"
#include "support/FakeHttpServer.h"
#include "support/FakeMapServices.h"

#include <QNetworkAccessManager>
#include <QUrlQuery>

using namespace tovrel;
using namespace tovrel::test;
using namespace std::chrono_literals;

namespace {

QString callbackFor(const QUrl &authorize) {
    const QString state = QUrlQuery(authorize).queryItemValue(QStringLiteral("state"));
    return QStringLiteral("tovrel://auth/callback?code=c-1&state=") + state;
}

// What a reader says of a reply it gave up: in the words of its size bound
// or of its deadline.
struct Words {
    QString tooLarge;
    QString timedOut;
};

} // namespace

class ReadersTest : public QObject {
    Q_OBJECT
    FakeHttpServer *server = nullptr;
    QNetworkAccessManager net;

    // Each reader run once against the fake with `deadline`: the sentence of
    // its failure, or nothing when it read an answer.
    QString readRows(std::chrono::milliseconds deadline) {
        RestClient client(net, server->baseUrl().resolved(QUrl(QStringLiteral("rest/v1"))), QStringLiteral("anon"),
                          QStringLiteral("tok"));
        client.setTimeout(5000ms);
        client.setDeadline(deadline);
        const Result<QJsonArray> rows = await(client.select(RestClient::Select(QStringLiteral("jobs"), QStringLiteral("id"))));
        return rows ? QString() : rows.message();
    }
    QString askTheAuthService(std::chrono::milliseconds deadline) {
        MemorySecretStore store;
        ManualClock clock;
        const auto auth = std::make_shared<AuthClient>(net, store, server->baseUrl(), QStringLiteral("anon"), clock);
        auth->setDeadline(deadline);
        const Result<AuthUser> user = await(auth->user(QStringLiteral("at")));
        return user ? QString() : user.message();
    }
    QString decide(std::chrono::milliseconds deadline) {
        PublishFixture f;
        f.net.realPorts.append(server->port());
        f.signIn();
        f.client.configureAPI(server->baseUrl().toString());
        f.client.setRequestDeadline(deadline);
        const Status decided = await(f.client.decide(QStringLiteral("j1"), QStringLiteral("approve")));
        return decided ? QString() : decided.message();
    }
    QString upload(std::chrono::milliseconds deadline) {
        PublishFixture f;
        f.net.realHosts.insert(QStringLiteral("storage.example"), server->port());
        f.signIn();
        f.client.setRequestDeadline(deadline);
        const Status put = await(f.client.putToSignedURL(QStringLiteral("https://storage.example/up/p?token=t"),
                                                         QByteArray(300'000, 'j'), QStringLiteral("image/jpeg"),
                                                         f.client.context()));
        return put ? QString() : put.message();
    }
    QString exchangeTheCode(std::chrono::milliseconds deadline) {
        PublishFixture f;
        f.net.realHosts.insert(QStringLiteral("portal.example"), server->port());
        f.client.configure(PublishFixture::project, QStringLiteral("anon-key"));
        f.client.setRequestDeadline(deadline);
        f.web.script = [](QUrl url) -> QCoro::Task<Result<QString>> { co_return callbackFor(url); };
        QCoro::waitFor(f.client.signInWithBrowser());
        return f.client.lastError().value_or(QString());
    }
    QString askTheControlPlane(std::chrono::milliseconds deadline) {
        const QNetworkRequest request =
            ControlPlaneHttp::request(server->baseUrl().resolved(QUrl(QStringLiteral("api/machine/tunnel"))));
        const Result<ControlPlaneHttp::Answer> answer =
            await(ControlPlaneHttp::send(net, request, QByteArrayLiteral("POST"), QByteArrayLiteral("{}"),
                                         Transfer::Bounds{ControlPlaneHttp::answerBytes, deadline}));
        if (answer)
            return QString();
        // Too large is an answer that could not be read, never a failure to reach.
        return ControlPlaneHttp::isTooLarge(answer.error()) ? answer.message() : QStringLiteral("unreached: ") + answer.message();
    }
    QString askAnotherMac(std::chrono::milliseconds deadline) {
        URLSessionSender sender(RemoteRoute(), Transfer::Bounds{URLSessionSender::answerBytes, deadline});
        const QNetworkRequest request(server->baseUrl().resolved(QUrl(QStringLiteral("api/operate/devices"))));
        const Result<RemoteAnswer> answer = await(sender.send(request, QByteArrayLiteral("GET"), QByteArray()));
        return answer ? QString() : answer.message();
    }
    QString fetchTheFeed(std::chrono::milliseconds deadline) {
        const Result<QByteArray> feed =
            await(Updater::httpFetch(&net, server->baseUrl().resolved(QUrl(QStringLiteral("appcast.xml"))),
                                     Transfer::Bounds{Updater::feedBytes, deadline}));
        return feed ? QString() : feed.message();
    }

    using Run = QString (ReadersTest::*)(std::chrono::milliseconds);
    struct Reader {
        QString path; // what the fake answers
        qint64 maxBytes;
        Run run;
        Words words;
    };
    static const QHash<QString, Reader> &readers() {
        const auto plain = [](qint64 maxBytes) { return Words{Transfer::tooLargeText(maxBytes), Transfer::timedOutText}; };
        static const QHash<QString, Reader> all{
            {QStringLiteral("database read"),
             {QStringLiteral("/rest/v1/jobs"), RestClient::defaultMaxBytes, &ReadersTest::readRows,
              plain(RestClient::defaultMaxBytes)}},
            {QStringLiteral("auth service"),
             {QStringLiteral("/auth/v1/user"), AuthClient::answerBytes, &ReadersTest::askTheAuthService,
              plain(AuthClient::answerBytes)}},
            {QStringLiteral("publishing API"),
             {QStringLiteral("/api/jobs/j1"), PublishClient::answerBytes, &ReadersTest::decide,
              plain(PublishClient::answerBytes)}},
            {QStringLiteral("upload"),
             {QStringLiteral("/up/p"), PublishClient::answerBytes, &ReadersTest::upload, plain(PublishClient::answerBytes)}},
            {QStringLiteral("token exchange"),
             {QStringLiteral("/api/desktop/token"), PublishClient::answerBytes, &ReadersTest::exchangeTheCode,
              Words{QStringLiteral("portal.example answered something this app did not expect. Try again."),
                    QStringLiteral("Could not reach portal.example (The request timed out.).")}}},
            {QStringLiteral("control plane"),
             {QStringLiteral("/api/machine/tunnel"), ControlPlaneHttp::answerBytes, &ReadersTest::askTheControlPlane,
              Words{Transfer::tooLargeText(ControlPlaneHttp::answerBytes),
                    QStringLiteral("unreached: ") + Transfer::timedOutText}}},
            {QStringLiteral("remote Mac"),
             {QStringLiteral("/api/operate/devices"), URLSessionSender::answerBytes, &ReadersTest::askAnotherMac,
              Words{RemoteFailure(RemoteFailure::Case::badAnswer).toError().message,
                    RemoteFailure(RemoteFailure::Case::transport).toError().message}}},
            {QStringLiteral("update feed"),
             {QStringLiteral("/appcast.xml"), Updater::feedBytes, &ReadersTest::fetchTheFeed, plain(Updater::feedBytes)}},
        };
        return all;
    }

private Q_SLOTS:
    void initTestCase() { qputenv("TOVREL_PORTAL_BASE", "https://portal.example"); }

    void init() {
        server = new FakeHttpServer;
        QVERIFY(server->listen());
    }
    void cleanup() {
        delete server;
        server = nullptr;
    }

    // Every reader gives up an answer past its size without reading the
    // rest, and one that trickles at its deadline however steadily bytes
    // come, and says which; none waits on a peer that never answers.
    void readersKeepToTheirBounds_data() {
        BoundBreakers::addColumns();
        for (auto r = readers().cbegin(); r != readers().cend(); ++r)
            BoundBreakers::addRows(r.key(), r->maxBytes);
    }
    void readersKeepToTheirBounds() {
        QFETCH(QString, reader);
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, past);
        QFETCH(std::chrono::milliseconds, deadline);
        const Reader &r = readers()[reader];
        server->setDefault(r.path, reply);
        const QString failure = (this->*r.run)(deadline);
        // A deadline may pass on a busy machine before the request reached
        // the peer: that is still the deadline ending it.
        if (past == QLatin1String("size"))
            QVERIFY(server->count(r.path) >= 1);
        QCOMPARE(failure, past == QLatin1String("size") ? r.words.tooLarge : r.words.timedOut);
        QVERIFY(BoundBreakers::readNoFurther(*server));
    }

    // A long reply is read away from the main thread, answers and refusals
    // alike, and reads as it would have: the main thread parses no more
    // JSON than a short reply holds.
    void aLongReplyIsReadOffTheMainThread_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<int>("status");
        QTest::newRow("farm devices") << "farm devices" << 200;
        QTest::newRow("farm devices, refused") << "farm devices" << 500;
        QTest::newRow("database rows") << "database rows" << 200;
        QTest::newRow("database rows, refused") << "database rows" << 400;
        QTest::newRow("map route") << "map route" << 200;
    }
    void aLongReplyIsReadOffTheMainThread() {
        QFETCH(QString, reader);
        QFETCH(int, status);
        QJsonArray rows;
        for (int i = 0; i < 2000; ++i)
            rows.append(QJsonObject{{"id", QString::number(i)}, {"caption", QString(100, QLatin1Char('c'))}});
        const QJsonObject refusal{{"error", "too many rows"}, {"message", "too many rows"}, {"rows", rows}};
        QString said;
        qint64 onMain = 0;
        if (reader == QLatin1String("farm devices")) {
            QJsonArray devices;
            for (int i = 0; i < 300; ++i)
                devices.append(QJsonObject{{"key", "k" + QString::number(i)}, {"name", "Phone " + QString::number(i)},
                                           {"index", i}, {"model", "iPhone"}, {"udid", "U" + QString::number(i)},
                                           {"status", "ready"}, {"consecutive_failures", 0}, {"session_count", 0},
                                           {"appium_port", 1}, {"wda_port", 2}, {"mjpeg_port", 3},
                                           {"note", QString(400, QLatin1Char('n'))}});
            server->setDefault(QStringLiteral("/devices"),
                               FakeHttpReply::json(status, status == 200 ? QJsonObject{{"devices", devices}} : refusal));
            server->setDefault(QStringLiteral("/jobs"), FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{}}}));
            FarmClient farm(server->baseUrl());
            const qint64 before = json::parsedBytes();
            await(farm.refresh());
            onMain = json::parsedBytes() - before;
            said = farm.devicesFailure().value_or(QString());
            if (status == 200)
                QCOMPARE(farm.devices().size(), 300);
        } else if (reader == QLatin1String("database rows")) {
            server->setDefault(QStringLiteral("/rest/v1/jobs"),
                               FakeHttpReply::json(status, status == 200 ? QJsonValue(rows) : QJsonValue(refusal)));
            RestClient client(net, server->baseUrl().resolved(QUrl(QStringLiteral("rest/v1"))), QStringLiteral("anon"),
                              QStringLiteral("tok"));
            const qint64 before = json::parsedBytes();
            const Result<QJsonArray> read =
                await(client.select(RestClient::Select(QStringLiteral("jobs"), QStringLiteral("id")).limit(500)));
            onMain = json::parsedBytes() - before;
            said = read ? QString() : read.message();
            if (read)
                QCOMPARE(read->size(), 500);
        } else {
            FakeRouter router;
            QVERIFY(router.listen());
            QJsonArray points;
            for (int i = 0; i < 4000; ++i)
                points.append(QJsonArray{40.7 + i * 1e-5, -74.0 + i * 1e-5});
            router.setRoute(points);
            HttpDirections directions(QUrl(router.endpoint()), net);
            const qint64 before = json::parsedBytes();
            const Result<QList<GeoPoint>> route =
                await(directions.route(GeoPoint{40.7, -74.0}, GeoPoint{40.74, -73.96}, Transport::walking));
            onMain = json::parsedBytes() - before;
            said = route ? QString() : route.message();
            if (route)
                QCOMPARE(route->last(), (GeoPoint{40.7 + 3999 * 1e-5, -74.0 + 3999 * 1e-5}));
        }
        if (status == 200)
            QVERIFY2(said.isEmpty(), qPrintable(said));
        else
            QVERIFY2(said.contains(QStringLiteral("too many rows")), qPrintable(said));
        QVERIFY2(onMain < offthread::smallReply, QByteArray::number(onMain).constData());
    }
};

QTEST_GUILESS_MAIN(ReadersTest)
#include "ReadersTest.moc"
