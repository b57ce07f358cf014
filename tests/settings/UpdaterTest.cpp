/*
 * Drives the updater through whole checks and compares the state, the compatibility verdict and
 * the badge it ends with. Most tests hand it a fetch function that returns a prepared feed,
 * together with a temporary bundle playing the installed app; one test goes through a local HTTP
 * server instead. A check is a coroutine task, so the tests keep the task and run the event loop
 * until it is ready. The later tests cover checks that overlap and the polling loop, whose sleeps
 * are controlled by hand.
 */
#include "UpdateFeeds.h"

#include "core/Clock.h"
#include "settings/Updater.h"
#include "support/Await.h"
#include "support/BusyReaders.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroSignal>

using namespace tovrel;
using tovrel::test::feedOffering;
using tovrel::test::installedBundle;
using tovrel::test::longFeedOffering;
using State = Updater::State;
using Compat = UpdateCompat::Compatibility;

namespace {

// A fetch the test answers by hand: each request parks until answer().
class ParkedFetch : public QObject {
    Q_OBJECT
public:
    // Filled in step with `answers`: the request for asked[i] reads its result from answers[i].
    QList<QUrl> asked;
    QList<std::shared_ptr<Result<QByteArray>>> answers;

    // The returned function keeps a raw pointer to this object, so the object is declared before
    // the updater that uses it.
    Updater::Fetch fetch() {
        return [this](QUrl url) -> QCoro::Task<Result<QByteArray>> {
            asked.append(url);
            // Shared between the list and the suspended coroutine, so a result written later is
            // seen when the coroutine resumes. It starts as an error because a Result needs some
            // content from the start.
            auto slot = std::make_shared<Result<QByteArray>>(Error(QStringLiteral("unanswered")));
            answers.append(slot);
            // The object may be gone when the coroutine resumes, so the loop tests this pointer
            // before it reads a member.
            QPointer<ParkedFetch> self(this);
            const int index = int(answers.size()) - 1;
            while (self && m_answered <= index)
                co_await qCoro(this, &ParkedFetch::answered);
            co_return *slot;
        };
    }
    void answer(int index, const Result<QByteArray> &r) {
        *answers[index] = r;
        m_answered = std::max(m_answered, index + 1);
        Q_EMIT answered();
    }
Q_SIGNALS:
    void answered();

private:
    int m_answered = 0;
};

// The coroutine has nothing to wait for, so its task is already finished when the call returns.
Updater::Fetch constant(Result<QByteArray> r) {
    return [r](QUrl) -> QCoro::Task<Result<QByteArray>> { co_return r; };
}

void runCheck(Updater &u) {
    // The task is kept in a local for the whole wait. The wait runs the event loop instead of
    // blocking it, so work that comes back through events can finish the check.
    QCoro::Task<void> t = u.check();
    QTRY_VERIFY_WITH_TIMEOUT(t.isReady(), test::kPatienceMs);
}

} // namespace

class UpdaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:

    void startsIdleWithItsDefaults() {
        Updater updater(Updater::defaultAppcastURL());
        QCOMPARE(updater.state(), State::idle());
        QCOMPARE(updater.compatibility(), Compat::undetermined(Updater::notCheckedVerdict));
        // The test program has no bundle of its own.
        QCOMPARE(updater.shortVersion(), QStringLiteral("dev"));
        // The "dev" above is only the fallback for shortVersion(). The bundle version itself stays
        // empty, which is how the gate recognises a dev build.
        QCOMPARE(updater.bundleShortVersion(), std::nullopt);
        // Only the scheme and the path are compared, because the host can be replaced through the
        // environment, as the next test does.
        QCOMPARE(Updater::defaultAppcastURL().scheme(), QStringLiteral("https"));
        QCOMPARE(Updater::defaultAppcastURL().path(), QStringLiteral("/appcast.xml"));
        QVERIFY(!updater.showsUpdateBadge());
    }

    // A host named at run time, with its port, takes the build's place: so
    // the tests give the app a feed on this machine.
    void theFeedHostNamedAtRunTime() {
        // qgetenv returns an empty array both for an unset variable and for an empty one, so
        // whether it was set is remembered separately.
        const bool wasSet = qEnvironmentVariableIsSet("TOVREL_RELEASE_FEED_HOST");
        const QByteArray was = qgetenv("TOVREL_RELEASE_FEED_HOST");
        // A failing QCOMPARE returns from the function early. The guard restores the variable on
        // that path too, so later tests see the environment they started with.
        const auto restore = qScopeGuard([&] {
            if (wasSet)
                qputenv("TOVREL_RELEASE_FEED_HOST", was);
            else
                qunsetenv("TOVREL_RELEASE_FEED_HOST");
        });
        qputenv("TOVREL_RELEASE_FEED_HOST", "127.0.0.1:8443");
        QCOMPARE(Updater::defaultAppcastURL(), QUrl(QStringLiteral("https://127.0.0.1:8443/appcast.xml")));
    }

    // One check, by what the feed offers and what is installed on disk.
    void outcomes_data() {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<State>("expected"); // checkedAt of upToDate ignored
        QTest::addColumn<Compat>("verdict");
        const QUrl dl13(QStringLiteral("https://dl.example/Tovrel-1.3.dmg"));
        QTest::newRow("up to date") << "1.3" << "1.3" << feedOffering("1.3") << State::upToDate({}) << Compat::verified();
        // The version and the download address come from the enclosure, the notes from the item's
        // description.
        QTest::newRow("available with notes") << "1.2" << "1.2" << feedOffering("1.3", "Faster.")
                                              << State::updateAvailable("1.3", dl13, QStringLiteral("Faster.")) << Compat::verified();
        // The feed's 1.3 is newer than the running 1.2, but 1.3 is already on disk, so the gate
        // turns the offer into a withheld one.
        QTest::newRow("withheld: installed differs")
            << "1.2" << "1.3" << feedOffering("1.3")
            << State::updateWithheld("1.3", "This window is running version 1.2, but the app installed on disk is version 1.3. Updates are withheld until the two match.")
            << Compat::mismatch("1.2", "1.3");
        // The enclosure has no version attribute, so the item's title stands in for it. "Version
        // 2.0" does not parse as a version, and the offer is withheld although the gate itself is
        // verified.
        QTest::newRow("withheld: undecidable")
            << "1.2" << "1.2"
            << QByteArray("<rss><item><title>Version 2.0</title><enclosure url=\"https://dl.example/x.dmg\"/></item></rss>")
            << State::updateWithheld("Version 2.0", "the feed's update item does not carry a parseable version (Version 2.0 against running 1.2) — the offer would be decided by string order, not by a version comparison, so it is withheld")
            << Compat::verified();
        // The feed's version in the reason: one line, fenced off.
        QTest::newRow("withheld: undecidable, the feed's version fenced")
            << "1.2" << "1.2"
            << QByteArray("<rss><item><title>\xE2\x80\xAEv2\n.0</title><enclosure url=\"https://dl.example/x.dmg\"/></item></rss>")
            << State::updateWithheld(QStringLiteral("\u202Ev2\n.0"), QStringLiteral("the feed's update item does not carry a parseable version (\u2068\u202Ev2 .0\u2069 against running 1.2) — the offer would be decided by string order, not by a version comparison, so it is withheld"))
            << Compat::verified();
        // The verdict is still verified: it depends on the running and installed versions, not on
        // whether the feed could be read.
        QTest::newRow("not XML") << "1.2" << "1.2" << QByteArray("<rss><item>")
                                 << State::checkFailed("the appcast is not valid XML: Premature end of document.") << Compat::verified();
        // A feed answered with no body holds no feed: nothing says it is up to date.
        QTest::newRow("an empty feed") << "1.2" << "1.2" << QByteArray()
                                       << State::checkFailed("the appcast is not valid XML: Premature end of document.")
                                       << Compat::verified();
        // Valid XML without an item is a failure as well, not a sign that the app is up to date.
        QTest::newRow("no items") << "1.2" << "1.2" << QByteArray("<rss/>")
                                  << State::checkFailed("the appcast parsed but holds no usable update item (every item lacks an enclosure)")
                                  << Compat::verified();
    }
    void outcomes() {
        QFETCH(QString, running);
        QFETCH(QString, installed);
        QFETCH(QByteArray, feed);
        QFETCH(State, expected);
        QFETCH(Compat, verdict);
        QTemporaryDir dir;
        // Neither side has a build number, so the versions alone decide the gate.
        Updater updater(Updater::defaultAppcastURL(), running, std::nullopt, installedBundle(dir, installed), constant(feed));
        runCheck(updater);
        State got = updater.state();
        if (got.kind == State::Kind::upToDate) {
            // The time of the check cannot be predicted. It is tested for validity, then cleared
            // so that the state equals the table's upToDate({}).
            QVERIFY(got.checkedAt.isValid());
            got.checkedAt = {};
        }
        QCOMPARE(got, expected);
        QCOMPARE(updater.compatibility(), verdict);
        // Derived from the expected state: a withheld update must not light the badge.
        QCOMPARE(updater.showsUpdateBadge(), expected.kind == State::Kind::updateAvailable);
    }

    // A feed cut short after its status line was not reached, whatever the
    // status said; a refusal is the server's answer; an answer not in HTTP
    // has no status to refuse, holds no feed that could be read, and says so.
    void transportAndStatus() {
        test::FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/appcast.xml"),
                          test::FakeHttpReply::truncated(test::FakeHttpReply::raw(200, QByteArray(60, ' ')), 10));
        server.setDefault(QStringLiteral("/gone.xml"), test::FakeHttpReply::raw(500, QByteArray("oops")));
        server.setDefault(QStringLiteral("/ssh.xml"),
                          test::FakeHttpReply::verbatim("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n"));
        QTemporaryDir dir;
        // No fetch function is passed here, so the request really goes to the server. The bundle
        // path "none" does not exist, and the outcome is still about the feed.
        Updater cut(server.baseUrl().resolved(QUrl(QStringLiteral("appcast.xml"))), QStringLiteral("1.2"), std::nullopt,
                    dir.filePath("none"));
        test::await(cut.check());
        QCOMPARE(cut.state().kind, State::Kind::checkFailed);
        // The exact wording comes from the network layer, so the test only requires that the
        // message does not present the break as an answer from the server.
        QVERIFY2(!cut.state().message.startsWith(QLatin1String("the appcast server")), qPrintable(cut.state().message));
        Updater refused(server.baseUrl().resolved(QUrl(QStringLiteral("gone.xml"))), QStringLiteral("1.2"), std::nullopt,
                        dir.filePath("none"));
        test::await(refused.check());
        QCOMPARE(refused.state(), State::checkFailed("the appcast server answered HTTP 500"));
        Updater notHttp(server.baseUrl().resolved(QUrl(QStringLiteral("ssh.xml"))), QStringLiteral("1.2"), std::nullopt,
                        dir.filePath("none"));
        test::await(notHttp.check());
        QCOMPARE(notHttp.state(), State::checkFailed("the appcast server answered, but not in HTTP"));
    }

    // A dev build compares with the feed as "dev" and the gate sees no version.
    void devBuild() {
        QTemporaryDir dir;
        // "dev" is no version number, so text order applies: 'd' sorts after '1', the feed's 1.3
        // does not look newer, and the result is up to date.
        Updater updater(Updater::defaultAppcastURL(), std::nullopt, std::nullopt, dir.filePath("none"),
                        constant(feedOffering("1.3")));
        runCheck(updater);
        QCOMPARE(updater.state().kind, State::Kind::upToDate);
        // "zeta" sorts after "dev" and so does look newer, which brings the gate into play. Its
        // dev build reason is expected, not the one about an unparseable version.
        Updater lettered(Updater::defaultAppcastURL(), std::nullopt, std::nullopt, dir.filePath("none"),
                         constant(feedOffering("zeta")));
        runCheck(lettered);
        QCOMPARE(lettered.state(), State::updateWithheld("zeta", "the running process carries no bundle version (a dev build) — the running-vs-installed comparison does not apply"));
        QCOMPARE(lettered.compatibility().kind, Compat::Kind::undetermined);
    }

    void badge() {
        QTemporaryDir dir;
        QByteArray feed = feedOffering("1.3");
        // The feed is captured by reference, so assigning to it below changes what the next check
        // receives.
        Updater updater(Updater::defaultAppcastURL(), QStringLiteral("1.2"), std::nullopt, installedBundle(dir, "1.2"),
                        [&feed](QUrl) -> QCoro::Task<Result<QByteArray>> { co_return feed; });
        runCheck(updater);
        QVERIFY(updater.showsUpdateBadge());
        updater.setDismissedVersion(QStringLiteral("1.3"));
        // Dismissing takes effect at once, without a new check.
        QVERIFY(!updater.showsUpdateBadge());
        runCheck(updater);
        // Being offered 1.3 again does not bring the badge back.
        QVERIFY(!updater.showsUpdateBadge());
        // The dismissal covers 1.3 only, so a different version shows the badge again.
        feed = feedOffering("1.4");
        runCheck(updater);
        QVERIFY(updater.showsUpdateBadge());
    }

    // A check started while an older one's feed is being read decides: the
    // older outcome, read after it, is dropped.
    void aFeedReadAfterANewerCheckIsDropped() {
        QTemporaryDir dir;
        const QUrl older(QStringLiteral("https://a.example/appcast.xml"));
        const QUrl newer(QStringLiteral("https://b.example/appcast.xml"));
        // Made long so that it is read on a worker; the newer check's feed is short.
        const QByteArray offer = longFeedOffering("1.3");
        const Updater::Fetch fetch = [offer, newer](QUrl url) -> QCoro::Task<Result<QByteArray>> {
            co_return url == newer ? feedOffering("1.2") : offer;
        };
        Updater updater(older, QStringLiteral("1.2"), std::nullopt, installedBundle(dir, "1.2"), fetch);
        test::BusyReaders busy;
        // The fetch starts inside check(), so this one has asked the older address before the
        // address changes on the next line.
        QCoro::Task<void> first = updater.check();
        updater.setAppcastURL(newer);
        QCoro::Task<void> second = updater.check();
        QTRY_VERIFY_WITH_TIMEOUT(second.isReady(), test::kPatienceMs);
        QCOMPARE(updater.state().kind, State::Kind::upToDate);
        // Released only after the second check has decided, so the older feed's outcome is the
        // last to arrive.
        busy.release();
        QTRY_VERIFY_WITH_TIMEOUT(first.isReady(), test::kPatienceMs);
        // The older feed offers 1.3 to a running 1.2. Had its outcome been applied, the state
        // would now be updateAvailable.
        QCOMPARE(updater.state().kind, State::Kind::upToDate);
    }

    // The check in flight keeps its address; the newest check decides and a
    // stale outcome is dropped.
    void overlappingChecks() {
        QTemporaryDir dir;
        ParkedFetch parked;
        const QUrl first(QStringLiteral("https://a.example/appcast.xml"));
        const QUrl second(QStringLiteral("https://b.example/appcast.xml"));
        Updater updater(first, QStringLiteral("1.2"), std::nullopt, installedBundle(dir, "1.2"), parked.fetch());
        QCoro::Task<void> one = updater.check();
        // check() runs up to its first suspension before it returns, so the state has already
        // changed.
        QCOMPARE(updater.state(), State::checking());
        updater.setAppcastURL(second);
        // A new address neither redirects the request in flight nor starts another.
        QCOMPARE(parked.asked, QList<QUrl>{first});
        QCoro::Task<void> two = updater.check();
        QCOMPARE(parked.asked, (QList<QUrl>{first, second}));
        parked.answer(1, Result<QByteArray>(feedOffering("1.2")));
        QTRY_VERIFY_WITH_TIMEOUT(two.isReady(), test::kPatienceMs);
        QCOMPARE(updater.state().kind, State::Kind::upToDate);
        parked.answer(0, Result<QByteArray>(feedOffering("1.3")));
        QTRY_VERIFY_WITH_TIMEOUT(one.isReady(), test::kPatienceMs);
        QCOMPARE(updater.state().kind, State::Kind::upToDate);
    }

    // At once, then every six hours; a stop raised during the sleep wakes it
    // and ends the loop without another check.
    void pollLoop() {
        ManualSleeper sleeper;
        // Sleeps stay parked until released, so the six hours pass only when the test says so.
        sleeper.hold = true;
        QList<QUrl> fetched;
        bool fail = true;
        const QUrl feed(QStringLiteral("https://feed.example/appcast.xml"));
        Updater updater(feed, QStringLiteral("1.2"), std::nullopt, std::nullopt,
                        [&](QUrl url) -> QCoro::Task<Result<QByteArray>> {
                            fetched.append(url);
                            // The first round fails on purpose, to show that the loop goes to
                            // sleep and tries again after a failed check.
                            if (fail)
                                co_return BadAppcastResponse{503}.error();
                            co_return feedOffering("1.2");
                        },
                        &sleeper);
        auto stop = std::make_shared<Updater::PollStop>();
        QCoro::Task<void> loop = updater.runPollLoop(stop);
        // A parked sleeper means that the first check is over, so the state can be compared
        // without a race.
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, test::kPatienceMs);
        QCOMPARE(fetched, QList<QUrl>{feed});
        QCOMPARE(updater.state(), State::checkFailed("the appcast server answered HTTP 503"));
        QCOMPARE(sleeper.requested.size(), size_t(1));
        QCOMPARE(sleeper.requested[0], std::chrono::milliseconds(std::chrono::hours(6)));

        fail = false;
        sleeper.release();
        QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 2, test::kPatienceMs);
        // The fetch is counted before its feed is read. Waiting until the loop sleeps again makes
        // sure that the second outcome has been applied.
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, test::kPatienceMs);
        QCOMPARE(updater.state().kind, State::Kind::upToDate);

        // The sleep is still held here, so the loop can become ready only because the stop itself
        // wakes it.
        stop->stop();
        QTRY_VERIFY_WITH_TIMEOUT(loop.isReady(), test::kPatienceMs);
        QCOMPARE(fetched.size(), 2);
        // Releasing the sleeper and running the event loop once gives a leftover wake-up its
        // chance; the count has to stay at two.
        sleeper.release();
        QTest::qWait(0);
        QCOMPARE(fetched.size(), 2);
    }
};

// The core application object supplies the event loop that the waits above depend on.
QTEST_GUILESS_MAIN(UpdaterTest)
#include "UpdaterTest.moc"
