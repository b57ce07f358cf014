#include "remote/RemoteFailure.h"
#include "remote/URLSessionSender.h"

#include "support/Await.h"
#include "support/BoundBreakers.h"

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
    // Six requests the peer does not answer take every connection Qt opens
    // to it on the shared manager: a lease given back still leaves at once,
    // and an ordinary request waits, as it always did.
    void aReleaseLeavesPastUnansweredRequests() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/api/operate/devices"), FakeHttpReply::hold());
        server.setDefault(QStringLiteral("/release"), FakeHttpReply::json(200, QJsonObject{}));
        server.setDefault(QStringLiteral("/other"), FakeHttpReply::json(200, QJsonObject{}));
        URLSessionSender sender;
        const QNetworkRequest polls(server.baseUrl().resolved(QUrl(QStringLiteral("api/operate/devices"))));
        std::vector<QCoro::Task<Result<RemoteAnswer>>> held;
        for (int i = 0; i < 6; ++i)
            held.push_back(sender.send(polls, QByteArrayLiteral("GET"), QByteArray()));
        QTRY_COMPARE(server.heldCount(), 6);

        QNetworkRequest other(server.baseUrl().resolved(QUrl(QStringLiteral("other"))));
        QCoro::Task<Result<RemoteAnswer>> waiting = sender.send(other, QByteArrayLiteral("POST"), QByteArray("{}"));
        QNetworkRequest release(server.baseUrl().resolved(QUrl(QStringLiteral("release"))));
        release.setAttribute(leavesAtOnce, true);
        const Result<RemoteAnswer> given = await(sender.send(release, QByteArrayLiteral("POST"), QByteArray("{}")));
        QVERIFY(given);
        QCOMPARE(given->status, 200);
        QCOMPARE(server.count(QStringLiteral("/other")), 0);
        server.close();
        await(std::move(waiting));
        for (auto &t : held)
            await(std::move(t));
    }
};

QTEST_GUILESS_MAIN(URLSessionSenderTest)
#include "URLSessionSenderTest.moc"
