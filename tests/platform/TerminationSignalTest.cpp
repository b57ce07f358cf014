// SIGTERM reaches the main thread as a Qt signal instead of ending the
// process, for as long as the catcher lives, one catcher at a time.
#include "platform/TerminationSignal.h"

#include <QSignalSpy>
#include <QTest>

#include <signal.h>

using namespace tovrel;

namespace {

bool sigtermIsDefault() {
    struct sigaction current = {};
    ::sigaction(SIGTERM, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

} // namespace

class TerminationSignalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sigtermIsReceived() {
        {
            TerminationSignal termination;
            QVERIFY(termination.isCatching());
            QSignalSpy received(&termination, &TerminationSignal::received);
            ::raise(SIGTERM);
            QTRY_COMPARE(received.count(), 1);
            ::raise(SIGTERM);
            QTRY_COMPARE(received.count(), 2);
        }
        QVERIFY(sigtermIsDefault());
    }

    // A second catcher catches nothing, and its end leaves the first one
    // catching.
    void oneAtATime() {
        TerminationSignal first;
        {
            TerminationSignal second;
            QVERIFY(!second.isCatching());
        }
        QVERIFY(first.isCatching());
        QVERIFY(!sigtermIsDefault());
        QSignalSpy received(&first, &TerminationSignal::received);
        ::raise(SIGTERM);
        QTRY_COMPARE(received.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TerminationSignalTest)
#include "TerminationSignalTest.moc"
