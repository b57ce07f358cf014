#include "FakeMJPEGSource.h"

#include "core/Clock.h"
#include "screens/HttpReplyReader.h"
#include "screens/MJPEGConnection.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGStreamRegistry.h"
#include "screens/MJPEGView.h"
#include "screens/ShownSizes.h"
#include "screens/StreamThreads.h"
#include "support/FreePort.h"
#include "support/Patience.h"
#include "support/StreamWatcher.h"

#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTimer>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

using namespace tovrel;

Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<tovrel::StreamBalance::Carried>)
using StreamMoves = std::vector<std::pair<int, int>>;
Q_DECLARE_METATYPE(StreamMoves)

namespace {

QList<QSize> decodedSizes(const MJPEGStream *stream) {
    QList<QSize> sizes;
    for (const QImage &image : stream->frame().images())
        sizes.append(image.size());
    return sizes;
}

// Whether the centre of the decoded frame is `colour`, give or take what
// JPEG makes of a flat colour.
bool centreIs(const MJPEGStream *stream, QColor colour) {
    const QImage &image = stream->frame().images().first();
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return std::abs(c.red() - colour.red()) < 8 && std::abs(c.green() - colour.green()) < 8 &&
           std::abs(c.blue() - colour.blue()) < 8;
}

// Connections the stream threads carry, on all of them.
int carriedConnections() {
    int n = 0;
    for (const int c : StreamThreads::carried())
        n += c;
    return n;
}

} // namespace

class StreamTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneConnectionPerPortCountedByHolders() {
        FakeMJPEGSource source;
        ManualSleeper sleeper;
        MJPEGStreamRegistry registry(sleeper);
        MJPEGStream *stream = registry.stream(source.port());
        test::StreamWatcher watcher(stream);
        QCOMPARE(registry.stream(source.port()), stream);
        QCOMPARE(stream->url().toString(), QStringLiteral("http://127.0.0.1:%1/").arg(source.port()));
        stream->acquire();
        stream->acquire(); // a second holder opens nothing
        QTRY_COMPARE_WITH_TIMEOUT(source.open(), 1, test::kPatienceMs);
        source.push(FakeMJPEGSource::jpeg(QSize(39, 84), Qt::red));
        QTRY_VERIFY_WITH_TIMEOUT(stream->isLive(), test::kPatienceMs);
        QCOMPARE(stream->frame().size(), QSize(39, 84));
        stream->release();
        QTest::qWait(50);
        QCOMPARE(source.open(), 1); // still held
        stream->release();          // the last holder: closed
        QVERIFY(!stream->isLive());
        QVERIFY(stream->frame().isNull());
        QTRY_COMPARE_WITH_TIMEOUT(source.open(), 0, test::kPatienceMs);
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
        test::StreamWatcher watcher(stream);
        stream->acquire();
        QTRY_COMPARE_WITH_TIMEOUT(source.open(), 1, test::kPatienceMs);
        source.push(FakeMJPEGSource::jpeg(QSize(20, 40), Qt::blue));
        QTRY_VERIFY_WITH_TIMEOUT(stream->isLive(), test::kPatienceMs);
        source.dropAll();
        QTRY_VERIFY_WITH_TIMEOUT(!stream->isLive(), test::kPatienceMs);
        QVERIFY(!stream->frame().isNull()); // the last frame stays
        QCOMPARE(sleeper.parked(), 1);
        QCOMPARE(sleeper.requested.back(), std::chrono::milliseconds(2000));
        QCOMPARE(source.accepted, 1);
        sleeper.release();
        QTRY_COMPARE_WITH_TIMEOUT(source.accepted, 2, test::kPatienceMs);
        // The connection opened again ends before a frame: the last frame
        // still stays, not live, until frames come again.
        source.dropAll();
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, test::kPatienceMs);
        QVERIFY(!stream->isLive());
        QVERIFY(!stream->frame().isNull());
        sleeper.release();
        QTRY_COMPARE_WITH_TIMEOUT(source.accepted, 3, test::kPatienceMs);
        source.push(FakeMJPEGSource::jpeg(QSize(20, 40), Qt::green));
        QTRY_VERIFY_WITH_TIMEOUT(stream->isLive(), test::kPatienceMs);
        // Let go while waiting to reopen: nothing opens.
        source.dropAll();
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, test::kPatienceMs);
        stream->release();
        sleeper.release();
        QTest::qWait(100);
        QCOMPARE(source.accepted, 3);
        QVERIFY(!stream->hasConnection());
    }

    // Frames keep coming that cannot be shown: a header that claims
    // 65,000 × 65,000, a frame cut short, a stream of PNG pictures. The
    // views have no word of their own for that. Before any frame, a busy
    // phone's view says "connecting…" and another's "no stream"; a frame
    // shown before stays (no longer live) until frames come again, through
    // the end of the connection and a connection opened again that brings
    // nothing. Every state the views pass through is looked at, not only
    // the last.
    void framesThatCannotBeShownLeaveThePlaceholderOrTheLastFrame_data() {
        QTest::addColumn<QByteArray>("unshowable");
        QTest::addColumn<bool>("shownBefore");
        const QByteArray jpeg = FakeMJPEGSource::jpeg(QSize(40, 80), Qt::red);
        const QByteArray huge = FakeMJPEGSource::claiming(jpeg, 65000, 65000);
        const QByteArray cut = jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD9", 2);
        const QByteArray png = FakeMJPEGSource::png(QSize(40, 80), Qt::red);
        for (const bool before : {false, true}) {
            const char *when = before ? "after a frame" : "from the start";
            QTest::addRow("a header claiming 65000 x 65000, %s", when) << huge << before;
            QTest::addRow("frames cut short, %s", when) << cut << before;
            QTest::addRow("PNG frames, %s", when) << png << before;
        }
    }
    void framesThatCannotBeShownLeaveThePlaceholderOrTheLastFrame() {
        QFETCH(QByteArray, unshowable);
        QFETCH(bool, shownBefore);
        FakeMJPEGSource source;
        ManualSleeper sleeper;
        sleeper.hold = true;
        MJPEGStreamRegistry registry(sleeper);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *busy = new MJPEGView(registry, source.port(), true, false, 0.75, &window);
        auto *idle = new MJPEGView(registry, source.port(), false, false, 0.75, &window);
        column->addWidget(busy);
        column->addWidget(idle);
        window.resize(300, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        MJPEGStream *stream = registry.stream(source.port());
        QTRY_COMPARE_WITH_TIMEOUT(source.open(), 1, test::kPatienceMs);
        const QStringList waiting{QStringLiteral("connecting\u2026"), QStringLiteral("no stream")};
        const auto said = [&] { return QStringList{busy->placeholderText(), idle->placeholderText()}; };
        QCOMPARE(said(), waiting);
        if (shownBefore) {
            source.push(FakeMJPEGSource::jpeg(QSize(40, 80), Qt::blue));
            QTRY_VERIFY_WITH_TIMEOUT(stream->isLive(), test::kPatienceMs);
        }
        const QStringList expected = shownBefore ? QStringList{QString(), QString()} : waiting;
        QList<QStringList> seen;
        QObject recording; // disconnects before `seen` goes
        connect(stream, &MJPEGStream::changed, &recording, [&] { seen.append(said()); });

        // One frame a write, as the farm sends them, each written before the
        // next.
        for (int i = 0; i < 12; ++i) {
            source.push(unshowable);
            QTRY_VERIFY_WITH_TIMEOUT(source.flushed(), test::kPatienceMs);
        }
        // The connection ends: all it brought has been read by then.
        source.dropAll();
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, test::kPatienceMs);
        QVERIFY(!stream->isLive());
        QCOMPARE(said(), expected);
        // Opened again, a connection that ends without a frame leaves the
        // views as they were.
        sleeper.release();
        QTRY_COMPARE_WITH_TIMEOUT(source.accepted, 2, test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(source.open(), 1, test::kPatienceMs);
        source.push(unshowable);
        QTRY_VERIFY_WITH_TIMEOUT(source.flushed(), test::kPatienceMs);
        source.dropAll();
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, test::kPatienceMs);
        QCOMPARE(said(), expected);
        if (shownBefore)
            QVERIFY(centreIs(stream, Qt::blue));
        for (const QStringList &texts : std::as_const(seen))
            QCOMPARE(texts, expected);

        // Frames that can be shown take over at once.
        sleeper.release();
        QTRY_COMPARE_WITH_TIMEOUT(source.accepted, 3, test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(source.open(), 1, test::kPatienceMs);
        source.push(FakeMJPEGSource::jpeg(QSize(40, 80), Qt::green));
        QTRY_VERIFY_WITH_TIMEOUT(stream->isLive(), test::kPatienceMs);
        QVERIFY(centreIs(stream, Qt::green));
        QCOMPARE(said(), (QStringList{QString(), QString()}));
    }

    // A number that names no port (70000 once reached port 80) gives a
    // stream that opens nothing; its views show the placeholder as for any
    // stream without frames.
    void aStreamWithoutAPortOpensNothing_data() {
        QTest::addColumn<int>("port");
        QTest::newRow("0") << 0;
        QTest::newRow("70000") << 70000;
        QTest::newRow("-5") << -5;
    }
    void aStreamWithoutAPortOpensNothing() {
        QFETCH(int, port);
        ManualSleeper sleeper;
        MJPEGStreamRegistry registry(sleeper);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *busy = new MJPEGView(registry, port, true, false, 0.75, &window);
        auto *idle = new MJPEGView(registry, port, false, false, 0.75, &window);
        column->addWidget(busy);
        column->addWidget(idle);
        window.show();
        MJPEGStream *stream = registry.stream(port);
        QCOMPARE(stream->refs(), 2);
        QVERIFY(!stream->hasPort());
        QVERIFY(!stream->hasConnection());
        QCOMPARE(busy->placeholderText(), QStringLiteral("connecting\u2026"));
        QCOMPARE(idle->placeholderText(), QStringLiteral("no stream"));
        QCOMPARE(sleeper.parked(), 0);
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
        QTRY_COMPARE_WITH_TIMEOUT(a.open(), 1, test::kPatienceMs);
        a.push(FakeMJPEGSource::jpeg(QSize(300, 150), Qt::red));
        QTRY_VERIFY_WITH_TIMEOUT(sa->isLive(), test::kPatienceMs);
        QCOMPARE(view->frameAspect(), 2.0);
        QCOMPARE(view->contentRect(QRectF(0, 0, 300, 300)), QRectF(0, 75, 300, 150));
        view->setPort(b.port()); // re-target while shown: the claim moves
        QCOMPARE(sa->refs(), 1);
        QCOMPARE(sb->refs(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(b.open(), 1, test::kPatienceMs);
        window.hide();
        QCOMPARE(sa->refs(), 0);
        QCOMPARE(sb->refs(), 0);
        view->setPort(a.port()); // detached: no counts move
        QCOMPARE(sa->refs(), 0);
        window.show();
        QCOMPARE(sa->refs(), 2);
        delete view; // destroyed while shown: gives its reference back
        QCOMPARE(sa->refs(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(b.open(), 0, test::kPatienceMs);
    }

    void decodesAtTheSizeItsViewsShow() {
        FakeMJPEGSource source;
        ManualSleeper sleeper;
        MJPEGStreamRegistry registry(sleeper);
        MJPEGStream *stream = registry.stream(source.port());
        QWidget window;
        window.resize(500, 700);
        auto *small = new MJPEGView(registry, source.port(), false, false, std::nullopt, &window);
        small->setGeometry(0, 0, 100, 200);
        auto *large = new MJPEGView(registry, source.port(), false, false, std::nullopt, &window);
        large->setGeometry(100, 0, 300, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        QCOMPARE(stream->largestShownSize(), QSize(300, 600));
        QTRY_COMPARE_WITH_TIMEOUT(source.open(), 1, test::kPatienceMs);

        // Each view gets an image of its own size; the frame keeps its own.
        source.push(FakeMJPEGSource::jpeg(QSize(400, 800), Qt::red));
        QTRY_VERIFY_WITH_TIMEOUT(stream->isLive(), test::kPatienceMs);
        QCOMPARE(stream->frame().size(), QSize(400, 800));
        QCOMPARE(large->frameAspect(), 0.5);
        QCOMPARE(decodedSizes(stream), (QList<QSize>{QSize(300, 600), QSize(100, 200)}));
        // A frame blitted over the whole view hides what lies beneath it, so
        // nothing is painted under it first.
        QVERIFY(large->testAttribute(Qt::WA_OpaquePaintEvent));

        // The larger view leaves: the size falls back to the smaller one.
        delete large;
        QCOMPARE(stream->largestShownSize(), QSize(100, 200));
        source.push(FakeMJPEGSource::jpeg(QSize(400, 800), Qt::green));
        QTRY_COMPARE_WITH_TIMEOUT(decodedSizes(stream), (QList<QSize>{QSize(100, 200)}), test::kPatienceMs);

        // A view larger than the frame is given it enlarged to its own size,
        // so it too is painted by a blit.
        auto *window2 = new MJPEGView(registry, source.port(), false, false, std::nullopt, &window);
        window2->setGeometry(0, 0, 500, 1000);
        window2->show();
        QCOMPARE(stream->largestShownSize(), QSize(500, 1000));
        source.push(FakeMJPEGSource::jpeg(QSize(400, 800), Qt::blue));
        QTRY_COMPARE_WITH_TIMEOUT(decodedSizes(stream), (QList<QSize>{QSize(500, 1000), QSize(100, 200)}),
                                  test::kPatienceMs);
        QVERIFY(centreIs(stream, Qt::blue));
        QVERIFY(window2->testAttribute(Qt::WA_OpaquePaintEvent));
        window2->resize(500, 500); // letterboxed: the sides show what lies beneath
        QVERIFY(!window2->testAttribute(Qt::WA_OpaquePaintEvent));
        delete window2;

        // The other holder keeps the connection; with the last view hidden
        // nothing is decoded until a view shows the stream again, and then
        // only the newest frame.
        stream->acquire();
        small->hide();
        QCOMPARE(stream->largestShownSize(), QSize());
        QCOMPARE(stream->refs(), 1);
        const quint64 before = stream->delivered();
        source.push(FakeMJPEGSource::jpeg(QSize(400, 800), Qt::yellow));
        source.push(FakeMJPEGSource::jpeg(QSize(400, 800), Qt::magenta));
        QTest::qWait(200);
        QCOMPARE(stream->delivered(), before);
        small->show();
        QTRY_COMPARE_WITH_TIMEOUT(stream->delivered(), before + 1, test::kPatienceMs);
        QCOMPARE(decodedSizes(stream), (QList<QSize>{QSize(100, 200)}));
        QVERIFY(centreIs(stream, Qt::magenta));
        QTest::qWait(100);
        QCOMPARE(stream->delivered(), before + 1); // the yellow frame was never decoded
        stream->release();
    }

    void aBoxedFrameOnItsBackdropRepaintsNothingBeneath() {
        // A frame boxed inside a wider view: with a backdrop the view paints
        // its surround itself, so nothing beneath is painted with a frame.
        FakeMJPEGSource source;
        ManualSleeper sleeper;
        MJPEGStreamRegistry registry(sleeper);
        QWidget window;
        window.resize(300, 300);
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Qt::white);
        window.setPalette(pal);
        auto *view = new MJPEGView(registry, source.port(), false, false, 0.5, &window);
        view->setGeometry(0, 0, 300, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        QTRY_COMPARE_WITH_TIMEOUT(source.open(), 1, test::kPatienceMs);
        source.push(FakeMJPEGSource::jpeg(QSize(200, 400), Qt::red));
        QTRY_VERIFY_WITH_TIMEOUT(view->stream()->isLive(), test::kPatienceMs);
        QCOMPARE(decodedSizes(view->stream()), (QList<QSize>{QSize(150, 300)}));
        QVERIFY(!view->testAttribute(Qt::WA_OpaquePaintEvent)); // the sides show what lies beneath

        view->setBackdrop(QColor(10, 20, 30));
        QVERIFY(view->testAttribute(Qt::WA_OpaquePaintEvent));
        const QImage shot = window.grab().toImage();
        QCOMPARE(shot.pixelColor(5, 150), QColor(10, 20, 30));
        QCOMPARE(shot.pixelColor(294, 150), QColor(10, 20, 30));
        const QColor middle = shot.pixelColor(150, 150);
        QVERIFY2(middle.red() > 240 && middle.green() < 16 && middle.blue() < 16, qPrintable(middle.name()));

        // Frames of another shape move the box: the old surround is repainted.
        source.push(FakeMJPEGSource::jpeg(QSize(400, 200), Qt::green));
        QTRY_COMPARE_WITH_TIMEOUT(view->frameAspect(), 2.0, test::kPatienceMs);
        const QImage wide = window.grab().toImage();
        QCOMPARE(wide.pixelColor(150, 5), QColor(10, 20, 30));
        QVERIFY(wide.pixelColor(150, 150).green() > 100);
        QVERIFY(wide.pixelColor(5, 150).green() > 100);
    }

    void decodesNothingAViewCannotPaint() {
        // A view scrolled out of sight is still "visible" to the widget
        // tree: it gets its first frame, and no other until it is painted.
        FakeMJPEGSource source;
        ManualSleeper sleeper;
        MJPEGStreamRegistry registry(sleeper);
        MJPEGStream *stream = registry.stream(source.port());
        QScrollArea area;
        area.resize(240, 200);
        auto *content = new QWidget;
        content->setFixedSize(200, 1200);
        auto *view = new MJPEGView(registry, source.port(), false, false, std::nullopt, content);
        view->setGeometry(0, 900, 100, 200);
        area.setWidget(content);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area, test::kPatienceMs));
        QTRY_COMPARE_WITH_TIMEOUT(source.open(), 1, test::kPatienceMs);
        source.push(FakeMJPEGSource::jpeg(QSize(40, 80), Qt::red));
        QTRY_COMPARE_WITH_TIMEOUT(stream->delivered(), quint64(1), test::kPatienceMs);
        source.push(FakeMJPEGSource::jpeg(QSize(40, 80), Qt::green));
        source.push(FakeMJPEGSource::jpeg(QSize(40, 80), Qt::blue));
        QTest::qWait(200);
        QCOMPARE(stream->delivered(), quint64(1));
        QVERIFY(centreIs(stream, Qt::red));
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        QTRY_COMPARE_WITH_TIMEOUT(stream->delivered(), quint64(2), test::kPatienceMs);
        QVERIFY(centreIs(stream, Qt::blue));
    }

    void threadsFillBeforeTheyShare_data() {
        QTest::addColumn<std::vector<double>>("loads");
        QTest::addColumn<int>("placed");
        QTest::newRow("all idle: the first") << std::vector<double>{0, 0, 0} << 0;
        QTest::newRow("the first has room") << std::vector<double>{0.49, 0, 0} << 0;
        QTest::newRow("at the budget: full") << std::vector<double>{0.5, 0, 0} << 1;
        QTest::newRow("the first with room, not the idlest") << std::vector<double>{0.6, 0.3, 0} << 1;
        QTest::newRow("all full: the least loaded") << std::vector<double>{0.7, 0.55, 0.6} << 1;
    }
    void threadsFillBeforeTheyShare() {
        QFETCH(std::vector<double>, loads);
        QFETCH(int, placed);
        QCOMPARE(StreamBalance::place(loads), placed);
    }

    void busyThreadsHandStreamsOn_data() {
        using Carried = std::vector<StreamBalance::Carried>;
        QTest::addColumn<std::vector<double>>("loads");
        QTest::addColumn<Carried>("carried"); // by thread 0
        QTest::addColumn<StreamMoves>("moves");
        QTest::addColumn<std::vector<double>>("after");
        QTest::newRow("within budget: nothing moves")
            << std::vector<double>{0.4, 0} << Carried{{0.2, true}, {0.2, true}} << StreamMoves{}
            << std::vector<double>{0.4, 0};
        QTest::newRow("the costliest first, until within budget")
            << std::vector<double>{0.8, 0} << Carried{{0.1, true}, {0.3, true}, {0.4, true}} << StreamMoves{{2, 1}}
            << std::vector<double>{0.4, 0.4};
        QTest::newRow("to the first thread it fits on")
            << std::vector<double>{0.8, 0.45, 0} << Carried{{0.4, true}, {0.4, true}} << StreamMoves{{0, 2}}
            << std::vector<double>{0.4, 0.45, 0.4};
        QTest::newRow("one stream costlier than the budget stays")
            << std::vector<double>{0.9, 0} << Carried{{0.9, true}} << StreamMoves{} << std::vector<double>{0.9, 0};
        QTest::newRow("a stream that cannot move stays, others go")
            << std::vector<double>{0.8, 0} << Carried{{0.5, false}, {0.3, true}} << StreamMoves{{1, 1}}
            << std::vector<double>{0.5, 0.3};
        QTest::newRow("nowhere within budget: only where it evens the load out")
            << std::vector<double>{1.0, 0.45} << Carried{{0.6, true}, {0.4, true}} << StreamMoves{{1, 1}}
            << std::vector<double>{0.6, 0.85};
        QTest::newRow("a stream not measured yet stays")
            << std::vector<double>{0.8, 0} << Carried{{0.8, true}, {0, true}} << StreamMoves{}
            << std::vector<double>{0.8, 0};
    }
    void busyThreadsHandStreamsOn() {
        using Carried = std::vector<StreamBalance::Carried>;
        QFETCH(std::vector<double>, loads);
        QFETCH(Carried, carried);
        QFETCH(StreamMoves, moves);
        QFETCH(std::vector<double>, after);
        QCOMPARE(StreamBalance::moves(0, carried, loads), moves);
        QCOMPARE(loads.size(), after.size());
        for (size_t i = 0; i < loads.size(); ++i)
            QVERIFY2(std::abs(loads[i] - after[i]) < 1e-9, qPrintable(QString::number(loads[i])));
    }

    // A stream's cost is the CPU it took, and more when its thread came to
    // its frames late: on a busy machine a starved thread spends less CPU
    // while its streams fall behind, and they must still count as costly.
    void streamsThatFallBehindCountForMore_data() {
        QTest::addColumn<qint64>("spentNs");
        QTest::addColumn<qint64>("decoded");
        QTest::addColumn<qint64>("late");
        QTest::addColumn<double>("share");
        QTest::newRow("keeping up: its CPU") << qint64(100'000'000) << qint64(15) << qint64(0) << 0.1;
        QTest::newRow("half the frames late: twice") << qint64(50'000'000) << qint64(8) << qint64(8) << 0.1;
        QTest::newRow("far behind: at most four times") << qint64(10'000'000) << qint64(1) << qint64(14) << 0.04;
        QTest::newRow("nothing decoded, frames late: four times") << qint64(10'000'000) << qint64(0) << qint64(3)
                                                                  << 0.04;
        QTest::newRow("nothing at all") << qint64(0) << qint64(0) << qint64(0) << 0.0;
    }
    void streamsThatFallBehindCountForMore() {
        QFETCH(qint64, spentNs);
        QFETCH(qint64, decoded);
        QFETCH(qint64, late);
        QFETCH(double, share);
        QVERIFY2(std::abs(StreamBalance::share(spentNs, 1000, decoded, late) - share) < 1e-9,
                 qPrintable(QString::number(StreamBalance::share(spentNs, 1000, decoded, late))));
    }

    // A thread that was given less of a core than its streams need counts
    // as full at what it got: its streams fell behind, so what it spent is
    // all it can spend, however far below the budget.
    void starvedThreadsCountAsFull_data() {
        QTest::addColumn<double>("cpu");
        QTest::addColumn<qint64>("decoded");
        QTest::addColumn<qint64>("late");
        QTest::addColumn<double>("stretch");
        QTest::newRow("keeping up") << 0.1 << qint64(750) << qint64(0) << 1.0;
        QTest::newRow("a frame late now and then") << 0.1 << qint64(750) << qint64(20) << 1.0;
        QTest::newRow("two late in ten frames") << 0.1 << qint64(400) << qint64(100) << 5.0;
        QTest::newRow("over budget already") << 0.6 << qint64(400) << qint64(400) << 1.0;
        QTest::newRow("hardly given a core") << 0.0 << qint64(0) << qint64(30) << 50.0;
    }
    void starvedThreadsCountAsFull() {
        QFETCH(double, cpu);
        QFETCH(qint64, decoded);
        QFETCH(qint64, late);
        QFETCH(double, stretch);
        QVERIFY2(std::abs(StreamBalance::stretch(cpu, decoded, late) - stretch) < 1e-9,
                 qPrintable(QString::number(StreamBalance::stretch(cpu, decoded, late))));
    }

    // Streams share a thread while it has room; once their thread is over
    // budget they move to another while connected, and keep showing frames.
    void streamsMoveToALessBusyThreadWhileShown() {
        QTRY_COMPARE_WITH_TIMEOUT(carriedConnections(), 0, test::kPatienceMs); // what earlier checks opened has gone
        FakeMJPEGSource a, b;
        ManualSleeper sleeper;
        MJPEGStreamRegistry registry(sleeper);
        MJPEGStream *sa = registry.stream(a.port());
        MJPEGStream *sb = registry.stream(b.port());
        test::StreamWatcher wa(sa), wb(sb);
        sa->acquire();
        sb->acquire();
        QTRY_COMPARE_WITH_TIMEOUT(a.open() + b.open(), 2, test::kPatienceMs);
        QCOMPARE(StreamThreads::carried().first(), 2);

        QColor colour = Qt::red;
        QTimer feed;
        connect(&feed, &QTimer::timeout, this, [&] {
            const QByteArray jpeg = FakeMJPEGSource::jpeg(QSize(200, 400), colour);
            a.push(jpeg);
            b.push(jpeg);
        });
        feed.start(30);
        StreamThreads::setBudget(0);
        QTRY_COMPARE_WITH_TIMEOUT(StreamThreads::carried().count(1), 2, test::kPatienceMs);
        StreamThreads::setBudget(StreamBalance::kBudget);
        const quint64 before = sa->delivered() + sb->delivered();
        colour = Qt::blue;
        QTRY_VERIFY_WITH_TIMEOUT(sa->delivered() > before && centreIs(sa, Qt::blue) && centreIs(sb, Qt::blue),
                                 test::kPatienceMs);
        QCOMPARE(a.accepted + b.accepted, 2); // moved, not reconnected
        feed.stop();
        sa->release();
        sb->release();
        QTRY_COMPARE_WITH_TIMEOUT(carriedConnections(), 0, test::kPatienceMs);
    }

    // A thread over budget decides which streams to hand on as it decodes a
    // frame, and moves them once that event is done. A cancel the main
    // thread sends in between (a stream closed or reopened while its thread
    // is starved of a core) waits for the connection on the thread it goes
    // to. Nothing of the connection may be left behind there: a timer of a
    // connection that is gone fires within its second and takes the
    // application down.
    void connectionsCancelledAsTheyMove() {
        QTRY_COMPARE_WITH_TIMEOUT(carriedConnections(), 0, test::kPatienceMs);
        struct Stream {
            FakeMJPEGSource source;
            std::shared_ptr<MJPEGConnection::Mailbox> mailbox = std::make_shared<MJPEGConnection::Mailbox>();
            std::shared_ptr<ShownSizes> sizes = std::make_shared<ShownSizes>();
            MJPEGConnection *connection = nullptr;
            int handedOver = 0;
        };
        std::vector<std::unique_ptr<Stream>> streams;
        const auto cancelAll = [&] {
            for (const auto &s : streams) {
                if (s->connection)
                    s->connection->cancel();
                s->connection = nullptr;
            }
        };
        // Whether the test still runs, for a hand-over that comes late.
        const auto running = std::make_shared<std::atomic<bool>>(true);
        auto cleanup = qScopeGuard([&] {
            *running = false;
            cancelAll();
            StreamThreads::setBudget(StreamBalance::kBudget);
        });
        // While the budget has room they all start on the first thread.
        for (int i = 0; i < 6; ++i) {
            auto s = std::make_unique<Stream>();
            s->sizes->set({QSize(195, 422)});
            s->connection = new MJPEGConnection(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(s->source.port())),
                                                s->mailbox, s->sizes);
            connect(s->connection, &MJPEGConnection::handOver, this, [s = s.get()] {
                s->mailbox->take();
                s->mailbox->release();
                ++s->handedOver;
            });
            s->connection->resume();
            streams.push_back(std::move(s));
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            std::count_if(streams.begin(), streams.end(), [](const auto &s) { return s->source.open() == 1; }),
            qsizetype(streams.size()), test::kPatienceMs);
        QCOMPARE(StreamThreads::carried().first(), int(streams.size()));

        // The thread weighs what its streams cost at the first frame a second
        // after it last did, from what each cost since then. So: a second
        // with no frame, a frame for all streams but the first (the first of
        // them weighs, the others count), another second, and with no room
        // left in the budget a frame for the first stream: its thread hands
        // all but one of its streams on.
        const QByteArray jpeg = FakeMJPEGSource::jpeg(QSize(390, 844), Qt::red);
        const auto aSecondOn = [] {
            return [from = Clock::system().monotonicMs()] { return Clock::system().monotonicMs() > from + 1000; };
        };
        const auto quiet = aSecondOn();
        QTRY_VERIFY_WITH_TIMEOUT(quiet(), test::kPatienceMs);
        for (size_t i = 1; i < streams.size(); ++i)
            streams[i]->source.push(jpeg);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(streams.begin() + 1, streams.end(), [](const auto &s) { return s->handedOver == 1; }),
            test::kPatienceMs);
        const auto weighed = aSecondOn();
        QTRY_VERIFY_WITH_TIMEOUT(weighed(), test::kPatienceMs);
        StreamThreads::setBudget(0);
        // Its frame is handed over on its thread right after the thread
        // weighed, before the streams move; the thread waits there until
        // every connection has been cancelled.
        MJPEGConnection *first = streams.front()->connection;
        connect(
            first, &MJPEGConnection::handOver, first,
            [this, running, &cancelAll] {
                QSemaphore sent;
                QMetaObject::invokeMethod(
                    this,
                    [running, &cancelAll, &sent] {
                        if (*running)
                            cancelAll();
                        sent.release();
                    },
                    Qt::QueuedConnection);
                sent.acquire();
            },
            Qt::DirectConnection);
        streams.front()->source.push(jpeg);
        QTRY_VERIFY_WITH_TIMEOUT(!streams.front()->connection, test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(carriedConnections(), 0, test::kPatienceMs);
        // A timer left behind comes due within its interval.
        QTest::qWait(1500);
    }

    void readsHttpReplies_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("state");
        const int body = int(HttpReplyReader::State::body);
        const int done = int(HttpReplyReader::State::done);
        const int failed = int(HttpReplyReader::State::failed);
        const QByteArray jpegish("\xff\xd8\x00\x01\r\n\xff\xd9", 8);
        QTest::newRow("plain body")
            << "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n--frame\r\n" + jpegish
            << "--frame\r\n" + jpegish << body;
        QTest::newRow("chunked, sizes and extensions taken off")
            << "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n3\r\nabc\r\n8;name=value\r\n" + jpegish +
                   "\r\nA\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n"
            << "abc" + jpegish + "0123456789" << done;
        QTest::newRow("bare newlines") << QByteArray("HTTP/1.0 200 OK\nServer: x\n\nbytes") << QByteArray("bytes")
                                       << body;
        QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\n\r\nnot here") << QByteArray() << failed;
        QTest::newRow("a redirect is not followed")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\n") << QByteArray() << failed;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << QByteArray() << failed;
        QTest::newRow("a chunk size that is no number")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nzz\r\nabc")
            << QByteArray("ab") << failed;
        // A stream packed in a way the reader does not undo is no stream:
        // its bytes are never handed on as frames.
        const QByteArray packedBody("3\r\nabc\r\n0\r\n\r\n");
        const QList<std::pair<const char *, QByteArray>> packed = {
            {"a coding of no known name", "Transfer-Encoding: x-foo, chunked"},
            {"chunked with a parameter", "Transfer-Encoding: chunked;q=1"},
            {"gzip in chunks", "Transfer-Encoding: gzip, chunked"},
            {"chunks in chunks", "Transfer-Encoding: chunked, chunked"},
            {"gzip on a line of its own", "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip"},
            {"gzip folded under chunked", "Transfer-Encoding: chunked,\r\n gzip"},
            {"a coding folded under chunked, after a tab", "Transfer-Encoding: chunked\r\n\t,x-foo"},
            {"chunks of gzip content", "Transfer-Encoding: chunked\r\nContent-Encoding: gzip"},
            {"gzip content, then identity on a later line",
             "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\nContent-Encoding: identity"},
            {"brotli content", "Content-Encoding: br"},
        };
        for (const auto &[name, codings] : packed)
            QTest::newRow(name) << "HTTP/1.1 200 OK\r\n" + codings + "\r\n\r\n" + packedBody << QByteArray()
                                << failed;
        QTest::newRow("chunked among identities, over two lines")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nTransfer-Encoding: identity , CHUNKED\r\n"
                          "Content-Encoding: identity\r\n\r\n") +
                   packedBody
            << QByteArray("abc") << done;
        QTest::newRow("a chunk not closed by its line end")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n") << QByteArray("ab")
            << failed;
    }
    void readsHttpReplies() {
        // Whatever pieces the connection delivers the reply in: in two at
        // every place, and byte by byte.
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, body);
        QFETCH(int, state);
        QList<QList<qsizetype>> splits;
        for (qsizetype at = 0; at <= reply.size(); ++at)
            splits.append({at, reply.size() - at});
        splits.append(QList<qsizetype>(reply.size(), 1));
        for (const QList<qsizetype> &pieces : splits) {
            HttpReplyReader reader;
            QByteArray got;
            qsizetype at = 0;
            for (qsizetype piece : pieces) {
                reader.feed(reply.constData() + at, piece, [&](const char *data, qsizetype size) { got.append(data, size); });
                at += piece;
            }
            QCOMPARE(got, body);
            QCOMPARE(int(reader.state()), state);
        }
    }

    void readsFfmpegsOwnStream() {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        const int port = test::freePort();
        QVERIFY(port != 0);
        QProcess process;
        process.setProgram(ffmpeg);
        process.setArguments({"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                              "testsrc=size=390x844:rate=15", "-f", "mpjpeg", "-listen", "1",
                              QStringLiteral("http://127.0.0.1:%1/").arg(port)});
        process.start();
        QVERIFY(process.waitForStarted(test::kPatienceMs));
        auto cleanup = qScopeGuard([&] {
            process.kill();
            process.waitForFinished();
        });
        // ffmpeg listens a moment after it starts: the stream's own reopening
        // covers the gap.
        ManualSleeper sleeper;
        MJPEGStreamRegistry registry(sleeper);
        MJPEGStream *stream = registry.stream(port);
        test::StreamWatcher watcher(stream);
        stream->acquire();
        // ffmpeg draws and encodes each frame: how soon five come is up to
        // how busy the machine is.
        QTRY_VERIFY_WITH_TIMEOUT(stream->delivered() >= 5, test::kPatienceMs);
        QCOMPARE(stream->frame().size(), QSize(390, 844));
        stream->release();
    }
};

QTEST_MAIN(StreamTest)
#include "StreamTest.moc"
