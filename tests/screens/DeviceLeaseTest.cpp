/*
 * Runs DeviceLease against a fake farm and a hand-driven sleeper, so heartbeats happen when a test
 * lets them and not by the clock. A take posts to the device's lease path; a valid grant starts a
 * beat that sleeps, posts a heartbeat and sleeps again until the lease is released, lost or
 * replaced. The later tests cover grants that arrive after their holder let go, and HeldLeases,
 * which gives leases back on quitting and counts the answers still due. The fakes record paths,
 * bodies and requested sleeps, and the checks read those records.
 */
#include "Await.h"
#include "FakeLeaseAPI.h"

#include "core/Clock.h"
#include "screens/DeviceLease.h"
#include "screens/HeldLeases.h"
#include "support/Patience.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

using namespace tovrel;
using namespace std::chrono_literals;

namespace {

// Entries in extra are added to the grant or replace its fields: a ttl of 30 gives lease_id, epoch
// and ttl together.
LeaseAPIResult grantReply(QJsonObject extra = {}) {
    QJsonObject json{{QStringLiteral("lease_id"), QStringLiteral("L1")}, {QStringLiteral("epoch"), 4}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return {200, json};
}

// The farm grants every take (L1, epoch 4) and accepts everything else.
void grantEveryTake(FakeLeaseAPI &api) {
    // Only a take's path ends in "/lease"; heartbeats and releases have a further segment and get
    // the empty 200.
    api.reply = [](const QString &path) {
        return path.endsWith(QLatin1String("/lease")) ? grantReply() : LeaseAPIResult{200, {}};
    };
}

} // namespace

// In these tests the lease is declared after the fake farm, the sleeper and any HeldLeases. It is
// given raw pointers to them, so it has to be destroyed first.
class DeviceLeaseTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void takesAndBeats_data() {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<qint64>("intervalMs");
        // The interval is the ttl times the fraction given to the lease, here a third, and at
        // least 5 s. So 30 gives 10 s, while 6 would give 2 s and is raised to 5 s, as is a
        // negative ttl. A missing ttl, or one that is a string, gives 20 s, the same as a ttl of
        // 60.
        QTest::newRow("ttl 30") << QJsonObject{{QStringLiteral("ttl"), 30}} << qint64(10000);
        QTest::newRow("no ttl") << QJsonObject{} << qint64(20000);
        QTest::newRow("ttl not a number") << QJsonObject{{QStringLiteral("ttl"), QStringLiteral("30")}}
                                          << qint64(20000);
        QTest::newRow("floor") << QJsonObject{{QStringLiteral("ttl"), 6}} << qint64(5000);
        QTest::newRow("negative ttl") << QJsonObject{{QStringLiteral("ttl"), -1}} << qint64(5000);
    }
    void takesAndBeats() {
        QFETCH(QJsonObject, extra);
        QFETCH(qint64, intervalMs);
        FakeLeaseAPI api;
        api.reply = [&](const QString &path) {
            return path.endsWith(QLatin1String("/lease")) ? grantReply(extra) : LeaseAPIResult{200, {}};
        };
        ManualSleeper sleeper;
        // With hold set, a sleep parks until release() is called, so no test has to wait out a
        // real interval.
        sleeper.hold = true;
        DeviceLease lease(&api, QStringLiteral("iphone-1"), 1.0 / 3.0, {}, &sleeper);
        QVERIFY(awaitTask(lease.acquire()));
        QVERIFY(lease.isHeld());
        QCOMPARE(lease.grant(), (LeaseGrant{QStringLiteral("L1"), 4}));
        QCOMPARE(api.calls.at(0).path, QStringLiteral("devices/iphone-1/lease"));
        QCOMPARE(api.calls.at(0).body, QJsonObject{});
        // Two rounds show that the beat goes back to sleep for the same interval after a
        // heartbeat. The wait for a parked sleep comes first, because release() needs a sleeper to
        // wake.
        for (int beat = 1; beat <= 2; ++beat) {
            QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, test::kPatienceMs);
            QCOMPARE(sleeper.requested.back(), std::chrono::milliseconds(intervalMs));
            sleeper.release();
            QTRY_COMPARE_WITH_TIMEOUT(api.count(QStringLiteral("/heartbeat")), beat, test::kPatienceMs);
        }
        const auto &beat = api.calls.last();
        QCOMPARE(beat.path, QStringLiteral("devices/iphone-1/lease/heartbeat"));
        // The text can be compared byte for byte because QJsonObject keeps its keys sorted. It
        // also shows the epoch going out as a whole number.
        QCOMPARE(QJsonDocument(beat.body).toJson(QJsonDocument::Compact), QByteArray(R"({"epoch":4,"lease_id":"L1"})"));
    }

    void refusedTakes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("json");
        // Status 200 is not enough for a grant: the lease id must be present and the epoch must be
        // a whole number, not "4" or 4.5.
        QTest::newRow("epoch a string") << 200 << QJsonObject{{QStringLiteral("lease_id"), QStringLiteral("L1")},
                                                              {QStringLiteral("epoch"), QStringLiteral("4")}};
        QTest::newRow("no lease id") << 200 << QJsonObject{{QStringLiteral("epoch"), 4}};
        QTest::newRow("fractional epoch") << 200 << QJsonObject{{QStringLiteral("lease_id"), QStringLiteral("L1")},
                                                                {QStringLiteral("epoch"), 4.5}};
        // The body is a valid grant, so here the status alone must refuse the take.
        QTest::newRow("conflict") << 409 << grantReply().json;
        QTest::newRow("no reply") << 0 << QJsonObject{};
    }
    void refusedTakes() {
        QFETCH(int, status);
        QFETCH(QJsonObject, json);
        FakeLeaseAPI api;
        api.reply = [&](const QString &) { return LeaseAPIResult{status, json}; };
        ManualSleeper sleeper;
        int lost = 0;
        DeviceLease lease(&api, QStringLiteral("k"), 1.0 / 3.0, [&] { ++lost; }, &sleeper);
        QVERIFY(!awaitTask(lease.acquire()));
        QCOMPARE(lease.state(), DeviceLease::State::Idle);
        // With no grant there is nothing to affirm, so this fails without asking the farm.
        QVERIFY(!awaitTask(lease.affirm()));
        QCOMPARE(api.calls.size(), 1); // the take only: no beat, no affirm request
        QVERIFY(sleeper.requested.empty());
        // A take that never succeeded is not a loss, so the callback stays silent.
        QCOMPARE(lost, 0);
    }

    void lossIsReportedOnce() {
        FakeLeaseAPI api;
        // Captured by reference: changing it later changes the answer to every request other than
        // a take.
        int beatStatus = 200;
        api.reply = [&](const QString &path) {
            return path.endsWith(QLatin1String("/lease")) ? grantReply() : LeaseAPIResult{beatStatus, {}};
        };
        ManualSleeper sleeper;
        sleeper.hold = true;
        int lost = 0;
        DeviceLease lease(&api, QStringLiteral("k"), 1.0 / 3.0, [&] { ++lost; }, &sleeper);
        QVERIFY(awaitTask(lease.acquire()));
        QVERIFY(awaitTask(lease.affirm()));
        // Set after the affirm has passed, so the next request to be refused is the background
        // beat.
        beatStatus = 410;
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, test::kPatienceMs);
        sleeper.release(); // the background beat is refused
        QTRY_COMPARE_WITH_TIMEOUT(lost, 1, test::kPatienceMs);
        QCOMPARE(lease.state(), DeviceLease::State::Lost);
        // Releasing a lost lease only moves it from Lost to Idle, since there is no grant left to
        // hand back.
        const int sent = api.calls.size();
        QVERIFY(!awaitTask(lease.affirm()));
        awaitTask(lease.release());
        QCOMPARE(api.calls.size(), sent); // neither sends anything
        QCOMPARE(lease.state(), DeviceLease::State::Idle);
        // Nothing signals that a beat has not gone on, so the event loop gets a moment in which a
        // stray one could park again.
        QTest::qWait(20);
        QCOMPARE(sleeper.parked(), 0); // the beat ended
        QCOMPARE(lost, 1);
        // A refused affirm loses a fresh lease, again once.
        beatStatus = 200;
        // The same object can be taken again after a loss. Its new beat stays parked, so the
        // second loss can come only from the affirm.
        QVERIFY(awaitTask(lease.acquire()));
        beatStatus = 500;
        QVERIFY(!awaitTask(lease.affirm()));
        QCOMPARE(lost, 2);
    }

    void releaseHandsBackTheGrant() {
        FakeLeaseAPI api;
        api.reply = [&](const QString &path) {
            return path.endsWith(QLatin1String("/lease")) ? grantReply() : LeaseAPIResult{200, {}};
        };
        ManualSleeper sleeper;
        sleeper.hold = true;
        // The key is one path segment, whatever it holds.
        DeviceLease lease(&api, QStringLiteral("a/b?c"), 1.0 / 3.0, {}, &sleeper);
        QVERIFY(awaitTask(lease.acquire()));
        // The slash and the question mark are percent-encoded; left as they are, they would split
        // the path or start a query.
        QCOMPARE(api.calls.at(0).path, QStringLiteral("devices/a%2Fb%3Fc/lease"));
        // The task runs up to its first wait as soon as it is called, so the state can be checked
        // before it is awaited.
        auto releasing = lease.release();
        QCOMPARE(lease.state(), DeviceLease::State::Idle); // before the farm answers
        awaitTask(std::move(releasing));
        QCOMPARE(api.calls.last().path, QStringLiteral("devices/a%2Fb%3Fc/lease/release"));
        // A release names the lease by its id alone, whereas a heartbeat also carries the epoch.
        QCOMPARE(api.calls.last().body, (QJsonObject{{QStringLiteral("lease_id"), QStringLiteral("L1")}}));
        sleeper.release(); // the old beat wakes and finds nothing to do
        QTest::qWait(20);
        QCOMPARE(api.count(QStringLiteral("/heartbeat")), 0);
    }

    void retakingForgetsTheOldGrant() {
        FakeLeaseAPI api;
        int n = 0;
        // Each take gets its own grant, L1 with epoch 1 and then L2 with epoch 2, so a heartbeat
        // shows which one it belongs to.
        api.reply = [&](const QString &path) {
            if (!path.endsWith(QLatin1String("/lease")))
                return LeaseAPIResult{200, {}};
            ++n;
            return LeaseAPIResult{200, {{QStringLiteral("lease_id"), QStringLiteral("L%1").arg(n)},
                                        {QStringLiteral("epoch"), n}}};
        };
        ManualSleeper sleeper;
        sleeper.hold = true;
        DeviceLease lease(&api, QStringLiteral("k"), 1.0 / 3.0, {}, &sleeper);
        QVERIFY(awaitTask(lease.acquire()));
        // Taking again while holding replaces the grant and sends no release for the old one.
        QVERIFY(awaitTask(lease.acquire()));
        QCOMPARE(api.count(QStringLiteral("/release")), 0);
        QCOMPARE(lease.grant()->leaseId, QStringLiteral("L2"));
        sleeper.release(); // only the newest beat goes on
        QTRY_COMPARE_WITH_TIMEOUT(api.count(QStringLiteral("/heartbeat")), 1, test::kPatienceMs);
        QCOMPARE(api.calls.last().body.value(QLatin1String("lease_id")).toString(), QStringLiteral("L2"));
    }

    void aTakeOvertakenByReleaseIsHandedBack() {
        FakeLeaseAPI api;
        api.reply = [&](const QString &path) {
            return path.endsWith(QLatin1String("/lease")) ? grantReply() : LeaseAPIResult{200, {}};
        };
        ManualSleeper sleeper;
        DeviceLease lease(&api, QStringLiteral("k"), 1.0 / 3.0, {}, &sleeper);
        // Not awaited here, so the release below runs while the take is still unanswered.
        auto taking = lease.acquire();
        awaitTask(lease.release()); // sent while the take is in flight: nothing held yet
        QVERIFY(!awaitTask(std::move(taking)));
        QVERIFY(!lease.isHeld());
        // This one release comes from the take itself: its grant arrived after the lease had been
        // let go, so it was handed back.
        QTRY_COMPARE_WITH_TIMEOUT(api.count(QStringLiteral("/release")), 1, test::kPatienceMs);
        // No sleep was ever asked for, so the overtaken take did not start a beat.
        QVERIFY(sleeper.requested.empty());
    }

    // The lease went away while the farm was granting a take: the grant has
    // no holder and goes straight back, with the id the farm gave it.
    void aTakeOutlivingItsLeaseIsHandedBack() {
        FakeLeaseAPI api;
        grantEveryTake(api);
        ManualSleeper sleeper;
        // Held by pointer so that the test can destroy it in the middle of a take.
        auto lease = std::make_unique<DeviceLease>(&api, QStringLiteral("k"), 1.0 / 3.0, [] {}, &sleeper);
        api.hold = true;
        auto taking = lease->acquire();
        lease.reset();
        // Holding ends before the grant is let through, so the release that follows it is answered
        // and not held as well.
        api.hold = false;
        api.answerHeld();
        // The task outlives the lease object and still ends, reporting that nothing was taken.
        QVERIFY(!awaitTask(std::move(taking)));
        QTRY_COMPARE_WITH_TIMEOUT(api.count(QStringLiteral("/release")), 1, test::kPatienceMs);
        QCOMPARE(api.calls.last().path, QStringLiteral("devices/k/lease/release"));
        QCOMPARE(api.calls.last().body, (QJsonObject{{QStringLiteral("lease_id"), QStringLiteral("L1")}}));
        QVERIFY(sleeper.requested.empty());
    }

    // Quitting asks the held leases to give themselves back and waits for
    // the farm's answer to each release.
    void givenBackWhenQuitting() {
        FakeLeaseAPI api;
        grantEveryTake(api);
        ManualSleeper sleeper;
        sleeper.hold = true;
        HeldLeases held;
        DeviceLease lease(&api, QStringLiteral("k"), 1.0 / 3.0, {}, &sleeper, &held);
        // Registered with the same HeldLeases but never taken, to show that giving back skips it.
        DeviceLease idle(&api, QStringLiteral("other"), 1.0 / 3.0, {}, &sleeper, &held);
        QVERIFY(awaitTask(lease.acquire()));
        QCOMPARE(held.answersDue(), 0);
        QSignalSpy settled(&held, &HeldLeases::settled);

        // Set only now, so the take above was answered and the release below is the one held.
        api.hold = true;
        held.giveAllBack();
        QVERIFY(!lease.isHeld());
        // Counted without waiting: giveAllBack() has sent the release by the time it returns.
        QCOMPARE(api.count(QStringLiteral("/release")), 1); // the idle lease sends nothing
        QCOMPARE(api.calls.last().path, QStringLiteral("devices/k/lease/release"));
        QCOMPARE(api.calls.last().body, (QJsonObject{{QStringLiteral("lease_id"), QStringLiteral("L1")}}));
        // The lease already counts as not held, but the farm's answer is still due, and settled
        // waits for it.
        QCOMPARE(held.answersDue(), 1);
        api.answerHeld();
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, test::kPatienceMs);
        QCOMPARE(held.answersDue(), 0);
    }

    // A take still out when quitting: its grant goes straight back, and
    // quitting waits for both answers.
    void aTakeOutWhenQuittingIsHandedBack() {
        FakeLeaseAPI api;
        grantEveryTake(api);
        ManualSleeper sleeper;
        HeldLeases held;
        QSignalSpy settled(&held, &HeldLeases::settled);
        DeviceLease lease(&api, QStringLiteral("k"), 1.0 / 3.0, {}, &sleeper, &held);
        api.hold = true;
        auto taking = lease.acquire();
        // A take counts as an answer due from the moment it is sent, before there is any grant.
        QCOMPARE(held.answersDue(), 1);
        held.giveAllBack();
        QCOMPARE(api.count(QStringLiteral("/release")), 0); // nothing held yet

        // Holding is still on, so the release sent in reply to this grant is held in its turn.
        api.answerHeld(); // the grant arrives
        QTRY_COMPARE_WITH_TIMEOUT(api.count(QStringLiteral("/release")), 1, test::kPatienceMs);
        QCOMPARE(api.calls.last().body, (QJsonObject{{QStringLiteral("lease_id"), QStringLiteral("L1")}}));
        // The release's answer is now due in place of the take's. The count must not touch zero
        // between them, or settled would fire while the release is still out.
        QCOMPARE(held.answersDue(), 1);
        QCOMPARE(settled.count(), 0);
        // Answers the release, after which nothing is due and settled fires once.
        api.answerHeld();
        QVERIFY(!awaitTask(std::move(taking)));
        QCOMPARE(settled.count(), 1);
        QVERIFY(!lease.isHeld());
        QVERIFY(sleeper.requested.empty());
    }

    // A lease leaves the held ones with its object: quitting asks nothing
    // of it.
    void aDestroyedLeaseIsNotAsked() {
        FakeLeaseAPI api;
        grantEveryTake(api);
        ManualSleeper sleeper;
        sleeper.hold = true;
        HeldLeases held;
        {
            DeviceLease lease(&api, QStringLiteral("k"), 1.0 / 3.0, {}, &sleeper, &held);
            QVERIFY(awaitTask(lease.acquire()));
        }
        // The lease was still held when its scope ended. Its destructor must take it off the list,
        // or this call would reach a dead object; neither step sends a release.
        held.giveAllBack();
        QCOMPARE(api.count(QStringLiteral("/release")), 0);
        QCOMPARE(held.answersDue(), 0);
    }
};

// No widgets are used, so a core application with its event loop is enough.
QTEST_GUILESS_MAIN(DeviceLeaseTest)
#include "DeviceLeaseTest.moc"
