/*
 * Checks that calls to SingleFlight::run made while one is pending share its single run of the
 * work and its result, and that a call after it has ended runs the work anew. A held sleeper keeps
 * the first run pending.
 */
#include "core/Clock.h"
#include "core/SingleFlight.h"
#include "support/Patience.h"

#include <QTest>

#include <QCoroTask>

using namespace tovrel;

class SingleFlightTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sharesOneFlight() {
        SingleFlight<int> flight;
        ManualSleeper sleeper;
        sleeper.hold = true;
        int runs = 0;
        auto work = [&]() -> QCoro::Task<int> {
            ++runs;
            co_await sleeper.sleep(std::chrono::milliseconds(10));
            co_return 7;
        };
        int a = 0, b = 0;
        // The lambdas are named because a coroutine lambda reads its captures from the closure
        // object, which must still exist when it resumes.
        auto ta = [&]() -> QCoro::Task<void> { a = co_await flight.run(work); };
        auto tb = [&]() -> QCoro::Task<void> { b = co_await flight.run(work); };
        auto t1 = ta();
        auto t2 = tb();
        QVERIFY(flight.inFlight());
        QCOMPARE(runs, 1);
        sleeper.release();
        QTRY_COMPARE_WITH_TIMEOUT(a, 7, test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(b, 7, test::kPatienceMs);
        QVERIFY(!flight.inFlight());
        // A later call starts a new flight.
        sleeper.hold = false;
        int c = 0;
        auto tc = [&]() -> QCoro::Task<void> { c = co_await flight.run(work); };
        auto t3 = tc();
        QTRY_COMPARE_WITH_TIMEOUT(c, 7, test::kPatienceMs);
        QCOMPARE(runs, 2);
    }
};

QTEST_GUILESS_MAIN(SingleFlightTest)
#include "SingleFlightTest.moc"
