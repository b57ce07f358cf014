#include "core/Clock.h"
#include "settings/Updater.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"

#include <QTest>

using namespace tovrel;

class UpdaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A feed cut short after its status line was not reached, whatever the
    // status said.
    void feedCutShortIsAFailedCheck() {
        test::FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/appcast.xml"),
                          test::FakeHttpReply::truncated(test::FakeHttpReply::raw(200, QByteArray(60, ' ')), 10));
        Updater updater(server.baseUrl().resolved(QUrl(QStringLiteral("appcast.xml"))));
        test::await(updater.check());
        QCOMPARE(updater.phase(), Updater::Phase::Failed);
        QCOMPARE(updater.lastError(), std::optional<QString>(QStringLiteral("The release feed could not be reached. Try again later.")));
    }

    void startsIdleWithItsDefaults() {
        Updater updater(Updater::defaultAppcastURL());
        QCOMPARE(updater.phase(), Updater::Phase::Idle);
        QCOMPARE(updater.compatibility(), Updater::notCheckedVerdict);
        QCOMPARE(updater.shortVersion(), QStringLiteral("dev"));
        QCOMPARE(Updater::defaultAppcastURL().scheme(), QStringLiteral("https"));
        QCOMPARE(Updater::defaultAppcastURL().path(), QStringLiteral("/appcast.xml"));
        Updater given(Updater::defaultAppcastURL(), QStringLiteral("1.4.0"), QStringLiteral("140"));
        QCOMPARE(given.shortVersion(), QStringLiteral("1.4.0"));
        QCOMPARE(given.build(), QStringLiteral("140"));
    }

    // At once, then every six hours; a failure is kept, not thrown; a stop
    // raised during the sleep ends the loop without another check.
    void pollLoop() {
        ManualSleeper sleeper;
        sleeper.hold = true;
        QList<QUrl> fetched;
        bool fail = true;
        const QUrl feed(QStringLiteral("https://feed.example/appcast.xml"));
        Updater updater(feed, std::nullopt, std::nullopt, std::nullopt,
                        [&](QUrl url) -> QCoro::Task<Result<QByteArray>> {
                            fetched.append(url);
                            if (fail)
                                co_return Error(QStringLiteral("The release feed could not be reached."));
                            co_return QByteArray("<rss/>");
                        },
                        &sleeper);
        auto stop = std::make_shared<bool>(false);
        auto loop = updater.runPollLoop(stop);
        QCOMPARE(fetched, QList<QUrl>{feed});
        QCOMPARE(updater.phase(), Updater::Phase::Failed);
        QCOMPARE(updater.lastError(), std::optional(QStringLiteral("The release feed could not be reached.")));
        QCOMPARE(sleeper.requested.size(), size_t(1));
        QCOMPARE(sleeper.requested[0], std::chrono::milliseconds(std::chrono::hours(6)));

        fail = false;
        sleeper.release();
        QTRY_COMPARE(fetched.size(), 2);
        QCOMPARE(updater.phase(), Updater::Phase::Checked);
        QVERIFY(!updater.lastError());

        *stop = true;
        sleeper.release();
        QTRY_VERIFY(loop.isReady());
        QCOMPARE(fetched.size(), 2);
    }
};

QTEST_MAIN(UpdaterTest)
#include "UpdaterTest.moc"
