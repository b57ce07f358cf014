#include "platform/Transfer.h"
#include "support/FakeHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

using namespace tovrel;
using namespace tovrel::test;

// How every HTTP client of the app reads a finished reply, against a real
// peer that answers whole, cuts the body short or stalls after the headers.
class TransferTest : public QObject {
    Q_OBJECT
    QNetworkAccessManager net;

    std::unique_ptr<QNetworkReply> fetch(FakeHttpServer &server, int timeoutMs = 5000) {
        QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("thing"))));
        request.setTransferTimeout(timeoutMs);
        std::unique_ptr<QNetworkReply> reply(net.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(10'000);
        return reply;
    }

private Q_SLOTS:
    void outcomes_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("timedOut");
        const FakeHttpReply ok = FakeHttpReply::raw(200, QByteArray(50, 'x'));
        QTest::newRow("whole") << ok << false << false;
        QTest::newRow("whole error status") << FakeHttpReply::raw(404, "{}") << false << false;
        QTest::newRow("whole server error") << FakeHttpReply::raw(503, "{}") << false << false;
        QTest::newRow("cut short") << FakeHttpReply::truncated(ok, 12) << true << false;
        QTest::newRow("stalled in the body") << FakeHttpReply::stalled(ok, 12) << true << true;
        QTest::newRow("stalled after the headers") << FakeHttpReply::stalled(ok, 0) << true << true;
        QTest::newRow("no answer") << FakeHttpReply::hold() << true << true;
        QTest::newRow("dropped") << FakeHttpReply::drop() << true << false;
    }
    void outcomes() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(bool, failed);
        QFETCH(bool, timedOut);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), reply);
        const std::unique_ptr<QNetworkReply> r = fetch(server, 300);
        QVERIFY(r->isFinished());
        QCOMPARE(Transfer::failed(*r), failed);
        QCOMPARE(Transfer::timedOut(*r), timedOut);
        if (timedOut)
            QCOMPARE(Transfer::describe(*r), QStringLiteral("The request timed out."));
        else if (failed)
            QCOMPARE(Transfer::describe(*r), r->errorString());
    }

    // A reply this app gives up on is cancelled, not timed out.
    void givenUpIsNotATimeout() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), FakeHttpReply::hold());
        QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("thing"))));
        std::unique_ptr<QNetworkReply> reply(net.get(request));
        QTRY_COMPARE(server.heldCount(), 1);
        Transfer::abort(reply.get());
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QVERIFY(Transfer::failed(*reply));
        QVERIFY(!Transfer::timedOut(*reply));
        QVERIFY(Transfer::describe(*reply) != Transfer::timedOutText);
    }
};

QTEST_GUILESS_MAIN(TransferTest)
#include "TransferTest.moc"
