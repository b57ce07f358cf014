// A stream's connection cancelled as the application ends (its stream let go
// a moment before, its thread still busy with what came first) is still
// closed and deleted before the stream threads are gone. The application's
// end is the check here, so this program has a main of its own rather than
// a QtTest class: it fails when the connection outlives the application.
#include "FakeMJPEGSource.h"

#include "screens/MJPEGConnection.h"
#include "screens/ShownSizes.h"
#include "support/Patience.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

using namespace tovrel;

namespace {

// Let go by the last step of the application's end before the stream
// threads stop (post routines run newest first).
QSemaphore ending;

void appEnds() {
    ending.release();
}

} // namespace

int main(int argc, char **argv) {
    std::atomic<bool> gone{false};
    {
        QCoreApplication app(argc, argv);
        FakeMJPEGSource source;
        auto *connection = new MJPEGConnection(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(source.port())),
                                               std::make_shared<MJPEGConnection::Mailbox>(),
                                               std::make_shared<ShownSizes>());
        QObject::connect(connection, &QObject::destroyed, [&gone] { gone = true; });
        connection->resume();
        if (!QTest::qWaitFor([&source] { return source.open() == 1; }, test::kPatienceMs)) {
            std::fprintf(stderr, "FAIL: the connection never reached its source\n");
            return 1;
        }
        qAddPostRoutine(appEnds);

        // Its thread is busy until the application has begun to end, and a
        // little more: the stream threads are told to stop meanwhile.
        QSemaphore busy;
        QMetaObject::invokeMethod(
            connection,
            [&busy] {
                busy.release();
                if (ending.tryAcquire(1, test::kPatienceMs))
                    QThread::msleep(500);
            },
            Qt::QueuedConnection);
        busy.acquire();
        connection->cancel();
    }
    if (!gone) {
        std::fprintf(stderr, "FAIL: the connection cancelled as the application ended was never deleted\n");
        return 1;
    }
    std::printf("PASS: the connection cancelled as the application ended was deleted\n");
    return 0;
}
