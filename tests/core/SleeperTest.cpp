#include "core/Clock.h"
#include "core/Gate.h"
#include "support/Patience.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

using namespace tovrel;

namespace {

// A loop body's one sleep on its owner's behalf; `done` says it resumed.
QCoro::Task<void> sleepFor(Sleeper &sleeper, std::chrono::milliseconds d, const QObject *owner, bool &done) {
    co_await sleeper.sleep(d, owner);
    done = true;
}

QCoro::Task<void> waitFor(QObject *object, int &result) {
    const bool emitted = co_await emittedOrGone(object, &QObject::objectNameChanged);
    result = emitted ? 1 : 0;
}

} // namespace

// A wait that nothing would end any more (the event loop stopped, the test
// over) ends with the object it waits for: its frame is freed, not parked.
class SleeperTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownerGoneEndsTheSleep_data() {
        QTest::addColumn<bool>("manual");
        QTest::newRow("timer") << false;
        QTest::newRow("manual, held") << true;
    }
    void ownerGoneEndsTheSleep() {
        QFETCH(bool, manual);
        ManualSleeper held;
        held.hold = true;
        Sleeper &sleeper = manual ? static_cast<Sleeper &>(held) : Sleeper::system();
        auto owner = std::make_unique<QObject>();
        bool done = false;
        sleepFor(sleeper, std::chrono::hours(1), owner.get(), done);
        QVERIFY(!done);
        owner.reset(); // no event loop turn in between
        QVERIFY(done);
        QCOMPARE(held.parked(), 0);
    }

    void sleepWithoutOwnerStillEnds() {
        bool done = false;
        QObject owner;
        sleepFor(Sleeper::system(), std::chrono::milliseconds(1), &owner, done);
        QTRY_VERIFY_WITH_TIMEOUT(done, test::kPatienceMs);

        ManualSleeper held;
        held.hold = true;
        bool heldDone = false;
        sleepFor(held, std::chrono::seconds(5), nullptr, heldDone);
        QCOMPARE(held.parked(), 1);
        held.release();
        QVERIFY(!heldDone); // as a timer would: on the next turn of the loop
        QTRY_VERIFY_WITH_TIMEOUT(heldDone, test::kPatienceMs);
        QCOMPARE(held.parked(), 0);
    }

    void emittedOrGoneTellsWhich() {
        int result = -1;
        QObject emits;
        waitFor(&emits, result);
        emits.setObjectName(QStringLiteral("x"));
        QCOMPARE(result, 1);

        result = -1;
        auto goes = std::make_unique<QObject>();
        waitFor(goes.get(), result);
        goes.reset();
        QCOMPARE(result, 0);
    }
};

QTEST_GUILESS_MAIN(SleeperTest)
#include "SleeperTest.moc"
