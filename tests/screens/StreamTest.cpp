#include "FakeMJPEGSource.h"

#include "core/Clock.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGStreamRegistry.h"
#include "screens/MJPEGView.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

using namespace tovrel;

class StreamTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneConnectionPerPortCountedByHolders() {
        FakeMJPEGSource source;
        ManualSleeper sleeper;
        MJPEGStreamRegistry registry(sleeper);
        MJPEGStream *stream = registry.stream(source.port());
        QCOMPARE(registry.stream(source.port()), stream);
        QCOMPARE(stream->url().toString(), QStringLiteral("http://127.0.0.1:%1/").arg(source.port()));
        stream->acquire();
        stream->acquire(); // a second holder opens nothing
        QTRY_COMPARE(source.open(), 1);
        source.push(FakeMJPEGSource::jpeg(QSize(39, 84), Qt::red));
        QTRY_VERIFY(stream->isLive());
        QCOMPARE(stream->frame().size(), QSize(39, 84));
        stream->release();
        QTest::qWait(50);
        QCOMPARE(source.open(), 1); // still held
        stream->release();          // the last holder: closed
        QVERIFY(!stream->isLive());
        QVERIFY(stream->frame().isNull());
        QTRY_COMPARE(source.open(), 0);
        stream->release(); // with no holder: stays at 0
        QCOMPARE(stream->refs(), 0);
        QCOMPARE(source.accepted, 1);
    }

    void reopensTwoSecondsAfterAnEnd() {
        FakeMJPEGSource source;
        ManualSleeper sleeper;
        sleeper.hold = true;
        MJPEGStreamRegistry registry(sleeper);
        MJPEGStream *stream = registry.stream(source.port());
        stream->acquire();
        QTRY_COMPARE(source.open(), 1);
        source.push(FakeMJPEGSource::jpeg(QSize(20, 40), Qt::blue));
        QTRY_VERIFY(stream->isLive());
        source.dropAll();
        QTRY_VERIFY(!stream->isLive());
        QVERIFY(!stream->frame().isNull()); // the last frame stays
        QCOMPARE(sleeper.parked(), 1);
        QCOMPARE(sleeper.requested.back(), std::chrono::milliseconds(2000));
        QCOMPARE(source.accepted, 1);
        sleeper.release();
        QTRY_COMPARE(source.accepted, 2);
        source.push(FakeMJPEGSource::jpeg(QSize(20, 40), Qt::green));
        QTRY_VERIFY(stream->isLive());
        // Let go while waiting to reopen: nothing opens.
        source.dropAll();
        QTRY_COMPARE(sleeper.parked(), 1);
        stream->release();
        sleeper.release();
        QTest::qWait(100);
        QCOMPARE(source.accepted, 2);
        QVERIFY(!stream->hasConnection());
    }

    void viewsHoldTheStreamWhileShown() {
        FakeMJPEGSource a, b;
        ManualSleeper sleeper;
        MJPEGStreamRegistry registry(sleeper);
        QWidget window;
        auto *view = new MJPEGView(registry, a.port(), false, false, 0.75, &window);
        auto *twin = new MJPEGView(registry, a.port(), true, false, std::nullopt, &window);
        MJPEGStream *sa = registry.stream(a.port());
        MJPEGStream *sb = registry.stream(b.port());
        QCOMPARE(sa->refs(), 0); // made, not shown: nothing open
        window.show();
        view->show(); // a second appear takes no second reference
        QCOMPARE(sa->refs(), 2);
        QCOMPARE(view->contentRect(QRectF(0, 0, 300, 300)), QRectF(37.5, 0, 225, 300)); // 3:4 until a frame
        QCOMPARE(twin->contentRect(QRectF(0, 0, 300, 300)), QRectF(0, 0, 300, 300));    // never boxed
        QTRY_COMPARE(a.open(), 1);
        a.push(FakeMJPEGSource::jpeg(QSize(300, 150), Qt::red));
        QTRY_VERIFY(sa->isLive());
        QCOMPARE(view->frameAspect(), 2.0);
        QCOMPARE(view->contentRect(QRectF(0, 0, 300, 300)), QRectF(0, 75, 300, 150));
        view->setPort(b.port()); // re-target while shown: the claim moves
        QCOMPARE(sa->refs(), 1);
        QCOMPARE(sb->refs(), 1);
        QTRY_COMPARE(b.open(), 1);
        window.hide();
        QCOMPARE(sa->refs(), 0);
        QCOMPARE(sb->refs(), 0);
        view->setPort(a.port()); // detached: no counts move
        QCOMPARE(sa->refs(), 0);
        window.show();
        QCOMPARE(sa->refs(), 2);
        delete view; // destroyed while shown: gives its reference back
        QCOMPARE(sa->refs(), 1);
        QTRY_COMPARE(b.open(), 0);
    }

    void readsFfmpegsOwnStream() {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        QProcess process;
        process.setProgram(ffmpeg);
        process.setArguments({"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                              "testsrc=size=390x844:rate=15", "-f", "mpjpeg", "-listen", "1",
                              QStringLiteral("http://127.0.0.1:%1/").arg(port)});
        process.start();
        QVERIFY(process.waitForStarted());
        auto cleanup = qScopeGuard([&] {
            process.kill();
            process.waitForFinished();
        });
        // ffmpeg listens a moment after it starts: the stream's own reopening
        // covers the gap.
        ManualSleeper sleeper;
        MJPEGStreamRegistry registry(sleeper);
        MJPEGStream *stream = registry.stream(port);
        stream->acquire();
        QTRY_VERIFY_WITH_TIMEOUT(stream->delivered() >= 5, 15000);
        QCOMPARE(stream->frame().size(), QSize(390, 844));
        stream->release();
    }
};

QTEST_MAIN(StreamTest)
#include "StreamTest.moc"
