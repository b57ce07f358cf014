#include "remote/RemoteFailure.h"
#include "remote/RemoteModel.h"
#include "remote/URLSessionSender.h"

#include "support/Await.h"
#include "support/BoundBreakers.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QJsonObject>
#include <QTest>

#include <vector>

using namespace tovrel;
using namespace tovrel::test;
using namespace std::chrono_literals;

namespace {

// Remote control's own sender with its requests sent over plain http: the
// fake peers here speak no TLS, and what counts is how an answer is read.
class OverPlainHttp final : public RemoteSending {
public:
    OverPlainHttp(RemoteRoute route, Transfer::Bounds bounds) : m_sender(std::move(route), bounds) {}
    QCoro::Task<Result<RemoteAnswer>> send(Transfer::Request request, QByteArray method, QByteArray body) override {
        request.url.setScheme(QStringLiteral("http"));
        return m_sender.send(std::move(request), std::move(method), std::move(body));
    }

private:
    URLSessionSender m_sender;
};

} // namespace

// Every request of remote control against a peer that answers past its
// bounds: an answer too large is one that could not be read, never one that
// did not come; one that trickles ends at the deadline as a failed transfer.
class URLSessionSenderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Requests the peer does not answer hold up no later one: a lease given
    // back leaves at once, and so does any other request.
    void noRequestWaitsForUnansweredOnes() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/api/operate/devices"), FakeHttpReply::hold());
        server.setDefault(QStringLiteral("/release"), FakeHttpReply::json(200, QJsonObject{}));
        server.setDefault(QStringLiteral("/other"), FakeHttpReply::json(200, QJsonObject{}));
        URLSessionSender sender;
        const Transfer::Request polls(server.baseUrl().resolved(QUrl(QStringLiteral("api/operate/devices"))));
        std::vector<QCoro::Task<Result<RemoteAnswer>>> held;
        for (int i = 0; i < 8; ++i)
            held.push_back(sender.send(polls, QByteArrayLiteral("GET"), QByteArray()));
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 8, kPatienceMs);

        const Transfer::Request release(server.baseUrl().resolved(QUrl(QStringLiteral("release"))));
        const Result<RemoteAnswer> given = await(sender.send(release, QByteArrayLiteral("POST"), QByteArray("{}")));
        QVERIFY(given);
        QCOMPARE(given->status, 200);
        const Transfer::Request other(server.baseUrl().resolved(QUrl(QStringLiteral("other"))));
        const Result<RemoteAnswer> answered = await(sender.send(other, QByteArrayLiteral("POST"), QByteArray("{}")));
        QVERIFY(answered);
        QCOMPARE(answered->status, 200);
        server.close();
        for (auto &t : held)
            await(std::move(t));
    }

    // An answer not in HTTP is an answer of no status, which the callers
    // read as refused with status 0 (its sentence says it was not HTTP); a
    // connection that could not be made is a transport failure.
    void whatCameBack_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("answer");
        QTest::newRow("an SSH server") << QByteArray("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n") << true;
        QTest::newRow("a status line of no HTTP") << QByteArray("HTTP/1.1 abc\r\n\r\n") << true;
        QTest::newRow("nobody there") << QByteArray() << false;
    }
    void whatCameBack() {
        QFETCH(QByteArray, wire);
        QFETCH(bool, answer);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/api/operate/devices"), FakeHttpReply::verbatim(wire));
        const Transfer::Request request(server.baseUrl().resolved(QUrl(QStringLiteral("api/operate/devices"))));
        if (!answer)
            server.close();
        URLSessionSender sender;
        const Result<RemoteAnswer> got = await(sender.send(request, QByteArrayLiteral("GET"), QByteArray()));
        QCOMPARE(bool(got), answer);
        if (answer) {
            QCOMPARE(got->status, 0);
            QVERIFY(got->body.isEmpty());
        } else {
            const std::optional<RemoteFailure> failure = RemoteFailure::from(got.error());
            QVERIFY(failure);
            QCOMPARE(failure->kind(), RemoteFailure::Case::transport);
        }
    }

    // A peer that answered with what the transport does not read (packed,
    // framed in a way it does not take off, too large) was reached: the
    // Remote page says who answered, never that the network could not be
    // reached. The backend's directory, the control plane's session, the
    // Mac's phone list; and a Mac's phone list that came whole but is JSON
    // cut short is an answer that could not be read, as the page says of
    // any phone list it cannot read.
    void anAnswerNotReadIsNoFailureToReach_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("said"); // for the Mac: what the page says
        const QByteArray ok = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        const QByteArray json = "{}";
        const QByteArray chunk = "2\r\n{}\r\n0\r\n\r\n";
        const QList<std::pair<const char *, FakeHttpReply>> replies = {
            {"a coding of no known name", FakeHttpReply::verbatim(ok + "Transfer-Encoding: x-foo, chunked\r\n\r\n" + chunk)},
            {"chunks in chunks", FakeHttpReply::verbatim(ok + "Transfer-Encoding: chunked, chunked\r\n\r\n" + chunk)},
            {"gzip", FakeHttpReply::verbatim(ok + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunk)},
            {"codings on two lines",
             FakeHttpReply::verbatim(ok + "Transfer-Encoding: x-foo\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk)},
            {"too large", FakeHttpReply::raw(200, QByteArray(4096, ' ') + json)},
        };
        const QString macAnswered = QStringLiteral("That Mac answered, but its answer could not be read.");
        for (const char *who : {"backend", "control plane", "Mac"}) {
            for (const auto &[name, reply] : replies)
                QTest::addRow("%s, %s", who, name) << QString::fromLatin1(who) << reply << macAnswered;
        }
        QTest::newRow("Mac, JSON cut short")
            << QStringLiteral("Mac") << FakeHttpReply::raw(200, "{\"devices\": [", "application/json")
            << QStringLiteral("The control plane's answer could not be read.");
    }
    void anAnswerNotReadIsNoFailureToReach() {
        QFETCH(QString, who);
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, said);
        const QString org = QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b");
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/rest/v1/org_members"), reply);
        server.setDefault(QStringLiteral("/api/operate/session"),
                          who == QLatin1String("control plane")
                              ? reply
                              : FakeHttpReply::json(200, QJsonObject{{"host", "mac-a.sim.test"}, {"sessionToken", "tok-1"}}));
        server.setDefault(QStringLiteral("/api/devices"), reply);
        const RemoteRoute route({{QStringLiteral("mac-a.sim.test"), server.port()},
                                 {QStringLiteral("backend.sim.test"), server.port()}});
        RemotePorts ports;
        ports.accessToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("user-token"); };
        ports.apiBase = [&server] { return std::optional<QUrl>(server.baseUrl()); };
        ports.backendURL = QStringLiteral("https://backend.sim.test");
        ports.route = route;
        ports.sender = [route] { return std::make_shared<OverPlainHttp>(route, Transfer::Bounds{1024, 60s}); };
        RemoteModel page(ports);
        if (who == QLatin1String("backend")) {
            await(page.loadMacs());
            QCOMPARE(server.count(QStringLiteral("/rest/v1/org_members")), 1);
            QCOMPARE(page.status(), std::optional(QStringLiteral("The control plane's answer could not be read.")));
            return;
        }
        page.connectMac(org, OrgRegistration::MachineRow{QStringLiteral("0d5b7c3a-1e2f-4a6b-8c9d-0e1f2a3b4c5d"), org,
                                                         QStringLiteral("Studio Mac"), std::nullopt});
        QTRY_VERIFY_WITH_TIMEOUT(page.status() != std::optional(RemoteModel::connecting()), kPatienceMs);
        if (who == QLatin1String("control plane")) {
            QCOMPARE(page.status(), std::optional(QStringLiteral("The control plane's answer could not be read.")));
        } else {
            QCOMPARE(server.count(QStringLiteral("/api/devices")), 1);
            QCOMPARE(page.status(), std::optional(said));
        }
    }
};

QTEST_GUILESS_MAIN(URLSessionSenderTest)
#include "URLSessionSenderTest.moc"
