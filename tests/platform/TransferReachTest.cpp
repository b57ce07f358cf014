#include "platform/CurlTransfers.h"
#include "platform/Transfer.h"
#include "support/OwnNetwork.h"
#include "support/Patience.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <cstdio>

using namespace tovrel;
using namespace std::chrono_literals;

// A server that cannot be reached says why: nothing listens there (the
// connection was refused), or no route leads there. Run in a network of its
// own (see main), where only the loopback is up: 192.0.2.1 and 2001:db8::1
// have no route, and 203.0.113.0/24 a route that the system declares
// unreachable.
class TransferReachTest : public QObject {
    Q_OBJECT
    CurlTransfers transfers{"test-reach"};

private Q_SLOTS:
    void initTestCase() {
        QProcess ip;
        ip.start(QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("unreachable"),
                                        QStringLiteral("203.0.113.0/24")});
        QVERIFY2(ip.waitForFinished(test::kPatienceMs) && ip.exitCode() == 0,
                 qPrintable(QStringLiteral("ip route: ") + QString::fromLocal8Bit(ip.readAllStandardError())));
    }

    void whyNotReached_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");
        const QString refused = QStringLiteral("The server could not be reached: the connection was refused.");
        const QString noRoute = QStringLiteral("The server could not be reached: no route leads to it from this machine.");
        QTest::newRow("nothing listens") << QStringLiteral("http://127.0.0.1:%1/thing") << refused;
        QTest::newRow("no route") << QStringLiteral("http://192.0.2.1:%1/thing") << noRoute;
        QTest::newRow("no route, IPv6") << QStringLiteral("http://[2001:db8::1]:%1/thing") << noRoute;
        QTest::newRow("host unreachable") << QStringLiteral("https://203.0.113.7:%1/thing") << noRoute;
    }
    void whyNotReached() {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        // A port nobody listens on any more.
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        const quint16 port = gone.serverPort();
        gone.close();

        Transfer::Request request(QUrl(address.arg(port)));
        request.bounds = {1 << 20, 1min};
        request.pause = 30s;
        std::shared_ptr<Transfer::Call> call = transfers.start(request);
        QSignalSpy finished(call.get(), &Transfer::Call::finished);
        QVERIFY(call->isFinished() || finished.wait(test::kPatienceMs));
        const Transfer::Read &read = call->read();
        QCOMPARE(read.refusal, Transfer::Refusal::transport);
        QCOMPARE(read.reason, reason);
        QVERIFY(!read.notHttp());
    }
};

// What the program returns when the machine gives it no network of its own:
// ctest counts the test as skipped (its SKIP_RETURN_CODE), with the reason
// in its output.
constexpr int kSkipped = 77;

int main(int argc, char **argv) {
    QString error;
    if (!tovrel::test::enterOwnNetwork(&error)) {
        std::fprintf(stderr, "TransferReachTest: skipped: %s\n", qPrintable(error));
        return kSkipped;
    }
    QCoreApplication app(argc, argv);
    TransferReachTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TransferReachTest.moc"
