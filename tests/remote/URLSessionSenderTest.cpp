#include "remote/RemoteFailure.h"
#include "remote/URLSessionSender.h"

#include "support/Await.h"
#include "support/BoundBreakers.h"
#include "support/Patience.h"

#include <QJsonObject>
#include <QTest>

#include <vector>

using namespace tovrel;
using namespace tovrel::test;
using namespace std::chrono_literals;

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
};

QTEST_GUILESS_MAIN(URLSessionSenderTest)
#include "URLSessionSenderTest.moc"
