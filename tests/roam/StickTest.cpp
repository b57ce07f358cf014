/*
 * Tests two halves of steering by stick, each on its own. The pad gets synthetic mouse events, and
 * its signals, caption and knob position are compared with the heading and speed that the drag
 * should give. The sender posts to a fake server that holds its joystick replies, so the test
 * decides when a request ends and can see what was queued meanwhile.
 */
#include "farm/FarmClient.h"
#include "roam/RoamJoystickSender.h"
#include "roam/RoamThumbstickPad.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// Delivers the event synchronously, so signals can be counted on the next line. The buttons
// argument is the state after the event, hence NoButton for a release.
void mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QJsonObject bodyOf(const FakeHttpRequest &r) {
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace

// The joystick pad as the operator drags it, and the sender that keeps one
// request per phone in flight.
class StickTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The press is the first change; every move reports; the release only
    // springs back and zeroes the speed.
    void drag() {
        // Speed grows with the knob's distance from the centre. With this pad the knob travels 32
        // at most, so 16 gives half of the 12 km/h maximum.
        RoamThumbstickPad pad(44);
        pad.setMaxSpeedKmh(12);
        pad.setHeadingDeg(38);
        pad.show();
        QCOMPARE(pad.caption(), QStringLiteral("360° STICK · 038° NE"));
        QSignalSpy vectors(&pad, &RoamThumbstickPad::vectorChanged);
        QSignalSpy speeds(&pad, &RoamThumbstickPad::speedKmhChanged);
        const QPointF knob = pad.padCentre();

        // A press 30 from the centre misses the knob and must not start a drag.
        mouse(&pad, QEvent::MouseButtonPress, knob + QPointF(30, 0), Qt::LeftButton); // beside the knob
        QCOMPARE(vectors.size(), 0);

        // The grab point becomes the zero of the drag, so being 3, 2 off centre gives no speed.
        // The heading does not stay at 38, though: a zero offset reports 180.
        mouse(&pad, QEvent::MouseButtonPress, knob + QPointF(3, 2), Qt::LeftButton);
        QCOMPARE(vectors.size(), 1);
        QCOMPARE(vectors.at(0), (QList<QVariant>{180.0, 0.0}));
        QCOMPARE(pad.caption(), QStringLiteral("360° STICK · 180° S"));
        // 16 to the right of the grab point, not of the centre: heading 90 and 16 / 32 * 12 = 6
        // km/h.
        mouse(&pad, QEvent::MouseMove, knob + QPointF(3 + 16, 2), Qt::LeftButton);
        QCOMPARE(vectors.at(1), (QList<QVariant>{90.0, 6.0}));
        QCOMPARE(pad.knob(), QPointF(16, 0));
        // 100 upwards is past the travel, so the knob stops at 32 with its direction kept: heading
        // 0 at the full 12 km/h.
        mouse(&pad, QEvent::MouseMove, knob + QPointF(3, 2 - 100), Qt::LeftButton);
        QCOMPARE(vectors.at(2), (QList<QVariant>{0.0, 12.0}));
        QCOMPARE(pad.knob(), QPointF(0, -32));
        QCOMPARE(pad.headingDeg(), 0.0);
        QCOMPARE(pad.speedKmh(), 12.0);

        mouse(&pad, QEvent::MouseButtonRelease, knob + QPointF(3, -98), Qt::NoButton);
        QCOMPARE(vectors.size(), 3); // nothing reported on release
        QCOMPARE(speeds.last().first().toDouble(), 0.0);
        QCOMPARE(pad.speedKmh(), 0.0);
        QCOMPARE(pad.headingDeg(), 0.0); // the heading stays
        // The knob is waited for because it may take time to spring back, while the speed is
        // already zero.
        QTRY_COMPARE_WITH_TIMEOUT(pad.knob(), QPointF(0, 0), kPatienceMs);
    }

    // Fifty vectors while one request is out: the first goes, the last waits
    // and goes next; the ones between are never sent.
    void oneRequestInFlightPerPhone() {
        FakeHttpServer daemon;
        QVERIFY(daemon.listen());
        daemon.setDefault(QStringLiteral("/jobs"), FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{}}}));
        daemon.setDefault(QStringLiteral("/devices"), FakeHttpReply::json(200, QJsonObject{{"devices", QJsonArray{}}}));
        daemon.setHandler([](const FakeHttpRequest &r) -> std::optional<FakeHttpReply> {
            if (!r.path.endsWith(QLatin1String("/roam/joystick")))
                return std::nullopt;
            // A held reply keeps its request in flight until releaseHeld().
            return FakeHttpReply::held(FakeHttpReply::json(200, QJsonObject{{"ok", true}}));
        });
        FarmClient farm(daemon.baseUrl());
        RoamJoystickSender &sender = RoamJoystickSender::of(farm);
        // One client has one sender. With two, each could have a request out for the same phone.
        QCOMPARE(&RoamJoystickSender::of(farm), &sender);
        QSignalSpy settled(&sender, &RoamJoystickSender::settled);

        // The vector for i = 0 leaves at once. Each later one replaces the one waiting, which ends
        // as i = 49: heading 343, speed 4.9.
        for (int i = 0; i < 50; ++i)
            sender.send(QStringLiteral("a"), i * 7.0, i / 10.0);
        sender.send(QStringLiteral("b"), 90, 3); // another phone has its own
        QTRY_COMPARE_WITH_TIMEOUT(daemon.heldCount(), 2, kPatienceMs);
        QCOMPARE(sender.waiting(QStringLiteral("a")), (RoamJoystickSender::Vector{49 * 7.0, 4.9}));
        QCOMPARE(sender.waiting(QStringLiteral("b")), std::nullopt);

        // Answers both phones. b has nothing waiting and settles; a sends its waiting vector
        // instead, so it settles only after the second round.
        daemon.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(daemon.heldCount(), 1, kPatienceMs); // a's waiting vector, b is done
        QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, kPatienceMs);
        QCOMPARE(settled.first().first().toString(), QStringLiteral("b"));
        daemon.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 2, kPatienceMs);
        QVERIFY(!sender.isSending(QStringLiteral("a")));

        // Of fifty vectors just the first and the last reached the server.
        const QList<FakeHttpRequest> sentA = daemon.requestsFor(QStringLiteral("/devices/a/roam/joystick"));
        QCOMPARE(sentA.size(), 2);
        QCOMPARE(bodyOf(sentA[0]), (QJsonObject{{"heading_deg", 0}, {"speed_kmh", 0}}));
        QCOMPARE(bodyOf(sentA[1]), (QJsonObject{{"heading_deg", 343}, {"speed_kmh", 4.9}}));
    }
};

QTEST_MAIN(StickTest)
#include "StickTest.moc"
