// SIGTERM, SIGINT and SIGHUP reach the main thread as a Qt signal instead of
// ending the process, for as long as the catcher lives, one catcher at a
// time; a signal the process was started with ignored stays ignored.
#include "platform/TerminationSignal.h"
#include "support/Patience.h"

#include <QSignalSpy>
#include <QTest>

#include <signal.h>

using namespace tovrel;

namespace {

struct sigaction actionOf(int signal) {
    struct sigaction current = {};
    ::sigaction(signal, nullptr, &current);
    return current;
}

// The same disposition: the same handler (or default, or ignore).
bool sameAction(const struct sigaction &a, const struct sigaction &b) {
    if ((a.sa_flags & SA_SIGINFO) != (b.sa_flags & SA_SIGINFO))
        return false;
    return (a.sa_flags & SA_SIGINFO) ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler;
}

void signalRows() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT (Ctrl+C in the terminal)") << SIGINT;
    QTest::newRow("SIGHUP (the terminal closed)") << SIGHUP;
}

} // namespace

class TerminationSignalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isReceived_data() { signalRows(); }
    void isReceived() {
        QFETCH(int, signal);
        // The test runner's own handler, here: it is what comes back.
        const struct sigaction before = actionOf(signal);
        {
            TerminationSignal termination;
            QVERIFY(termination.isCatching());
            QSignalSpy received(&termination, &TerminationSignal::received);
            ::raise(signal);
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, test::kPatienceMs);
            ::raise(signal);
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, test::kPatienceMs);
        }
        QVERIFY(sameAction(actionOf(signal), before));
    }

    // Started under `nohup` (or in the background of a script, for SIGINT):
    // the signal is not the operator's way of quitting, and is not taken up.
    void anIgnoredSignalStaysIgnored_data() { signalRows(); }
    void anIgnoredSignalStaysIgnored() {
        QFETCH(int, signal);
        const struct sigaction before = actionOf(signal);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(signal, &ignore, nullptr);
        {
            TerminationSignal termination;
            QVERIFY(termination.isCatching());
            QSignalSpy received(&termination, &TerminationSignal::received);
            ::raise(signal);
            QTest::qWait(50);
            QCOMPARE(received.count(), 0);
        }
        QVERIFY(actionOf(signal).sa_handler == SIG_IGN);
        ::sigaction(signal, &before, nullptr);
    }

    // A second catcher catches nothing, and its end leaves the first one
    // catching every signal.
    void oneAtATime() {
        TerminationSignal first;
        {
            TerminationSignal second;
            QVERIFY(!second.isCatching());
        }
        QVERIFY(first.isCatching());
        QSignalSpy received(&first, &TerminationSignal::received);
        int raised = 0;
        for (const int signal : TerminationSignal::caught) {
            ::raise(signal);
            ++raised;
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), raised, test::kPatienceMs);
        }
    }
};

QTEST_GUILESS_MAIN(TerminationSignalTest)
#include "TerminationSignalTest.moc"
