#include "remote/RemoteFailure.h"
#include "remote/URLSessionSender.h"

#include "support/Await.h"
#include "support/BoundBreakers.h"

#include <QTest>

using namespace tovrel;
using namespace tovrel::test;
using namespace std::chrono_literals;

// Every request of remote control against a peer that answers past its
// bounds: an answer too large is one that could not be read, never one that
// did not come; one that trickles ends at the deadline as a failed transfer.
class URLSessionSenderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendKeepsToItsBounds_data() {
        BoundBreakers::addColumns();
        BoundBreakers::addRows(QStringLiteral("remote"), URLSessionSender::answerBytes);
    }
    void sendKeepsToItsBounds() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, past);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/api/operate/devices"), reply);
        URLSessionSender sender(RemoteRoute(), Transfer::Bounds{URLSessionSender::answerBytes, 300ms});
        const QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("api/operate/devices"))));
        const Result<RemoteAnswer> answer = await(sender.send(request, QByteArrayLiteral("GET"), QByteArray()));
        QVERIFY(!answer);
        QCOMPARE(server.count(QStringLiteral("/api/operate/devices")), 1);
        QCOMPARE(RemoteFailure::from(answer.error()),
                 std::optional(RemoteFailure(past == QLatin1String("size") ? RemoteFailure::Case::badAnswer
                                                                           : RemoteFailure::Case::transport)));
        QVERIFY(BoundBreakers::readNoFurther(server));
    }
};

QTEST_GUILESS_MAIN(URLSessionSenderTest)
#include "URLSessionSenderTest.moc"
