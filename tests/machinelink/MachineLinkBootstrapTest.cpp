#include "machinelink/MachineLinkBootstrap.h"

#include <QCoroSignal>
#include <QTest>

#include "support/Latch.h"

using namespace tovrel;
using tovrel::test::Latch;

namespace {


} // namespace

class MachineLinkBootstrapTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsEmpty() {
        MachineLinkBootstrap flow;
        QVERIFY(flow.status().isEmpty());
        QVERIFY(!flow.running());
        QVERIFY(!flow.redecide());
        QCOMPARE(&MachineLinkBootstrap::shared(), &MachineLinkBootstrap::shared());
    }

    void statusOfTheEarlyChecks_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("status");
        QTest::newRow("no token") << QString() << "https://api.example" << MachineLinkBootstrap::noTokenStatus;
        QTest::newRow("no base") << "tok" << QString() << MachineLinkBootstrap::noBaseStatus;
        QTest::newRow("linked") << "tok" << "https://api.example" << "linked with tok at https://api.example";
    }
    void statusOfTheEarlyChecks() {
        QFETCH(QString, token);
        QFETCH(QString, base);
        QFETCH(QString, status);
        MachineLinkBootstrap flow;
        QStringList reported;
        MachineLinkPorts ports;
        ports.accessToken = [token]() -> QCoro::Task<std::optional<QString>> {
            co_return token.isEmpty() ? std::nullopt : std::optional(token);
        };
        ports.apiBase = [base]() { return base.isEmpty() ? std::nullopt : std::optional(QUrl(base)); };
        ports.link = [](QString t, QUrl b) -> QCoro::Task<QString> {
            co_return QStringLiteral("linked with ") + t + QStringLiteral(" at ") + b.toString();
        };
        ports.report = [&](const QString &line) { reported << line; };
        QCoro::waitFor(flow.run(ports));
        QCOMPARE(flow.status(), status);
        QCOMPARE(reported, QStringList{status});
        QVERIFY(!flow.running());
    }

    // A run while a pass is under way returns at once; a redecide raised
    // meanwhile gets one more pass, then the flow rests.
    void onePassAtATimeAndRedecide() {
        MachineLinkBootstrap flow;
        Latch latch;
        int passes = 0;
        MachineLinkPorts ports;
        ports.accessToken = [&]() -> QCoro::Task<std::optional<QString>> {
            ++passes;
            co_await qCoro(&latch, &Latch::released);
            co_return QStringLiteral("tok");
        };
        ports.apiBase = [] { return std::optional(QUrl(QStringLiteral("https://api.example"))); };
        ports.link = [&](QString, QUrl) -> QCoro::Task<QString> { co_return QString::number(passes); };
        ports.report = [](const QString &) {};

        auto first = flow.run(ports);
        QVERIFY(flow.running());
        auto second = flow.run(ports);
        QVERIFY(second.isReady());
        flow.setRedecide(true);
        latch.release();
        QTRY_COMPARE(passes, 2);
        QVERIFY(flow.running());
        QVERIFY(!flow.redecide());
        latch.release();
        QTRY_VERIFY(first.isReady());
        QVERIFY(!flow.running());
        QCOMPARE(passes, 2);
        QCOMPARE(flow.status(), QStringLiteral("2"));
    }

    void liveRecordKeepsTheCallersOperations() {
        int tokenCalls = 0;
        auto ports = MachineLinkPorts::live(
            [&]() -> QCoro::Task<std::optional<QString>> {
                ++tokenCalls;
                co_return std::nullopt;
            },
            [] { return std::optional<QUrl>(); });
        MachineLinkBootstrap flow;
        QCoro::waitFor(flow.run(ports));
        QCOMPARE(tokenCalls, 1);
        QCOMPARE(flow.status(), MachineLinkBootstrap::noTokenStatus);
    }
};

QTEST_MAIN(MachineLinkBootstrapTest)
#include "MachineLinkBootstrapTest.moc"
