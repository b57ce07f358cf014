// The readers of replies from outside, side by side: every client of the
// app reads its replies through Transfer, and each row here is one of them
// as the app makes it. Per reader, a reply past its bounds (too large, for
// ever, trickling, never answered) ends at the bound it breaks, in that
// reader's own words, and a long reply is read away from the main thread.
#include "farm/FarmRequestKinds.h"
#include "platform/CurlTransfers.h"
#include "publishing/PublishFixture.h"
#include "remote/RemoteFakes.h"
#include "settings/UpdateFeeds.h"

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
#include "settings/Appcast.h"
#include "settings/Updater.h"
#include "support/Await.h"
#include "support/BoundBreakers.h"
#include "support/FakeHttpServer.h"
#include "support/FakeMapServices.h"
#include "support/Patience.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>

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

// Reply text this thread has parsed so far: JSON, and the update feed's XML.
qint64 parsedHere() {
    return json::parsedBytes() + Appcast::parsedBytes();
}

// `count` phones as the farm lists them, each with a long note.
QJsonArray manyDevices(int count) {
    QJsonArray devices;
    for (int i = 0; i < count; ++i)
        devices.append(QJsonObject{{"key", "k" + QString::number(i)}, {"name", "Phone " + QString::number(i)},
                                   {"index", i}, {"model", "iPhone"}, {"udid", "U" + QString::number(i)},
                                   {"status", "ready"}, {"consecutive_failures", 0}, {"session_count", 0},
                                   {"appium_port", 1}, {"wda_port", 2}, {"mjpeg_port", 3},
                                   {"note", QString(400, QLatin1Char('n'))}});
    return devices;
}

// A log tail of `count` lines of about a kilobyte each, as the farm writes
// them: each line is JSON of its own, inside the reply's JSON.
QByteArray longTail(int count) {
    QJsonArray lines;
    for (int i = 0; i < count; ++i)
        lines.append(QString::fromUtf8(json::compact(QJsonObject{
            {"ts", 1.7e9 + i}, {"event", "e" + QString::number(i)}, {"reason", QString(1000, QLatin1Char('r'))}})));
    return json::compact(QJsonObject{{"lines", lines}});
}

} // namespace

class ReadersTest : public QObject {
    Q_OBJECT
    FakeHttpServer *server = nullptr;
    CurlTransfers net{"test-readers"};

    // Each reader run once against the fake with `deadline`: the sentence of
    // its failure, or nothing when it read an answer.
    QString readRows(std::chrono::milliseconds deadline) {
        RestClient client(net, server->baseUrl().resolved(QUrl(QStringLiteral("rest/v1"))), QStringLiteral("anon"),
                          QStringLiteral("tok"));
        client.setTimeout(std::chrono::milliseconds(kPatienceMs));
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
        const Transfer::Request request =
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
        const Transfer::Request request(server->baseUrl().resolved(QUrl(QStringLiteral("api/operate/devices"))));
        const Result<RemoteAnswer> answer = await(sender.send(request, QByteArrayLiteral("GET"), QByteArray()));
        return answer ? QString() : answer.message();
    }
    QString fetchTheFeed(std::chrono::milliseconds deadline) {
        const Result<QByteArray> feed =
            await(Updater::httpFetch(net, server->baseUrl().resolved(QUrl(QStringLiteral("appcast.xml"))),
                                     Transfer::Bounds{Updater::feedBytes, deadline}));
        return feed ? QString() : feed.message();
    }

    // What a reader made of a long reply: the sentence of its failure (empty
    // when it read an answer), what it read, and how many bytes of text the
    // reply held at least.
    struct LongRead {
        QString said;
        QString read;
        qint64 replyBytes = 0;
    };

    // Each reader given a long reply, an answer or (where `status` says so)
    // a refusal, and asked the way the app asks. The remote Mac's portal is
    // faked behind its sender, whose own reading is the "remote Mac" row of
    // the bounds.
    void longFarmReply(farmrequests::Op op, int status, LongRead &got) {
        const farmrequests::OpInfo &info = farmrequests::ops()[int(op)];
        QByteArray body = status == 200 ? info.valid : QByteArrayLiteral(R"({"error":"the farm is busy"})");
        if (op == farmrequests::Op::logTail)
            body = longTail(60);
        if (op == farmrequests::Op::devices && status == 200)
            body = json::compact(QJsonObject{{"devices", manyDevices(300)}});
        // Long enough to be read on a worker, short enough for every bound.
        const qsizetype length = std::min<qint64>(info.bound - 1024, 4 * offthread::smallReply);
        body += QByteArray(std::max<qsizetype>(0, length - body.size()), ' ');
        farmrequests::answerTheRest(*server);
        server->setDefault(info.path, FakeHttpReply::raw(status, body, "application/json"));
        FarmClient farm(server->baseUrl());
        const std::optional<QString> said = farmrequests::run(farm, op);
        QVERIFY2(said, "still waiting on the farm");
        got.said = *said;
        if (op == farmrequests::Op::devices && said->isEmpty())
            got.read = QString::number(farm.devices().size()) + QStringLiteral(" phones");
        got.replyBytes = body.size();
    }
    void longRows(int status, LongRead &got) {
        QJsonArray rows;
        for (int i = 0; i < 2000; ++i)
            rows.append(QJsonObject{{"id", QString::number(i)}, {"caption", QString(100, QLatin1Char('c'))}});
        const QJsonObject refusal{{"message", "too many rows"}, {"rows", rows}};
        const FakeHttpReply reply = FakeHttpReply::json(status, status == 200 ? QJsonValue(rows) : QJsonValue(refusal));
        server->setDefault(QStringLiteral("/rest/v1/jobs"), reply);
        RestClient client(net, server->baseUrl().resolved(QUrl(QStringLiteral("rest/v1"))), QStringLiteral("anon"),
                          QStringLiteral("tok"));
        const Result<QJsonArray> read =
            await(client.select(RestClient::Select(QStringLiteral("jobs"), QStringLiteral("id")).limit(500)));
        got.said = read ? QString() : read.message();
        if (read)
            got.read = QString::number(read->size()) + QStringLiteral(" rows");
        got.replyBytes = reply.body.size();
    }
    void longRoute(int, LongRead &got) {
        FakeRouter router;
        QVERIFY(router.listen());
        QJsonArray points;
        for (int i = 0; i < 4000; ++i)
            points.append(QJsonArray{40.7 + i * 1e-5, -74.0 + i * 1e-5});
        router.setRoute(points);
        HttpDirections directions(QUrl(router.endpoint()), net);
        const Result<QList<GeoPoint>> route =
            await(directions.route(GeoPoint{40.7, -74.0}, GeoPoint{40.74, -73.96}, Transport::walking));
        got.said = route ? QString() : route.message();
        if (route)
            got.read = QString::number(route->size()) + QStringLiteral(" points, the last at ") +
                       QString::number(route->last().lat, 'g', 10) + QLatin1Char(',') +
                       QString::number(route->last().lon, 'g', 10);
        got.replyBytes = QJsonDocument(points).toJson(QJsonDocument::Compact).size();
    }
    void longFeed(int, LongRead &got) {
        const QByteArray feed = longFeedOffering("1.3");
        server->setDefault(QStringLiteral("/appcast.xml"), FakeHttpReply::raw(200, feed, "application/rss+xml"));
        QTemporaryDir dir;
        Updater updater(server->baseUrl().resolved(QUrl(QStringLiteral("appcast.xml"))), QStringLiteral("1.2"),
                        std::nullopt, installedBundle(dir, QStringLiteral("1.2")), {}, nullptr, &net);
        await(updater.check());
        const Updater::State &state = updater.state();
        if (state.kind == Updater::State::Kind::checkFailed)
            got.said = state.message;
        if (state.kind == Updater::State::Kind::updateAvailable)
            got.read = QStringLiteral("update ") + state.version + QStringLiteral(" available");
        got.replyBytes = feed.size();
    }
    void longSession(int, LongRead &got) {
        FakePortals portals;
        // Over a hundred kilobytes of members the app does not read.
        portals.sessionExtras.insert(QStringLiteral("notice"), QString(4 * offthread::smallReply, QLatin1Char('n')));
        const std::shared_ptr<RemoteLink> link = portals.link();
        const Status connected = await(link->connect());
        got.said = connected ? QString() : connected.message();
        if (connected)
            got.read =
                link->farmToken().value_or(QString()) + QStringLiteral(" for ") + link->host().value_or(QString());
        got.replyBytes = json::compact(portals.sessionExtras).size();
    }
    void longDirectory(int, LongRead &got) {
        FakePortals portals;
        portals.devices.clear();
        for (int i = 0; i < 3000; ++i)
            portals.devices.append(QJsonObject{{"key", "phone-" + QString::number(i)},
                                               {"name", "Phone " + QString::number(i)}, {"status", "ready"}});
        const std::shared_ptr<RemoteLink> link = portals.link();
        QVERIFY(await(link->connect()));
        const Result<QList<RemoteLink::Phone>> listed = await(link->phones());
        got.said = listed ? QString() : listed.message();
        if (listed)
            got.read = QString::number(listed->size()) + QStringLiteral(" phones, the last ") + listed->last().key +
                       QStringLiteral(" named ") + listed->last().name + QStringLiteral(", ") + listed->last().status;
        QJsonArray list;
        for (const QJsonObject &d : portals.devices)
            list.append(d);
        got.replyBytes = QJsonDocument(list).toJson(QJsonDocument::Compact).size();
    }

    using LongRun = std::function<void(ReadersTest &, int status, LongRead &)>;
    static const QHash<QString, LongRun> &longReaders() {
        static const QHash<QString, LongRun> all = [] {
            QHash<QString, LongRun> places{
                {QStringLiteral("database rows"), &ReadersTest::longRows},
                {QStringLiteral("map route"), &ReadersTest::longRoute},
                {QStringLiteral("update feed"), &ReadersTest::longFeed},
                {QStringLiteral("remote session"), &ReadersTest::longSession},
                {QStringLiteral("remote directory"), &ReadersTest::longDirectory},
            };
            for (const farmrequests::OpInfo &info : farmrequests::ops())
                places.insert(QStringLiteral("farm ") + QLatin1String(info.name),
                              [op = info.op](ReadersTest &test, int status, LongRead &got) {
                                  test.longFarmReply(op, status, got);
                              });
            return places;
        }();
        return all;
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

    // A long reply is read away from the main thread by every reader that
    // reads one, answers and refusals alike, and reads as it would have: the
    // main thread parses no more of it than a short reply holds.
    void aLongReplyIsReadOffTheMainThread_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said"); // the sentence of its failure; empty: an answer was read
        QTest::addColumn<QString>("read"); // what it read of the answer
        for (const farmrequests::OpInfo &info : farmrequests::ops()) {
            const QString place = QStringLiteral("farm ") + QLatin1String(info.name);
            QTest::newRow(qPrintable(place)) << place << 200 << QString()
                                             << QString(info.op == farmrequests::Op::devices ? "300 phones" : "");
        }
        QTest::newRow("farm tasks, refused") << "farm tasks" << 500 << "the farm is busy" << "";
        QTest::newRow("farm devices, refused") << "farm devices" << 500 << "devices: the farm is busy" << "";
        QTest::newRow("database rows") << "database rows" << 200 << "" << "500 rows";
        QTest::newRow("database rows, refused")
            << "database rows" << 400 << "The backend refused to read jobs (HTTP 400): too many rows." << "";
        QTest::newRow("map route") << "map route" << 200 << "" << "4000 points, the last at 40.73999,-73.96001";
        QTest::newRow("update feed") << "update feed" << 200 << "" << "update 1.3 available";
        QTest::newRow("remote session") << "remote session" << 200 << "" << "tok-1 for mac-a.example.com";
        QTest::newRow("remote directory") << "remote directory" << 200 << ""
                                          << "3000 phones, the last phone-2999 named Phone 2999, ready";
    }
    void aLongReplyIsReadOffTheMainThread() {
        QFETCH(QString, place);
        QFETCH(int, status);
        QFETCH(QString, said);
        QFETCH(QString, read);
        LongRead got;
        const qint64 before = parsedHere();
        longReaders().value(place)(*this, status, got);
        const qint64 onMain = parsedHere() - before;
        if (QTest::currentTestFailed())
            return;
        // A reply the main thread would be seen reading.
        QVERIFY2(got.replyBytes >= offthread::smallReply, QByteArray::number(got.replyBytes).constData());
        QCOMPARE(got.said, said);
        QCOMPARE(got.read, read);
        QVERIFY2(onMain < offthread::smallReply, QByteArray::number(onMain).constData());
    }
};

QTEST_GUILESS_MAIN(ReadersTest)
#include "ReadersTest.moc"
