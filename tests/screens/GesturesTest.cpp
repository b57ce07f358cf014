/*
 * Checks that finger gestures become the right WebDriverAgent pointer actions, and that mouse,
 * wheel and pinch events on a PointerCatcher come out as taps, swipes, scrolls and zooms. The
 * first tests call the encoding functions directly with a 390 by 844 window and compare a short
 * text made from the JSON. The catcher tests send synthetic events with chosen timestamps to a
 * widget of known size, and the widget's handlers write what they get into a Recorder. Events are
 * delivered synchronously, so the Recorder can be read as soon as the last one is sent. Most cases
 * sit on either side of a threshold, so the numbers in them matter.
 */
#include "screens/GestureBudget.h"
#include "screens/PointerCatcher.h"
#include "screens/WDAGestures.h"

#include <QApplication>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

using namespace tovrel;
using namespace tovrel::WDAGestures;

namespace {

// Compact text of the action items, one per token, for readable tables:
// "m0:195,422 d p25 u" = move, press, pause, release.
QString itemsOf(const QJsonArray &seq) {
    // Reads the first input source and no other; encodesGestures checks separately that the
    // sequence holds exactly one.
    QStringList out;
    const QJsonObject source = seq.at(0).toObject();
    for (const QJsonValue &v : source.value(QLatin1String("actions")).toArray()) {
        const QJsonObject item = v.toObject();
        const QString type = item.value(QLatin1String("type")).toString();
        if (type == QLatin1String("pointerMove")) {
            // Coordinates are expected to be absolute in the window. A move that names an origin
            // puts an extra "origin!" token in the text, which makes the comparison with the table
            // fail.
            if (item.contains(QLatin1String("origin")))
                out << QStringLiteral("origin!");
            out << QStringLiteral("m%1:%2,%3")
                       .arg(item.value(QLatin1String("duration")).toInteger())
                       .arg(item.value(QLatin1String("x")).toInteger())
                       .arg(item.value(QLatin1String("y")).toInteger());
        } else if (type == QLatin1String("pointerDown")) {
            out << QStringLiteral("d");
        } else if (type == QLatin1String("pointerUp")) {
            out << QStringLiteral("u");
        } else if (type == QLatin1String("pause")) {
            out << QStringLiteral("p%1").arg(item.value(QLatin1String("duration")).toInteger());
        }
    }
    return out.join(QLatin1Char(' '));
}

// Collects what the catcher's handlers report, in order of arrival. The handlers built in
// catcherFor hold a reference to it, so a test must declare the Recorder before the catcher and
// let it die after the catcher.
struct Recorder {
    QList<QPointF> taps;
    struct Swipe {
        QPointF from, to;
        int ms;
        QList<QPointF> waypoints;
    };
    QList<Swipe> swipes;
    QList<double> scrolls, pinches;
};

const QPointingDevice *mouse() { return QPointingDevice::primaryPointingDevice(); }

// The timestamp comes from the caller because the tests derive a swipe's duration from the press
// and release times; with real time the expected milliseconds would vary from run to run.
void sendMouse(QWidget *w, QEvent::Type type, QPointF at, quint64 time) {
    // Qt reports the buttons still down after the event, so a release carries none while a press
    // or a drag carries the left one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier, mouse());
    event.setTimestamp(time);
    QApplication::sendEvent(w, &event);
}

// The pixel delta is cut to a whole number and the angle delta is three times as large. The sums
// expected in scrolls() are in pixels, so a catcher that read the angle delta would report 180
// where 60 is expected.
void sendWheel(QWidget *w, double pixelsY, Qt::ScrollPhase phase) {
    QWheelEvent event(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(0, int(pixelsY)),
                      QPoint(0, int(pixelsY) * 3), Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(w, &event);
}

// For a zoom step the value is the change in scale, not the scale itself: 0.1 means a tenth
// larger. Begin and end events pass 0.
void sendMagnify(QWidget *w, Qt::NativeGestureType type, double value) {
    QNativeGestureEvent event(type, mouse(), 2, QPointF(10, 10), QPointF(10, 10), QPointF(10, 10), value,
                              QPointF());
    QApplication::sendEvent(w, &event);
}

} // namespace

class GesturesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PointerCatcher> catcherFor(Recorder &r, QSize size = QSize(400, 800)) {
        // Handlers go in as tap, swipe, scroll, pinch. They capture the Recorder by reference, and
        // the swipe handler folds its four coordinates back into two points.
        auto c = std::make_unique<PointerCatcher>(
            [&r](QPointF p) { r.taps << p; },
            [&r](double x0, double y0, double x1, double y1, int ms, QList<QPointF> w) {
                r.swipes.append({QPointF(x0, y0), QPointF(x1, y1), ms, w});
            },
            [&r](double dy) { r.scrolls << dy; }, [&r](double s) { r.pinches << s; });
        // Reported positions are fractions of this size, so it is the divisor behind the expected
        // values: x 100 in a layer 400 wide is 0.25.
        c->resize(size);
        return c;
    }

private Q_SLOTS:
    void encodesGestures_data() {
        QTest::addColumn<WDAGestures::Gesture>("gesture");
        QTest::addColumn<QString>("items");
        // Fractions are multiplied by the window and rounded: 0.5 * 390 = 195 and 0.5 * 844 = 422.
        // In the next row 0.25 * 390 = 97.5 goes up to 98, while 0.1 * 844 = 84.4 goes down to 84.
        QTest::newRow("tap centre") << Gesture(Tap{0.5, 0.5}) << "m0:195,422 d p25 u";
        QTest::newRow("tap rounds halves away") << Gesture(Tap{0.25, 0.1}) << "m0:98,84 d p25 u";
        QTest::newRow("swipe") << Gesture(Swipe{0.5, 0.8, 0.5, 0.2, 300, {}}) << "m0:195,675 d m300:195,169 u";
        // The waypoint lies halfway, so the two segments are equally long and share the 100 ms as
        // 50 and 50.
        QTest::newRow("swipe, one waypoint")
            << Gesture(Swipe{0, 0, 1, 0, 100, {QPointF(0.5, 0)}}) << "m0:0,0 d m50:195,0 m50:390,0 u";
        QTest::newRow("app switcher") << Gesture(AppSwitcher{})
                                      << "m0:195,842 d p120 m120:195,675 m700:195,506 p1300 u";
    }
    void encodesGestures() {
        QFETCH(WDAGestures::Gesture, gesture);
        QFETCH(QString, items);
        const std::optional<QJsonArray> seq = pointerSeq(gesture, QSizeF(390, 844));
        QVERIFY(seq);
        QCOMPARE(seq->size(), 1);
        const QJsonObject source = seq->at(0).toObject();
        QCOMPARE(source.value(QLatin1String("type")).toString(), QStringLiteral("pointer"));
        QCOMPARE(source.value(QLatin1String("id")).toString(), QStringLiteral("finger1"));
        QCOMPARE(source.value(QLatin1String("parameters")).toObject(),
                 (QJsonObject{{QStringLiteral("pointerType"), QStringLiteral("touch")}}));
        // Type, id, parameters and actions make four, so an unexpected extra key in the source
        // fails here.
        QCOMPARE(source.size(), 4);
        QCOMPARE(itemsOf(*seq), items);
    }

    void refusesAnAbsurdWindow() {
        // A product that is infinite, or finite but far beyond a whole number's range, cannot
        // become a coordinate. The result is then empty, as it is for a move to a position that is
        // not a number.
        QVERIFY(!pointerSeq(Tap{0.5, 0.5}, QSizeF(qInf(), 844)));
        QVERIFY(!pointerSeq(Tap{0.5, 0.5}, QSizeF(1e300, 844)));
        QVERIFY(!move(0, qQNaN(), 1));
    }

    void splitsSegmentDurations_data() {
        QTest::addColumn<QList<QPointF>>("vertices");
        QTest::addColumn<int>("totalMs");
        QTest::addColumn<QList<int>>("durations");
        // The figures fit a 5 ms floor for each segment with the rest shared by length. Here 100 -
        // 10 = 90 ms is spare and the lengths are 30 and 10, so the first gets 5 + 67.5 = 72.5,
        // rounded to 73, and the last takes the remaining 27. A plain split would give 75 and 25.
        QTest::newRow("by length") << QList<QPointF>{{0, 0}, {30, 0}, {30, 10}} << 100 << QList<int>{73, 27};
        // With no length to share by, the segments are treated as equal, and the last one absorbs
        // the rounding so that the sum stays 100.
        QTest::newRow("coincident") << QList<QPointF>{{1, 1}, {1, 1}, {1, 1}, {1, 1}} << 100
                                    << QList<int>{33, 33, 34};
        // When the total is below the floors, the floors win and the sum exceeds what was asked: 5
        // for 3 here, 10 for 4 in the next row.
        QTest::newRow("two vertices, floor") << QList<QPointF>{{0, 0}, {5, 5}} << 3 << QList<int>{5};
        QTest::newRow("no spare") << QList<QPointF>{{0, 0}, {1, 0}, {2, 0}} << 4 << QList<int>{5, 5};
    }
    void splitsSegmentDurations() {
        QFETCH(QList<QPointF>, vertices);
        QFETCH(int, totalMs);
        QFETCH(QList<int>, durations);
        QCOMPARE(allocateSegmentDurations(vertices, totalMs), durations);
    }

    void coolOffRequest() {
        // The call only returns a path and a body, so the request can be checked without a session
        // or a phone.
        const auto [path, body] = GestureBudget::coolOffReassert(QStringLiteral("S1"));
        QCOMPARE(path, QStringLiteral("session/S1/appium/settings"));
        QCOMPARE(QJsonDocument(body).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"settings":{"animationCoolOffTimeout":0.3}})"));
    }

    // ---- pointer catcher ----

    void tapOrSwipe_data() {
        QTest::addColumn<QPointF>("release");
        QTest::addColumn<quint64>("heldMs");
        QTest::addColumn<bool>("isTap");
        QTest::addColumn<int>("ms");
        // The offset of 3 and 4 from the press at (100, 200) is a distance of 5, still a tap; the
        // next row moves 6 and is a swipe. Time held does not turn a still press into a swipe.
        QTest::newRow("moved 5 points: tap") << QPointF(103, 204) << quint64(80) << true << 0;
        QTest::newRow("moved 6 points: swipe") << QPointF(106, 200) << quint64(700) << false << 700;
        QTest::newRow("held 3 s still: tap") << QPointF(100, 200) << quint64(3000) << true << 0;
        // The duration is kept between 100 and 2500 ms: 40 is raised and 5000 is lowered. Equal
        // timestamps give no usable duration, so the next row expects 250 rather than the lower
        // bound.
        QTest::newRow("40 ms flick") << QPointF(300, 200) << quint64(40) << false << 100;
        QTest::newRow("same instant") << QPointF(300, 200) << quint64(0) << false << 250;
        QTest::newRow("5 s drag") << QPointF(300, 200) << quint64(5000) << false << 2500;
    }
    void tapOrSwipe() {
        QFETCH(QPointF, release);
        QFETCH(quint64, heldMs);
        QFETCH(bool, isTap);
        QFETCH(int, ms);
        Recorder r;
        auto c = catcherFor(r);
        // In a layer of 400 by 800 this press is at (0.25, 0.25), the point a tap must report even
        // when the release is a few points away.
        sendMouse(c.get(), QEvent::MouseButtonPress, QPointF(100, 200), 1000);
        sendMouse(c.get(), QEvent::MouseButtonRelease, release, 1000 + heldMs);
        if (isTap) {
            QCOMPARE(r.taps, QList<QPointF>{QPointF(0.25, 0.25)}); // the press point
            QVERIFY(r.swipes.isEmpty());
        } else {
            QVERIFY(r.taps.isEmpty());
            QCOMPARE(r.swipes.size(), 1);
            QCOMPARE(r.swipes[0].ms, ms);
        }
    }

    // The release is 1 point from the press, which alone would be a tap. The move in between went
    // 10 points away, so the furthest travel has to decide, not the distance between the ends.
    void aDragThatReturnsIsASwipe() {
        Recorder r;
        auto c = catcherFor(r);
        sendMouse(c.get(), QEvent::MouseButtonPress, QPointF(100, 200), 0);
        sendMouse(c.get(), QEvent::MouseMove, QPointF(110, 200), 50);
        sendMouse(c.get(), QEvent::MouseButtonRelease, QPointF(101, 200), 300);
        QVERIFY(r.taps.isEmpty());
        QCOMPARE(r.swipes.size(), 1);
    }

    void swipeEndpointsAndWaypoints() {
        Recorder r;
        auto c = catcherFor(r);
        sendMouse(c.get(), QEvent::MouseButtonPress, QPointF(40, 80), 0);
        // 30 evenly spaced samples between the ends, then one too close to
        // the end to be a waypoint.
        for (int i = 1; i <= 30; ++i)
            sendMouse(c.get(), QEvent::MouseMove, QPointF(40 + i * 10, 80 + i * 20), i * 10);
        sendMouse(c.get(), QEvent::MouseMove, QPointF(359, 719), 400);
        sendMouse(c.get(), QEvent::MouseButtonRelease, QPointF(500, 900), 500); // outside the layer
        QCOMPARE(r.swipes.size(), 1);
        const auto &s = r.swipes[0];
        // The press gives 40 / 400 and 80 / 800. The release at (500, 900) would give 1.25 and
        // 1.125, so the end is clamped to the layer's edge.
        QCOMPARE(s.from, QPointF(0.1, 0.1));
        QCOMPARE(s.to, QPointF(1.0, 1.0));
        QCOMPARE(s.ms, 500);
        // The 30 samples thin to indices 2, 4, ..., 28: sample i is point i+1.
        QCOMPARE(s.waypoints.size(), 14);
        // For k = 0 the index is 2, which is the third move at (70, 140): 70 / 400 and 140 / 800
        // are both 0.175.
        for (int k = 0; k < 14; ++k) {
            const int i = 2 * (k + 1);
            QCOMPARE(s.waypoints[k], QPointF((40 + (i + 1) * 10) / 400.0, (80 + (i + 1) * 20) / 800.0));
        }
    }

    void thinsTwentyWaypoints() {
        Recorder r;
        auto c = catcherFor(r, QSize(1000, 1000));
        sendMouse(c.get(), QEvent::MouseButtonPress, QPointF(0, 0), 0);
        for (int i = 1; i <= 20; ++i)
            sendMouse(c.get(), QEvent::MouseMove, QPointF(i * 40, 0), i);
        sendMouse(c.get(), QEvent::MouseButtonRelease, QPointF(1000, 0), 400);
        // Turns each waypoint back into its sample index. The second move is at x 80, reported as
        // 0.08; 0.08 * 1000 / 40 is 2, less one is index 1. Rounding removes the floating-point
        // error of the division.
        QList<int> kept;
        for (const QPointF &p : r.swipes.at(0).waypoints)
            kept << int(std::lround(p.x() * 1000 / 40)) - 1;
        // Index floor(20 * k / 15) for k from 1 to 14: k = 1 gives 1, k = 2 gives 2, k = 3 gives
        // 4, k = 14 gives 18.
        QCOMPARE(kept, (QList<int>{1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18}));
    }

    void keepsAtMostSixtyFourSamples() {
        Recorder r;
        auto c = catcherFor(r, QSize(5000, 1000));
        sendMouse(c.get(), QEvent::MouseButtonPress, QPointF(0, 0), 0);
        // One move more than the limit. Had the 65th been kept, the last index would be floor(65 *
        // 14 / 15) = 60, at x 61 * 76 / 5000 = 0.9272.
        for (int i = 1; i <= 65; ++i)
            sendMouse(c.get(), QEvent::MouseMove, QPointF(i * 76, 0), i);
        sendMouse(c.get(), QEvent::MouseButtonRelease, QPointF(4990, 500), 400);
        // Thinned from 64 kept samples (the 65th is dropped): the last index
        // kept is floor(64 * 14 / 15) = 59, sample 60 at x 60 * 76 / 5000.
        QCOMPARE(r.swipes.at(0).waypoints.last(), QPointF(0.912, 0));
    }

    void dropsAPressWithoutArea() {
        Recorder r;
        // With a width of zero a position cannot be expressed as a fraction of the layer, so the
        // press has to be ignored, and its release with it.
        auto c = catcherFor(r, QSize(0, 800));
        sendMouse(c.get(), QEvent::MouseButtonPress, QPointF(0, 100), 0);
        sendMouse(c.get(), QEvent::MouseButtonRelease, QPointF(0, 100), 10);
        QVERIFY(r.taps.isEmpty() && r.swipes.isEmpty());
    }

    void aDragEndsSilently() {
        Recorder r;
        auto c = catcherFor(r);
        // Qt sends a hide event only to a widget that was shown, so without this the hide below
        // would not reach the catcher.
        c->show();
        sendMouse(c.get(), QEvent::MouseButtonPress, QPointF(10, 10), 0);
        sendMouse(c.get(), QEvent::MouseMove, QPointF(200, 200), 10);
        c->hide(); // taken off screen mid-drag
        c->show();
        sendMouse(c.get(), QEvent::MouseButtonRelease, QPointF(200, 200), 20);
        sendMouse(c.get(), QEvent::MouseButtonPress, QPointF(10, 10), 30);
        // The handlers are exchanged while the button is down. The release comes back to the press
        // point and a tap handler is set, yet nothing may be reported for a press begun under the
        // old handlers.
        c->setHandlers([&r](QPointF p) { r.taps << p; }, {}, {}, {}); // no swipe handler
        sendMouse(c.get(), QEvent::MouseButtonRelease, QPointF(10, 10), 40);
        QVERIFY(r.taps.isEmpty() && r.swipes.isEmpty());
    }

    // Movement is gathered until it is large enough to send: 20 + 20 = 40 is held back, and the
    // third 20 makes 60, which is reported as one sum.
    void scrolls() {
        Recorder r;
        auto c = catcherFor(r);
        sendWheel(c.get(), 20, Qt::ScrollBegin);
        sendWheel(c.get(), 20, Qt::ScrollUpdate);
        QVERIFY(r.scrolls.isEmpty());
        sendWheel(c.get(), 20, Qt::ScrollUpdate);
        QCOMPARE(r.scrolls, QList<double>{60});
        // 30 - 25 leaves 5, too little to report. The begin event below starts from zero, so 40 -
        // 100 gives -60; with the leftover it would be -55.
        sendWheel(c.get(), 30, Qt::ScrollUpdate);
        sendWheel(c.get(), -25, Qt::ScrollUpdate);
        sendWheel(c.get(), 100, Qt::ScrollMomentum); // inertia is ignored
        sendWheel(c.get(), 0, Qt::ScrollEnd);
        sendWheel(c.get(), 40, Qt::ScrollBegin); // the 5 left over is gone
        sendWheel(c.get(), -100, Qt::ScrollUpdate);
        QCOMPARE(r.scrolls, (QList<double>{60, -60}));
        // A wheel without phases gathers across events.
        sendWheel(c.get(), 30, Qt::NoScrollPhase);
        sendWheel(c.get(), 30, Qt::NoScrollPhase);
        QCOMPARE(r.scrolls, (QList<double>{60, -60, 60}));
    }

    void pinches_data() {
        QTest::addColumn<QList<double>>("steps");
        QTest::addColumn<QList<double>>("reported");
        QTest::newRow("too small") << QList<double>{0.01, 0.02} << QList<double>{};
        // The steps are added to a scale of 1: 1 + 0.1 + 0.2 = 1.3, where multiplying would give
        // 1.32. A total change of 0.03 is not reported, and 1 - 0.9 = 0.1 is raised to the floor
        // of 0.2.
        QTest::newRow("zoom in") << QList<double>{0.1, 0.2} << QList<double>{1.3};
        QTest::newRow("zoom out") << QList<double>{-0.5} << QList<double>{0.5};
        QTest::newRow("floor") << QList<double>{-0.9} << QList<double>{0.2};
    }
    void pinches() {
        QFETCH(QList<double>, steps);
        QFETCH(QList<double>, reported);
        Recorder r;
        auto c = catcherFor(r);
        sendMagnify(c.get(), Qt::BeginNativeGesture, 0);
        for (double s : steps)
            sendMagnify(c.get(), Qt::ZoomNativeGesture, s);
        QVERIFY(r.pinches.isEmpty()); // once, at the end
        sendMagnify(c.get(), Qt::EndNativeGesture, 0);
        QCOMPARE(r.pinches.size(), reported.size());
        // Sums of steps such as 0.1 and 0.2 are not exact in binary, hence the tolerant
        // comparison.
        for (int i = 0; i < reported.size(); ++i)
            QVERIFY(qFuzzyCompare(r.pinches[i], reported[i]));
    }
};

// The catcher is a widget and needs the application object this macro creates. The moc include
// after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(GesturesTest)
#include "GesturesTest.moc"
