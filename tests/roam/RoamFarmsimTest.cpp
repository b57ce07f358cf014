/*
 * Drives the roam drawer through mouse clicks and checks each action at both ends: the requests
 * the simulator logged, and the text or polled status that comes back. Qt Test runs the private
 * slots in declaration order, initTestCase first and cleanupTestCase last, and all of them share
 * one simulator, one window and one phone. The cases therefore build on each other: a pin leaves
 * the phone in SoHo for the refusals, the walk gives the pause case something to pause, and
 * request counts keep growing from case to case. Moving or removing a case changes what later ones
 * find.
 */
#include "app/PhoneWindowWiring.h"
#include "app/Scenes.h"
#include "farm/FarmClient.h"
#include "integration/FarmsimProcess.h"
#include "platform/CurlTransfers.h"
#include "platform/Preferences.h"
#include "roam/DeviceRoamPanel.h"
#include "roam/RoamJoystickSender.h"
#include "roam/RoamThumbstickPad.h"
#include "roam/SimCalls.h"
#include "screens/PhoneWindow.h"
#include "support/Patience.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTest>

#include <cmath>

using namespace tovrel;

namespace {

// sendEvent delivers the event before it returns, so the widget's state can be read on the next
// line. The changed button is the left one for every type, while buttons says what is still held:
// left during press and move, none on release.
void mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// The roam drawer of a phone window, as the app wires it, against the farm
// simulator: what reaches the daemon and what the operator reads back.
class RoamFarmsimTest : public QObject {
    Q_OBJECT

    test::FarmsimProcess sim;
    // Scenes is built on *farm, so it has to go before the client does. Declaration order gives
    // that by itself, and cleanupTestCase does it earlier, while network and prefs are still
    // there.
    std::unique_ptr<test::SimCalls> calls;
    std::unique_ptr<FarmClient> farm;
    std::unique_ptr<Scenes> scenes;
    CurlTransfers network{"test-transfers"};
    Preferences prefs;
    QString key;
    // Borrowed from the window's widget tree and not owned here, so it must not be used once
    // scenes is reset.
    DeviceRoamPanel *panel = nullptr;

    // Searches the client's device list anew on each call, so repeated calls inside a QTRY macro
    // follow the polls. An empty result means either that the phone is not listed or that it has
    // no roam status.
    std::optional<RoamStatus> roam() const {
        for (const DeviceInfo &d : farm->devices())
            if (d.key == key)
                return d.roam;
        return std::nullopt;
    }

    // The log covers the whole run and is not reset between cases: the first accepted pin makes
    // the count 1 and the one in walkWithoutDirections makes it 2.
    QJsonArray roamRequests(const QString &verb) {
        return calls->requests(QStringLiteral("devices/") + key + QStringLiteral("/roam/") + verb);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("2"),
                                                         QStringLiteral("--no-churn")}));
        calls = std::make_unique<test::SimCalls>(sim.base());
        farm = std::make_unique<FarmClient>(sim.base());
        farm->startPolling(std::chrono::milliseconds(200));
        // The key is taken from index 0 next, so the list must have been filled by a poll first.
        QTRY_VERIFY_WITH_TIMEOUT(farm->connected() && farm->devices().size() == 2, test::kPatienceMs);
        key = farm->devices().at(0).key;
        scenes = std::make_unique<Scenes>(*farm);
        scenes->setPhoneWindowViews(PhoneWindowWiring::make(*farm, prefs, network));
        QWidget *window = scenes->openPhone(key);
        QVERIFY(QTest::qWaitForWindowExposed(window, test::kPatienceMs));
        panel = window->findChild<PhoneWindow *>()->findChild<DeviceRoamPanel *>();
        QVERIFY(panel); // the roam drawer is the window's first
        QTRY_VERIFY_WITH_TIMEOUT(!calls->requests(QStringLiteral("devices/") + key + QStringLiteral("/roam")).isEmpty(),
                                 test::kPatienceMs); // status read
    }

    void presetChipPins() {
        QTest::mouseClick(panel->presetChip(QStringLiteral("soho")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(roamRequests(QStringLiteral("pin")).size(), 1, test::kPatienceMs);
        // The status read took the phone's jitter (off) into the panel.
        QCOMPARE(roamRequests(QStringLiteral("pin")).first().toObject().value(QStringLiteral("body")).toObject(),
                 (QJsonObject{{"lat", 40.7233}, {"lon", -74.003}, {"label", "SoHo · NYC"}, {"jitter", false},
                              {"gcj02", "auto"}}));
        // Coordinates are shown with four decimals, so the longitude sent as -74.003 reads
        // -74.0030 here and in the card title.
        QTRY_COMPARE_WITH_TIMEOUT(panel->noteText(), QStringLiteral("✓ Teleported to SoHo · NYC (40.7233, -74.0030)"),
                                  test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(panel->cardTitleText(),
                                  QStringLiteral("SPOOFING LIVE GPS · SOHO · NYC (40.7233, -74.0030)"),
                                  test::kPatienceMs);
    }

    // Needs the SoHo pin from presetChipPins: the phone must still report that place after the
    // daemon answers 500. The fault has to be used up by this one click, because
    // walkWithoutDirections pins again without clearing it.
    void refusedPinLeavesThePhone() {
        calls->fault(QStringLiteral("devices/") + key + QStringLiteral("/roam/pin"), 500);
        QTest::mouseClick(panel->presetChip(QStringLiteral("mayfair")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(panel->noteText().startsWith(QStringLiteral("roam pin: ")), test::kPatienceMs);
        QVERIFY(!panel->noteText().startsWith(QStringLiteral("✓")));
        // With jitter off the phone reports the pinned latitude itself, which is why so small a
        // tolerance holds.
        QTRY_VERIFY_WITH_TIMEOUT(roam() && roam()->lat && std::abs(*roam()->lat - 40.7233) < 1e-6,
                                 test::kPatienceMs); // still in SoHo
        QCOMPARE(roam()->label, QStringLiteral("SoHo · NYC"));
    }

    void refusedHome() {
        calls->fault(QStringLiteral("devices/") + key + QStringLiteral("/roam/home"), 500);
        // Dereferenced below without a check; refusedPinLeavesThePhone has already seen a status
        // for this phone.
        const std::optional<RoamStatus> before = roam();
        QTest::mouseClick(panel->pinHomeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(panel->noteText().startsWith(QStringLiteral("roam home: ")), test::kPatienceMs);
        QCOMPARE(roam()->label, before->label);
    }

    void walkWithoutDirections() {
        QTest::mouseClick(panel->presetChip(QStringLiteral("soho")), Qt::LeftButton); // back to SoHo's ends
        QTRY_COMPARE_WITH_TIMEOUT(roamRequests(QStringLiteral("pin")).size(), 2,
                                  test::kPatienceMs); // a refused one never reached the farm
        QTest::mouseClick(panel->modePill(RoamTravelMode::walk), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(roamRequests(QStringLiteral("route")).size(), 1, test::kPatienceMs);
        const QJsonObject body = roamRequests(QStringLiteral("route")).first().toObject().value(QStringLiteral("body")).toObject();
        // The same four points are counted in the note below as "4 pts".
        QCOMPARE(body.value(QStringLiteral("waypoints")).toArray().size(), 4);
        QCOMPARE(body.value(QStringLiteral("mode")).toString(), QStringLiteral("walk"));
        QCOMPARE(body.value(QStringLiteral("speed_kmh")).toDouble(), 4.8);
        QTRY_COMPARE_WITH_TIMEOUT(panel->noteText(), QStringLiteral("✓ Active Walk route · SoHo · NYC (4 pts)"),
                                  test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->progressText().isEmpty(), test::kPatienceMs);
        const QString first = panel->progressText();
        // Each round advances the simulator and then waits 250 ms, longer than the 200 ms poll
        // interval, so a poll has time to bring the change. The loop stops at the first change or
        // after five rounds, about 1.25 s, and the check after it allows a slow machine more time.
        for (int i = 0; i < 5 && panel->progressText() == first; ++i) {
            calls->post(QStringLiteral("_sim/tick"));
            QTest::qWait(250);
        }
        QTRY_VERIFY_WITH_TIMEOUT(panel->progressText() != first, test::kPatienceMs);
    }

    // Starts from the walk the previous case left running; the one button both pauses and resumes,
    // and its text tells which comes next.
    void pauseResumeRestore() {
        QCOMPARE(panel->pauseButton()->text(), QStringLiteral("Pause"));
        QTest::mouseClick(panel->pauseButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(panel->pauseButton()->text(), QStringLiteral("Resume"), test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(roam() && roam()->paused, test::kPatienceMs);
        QTest::mouseClick(panel->pauseButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(panel->pauseButton()->text(), QStringLiteral("Pause"), test::kPatienceMs);
        // One request for the pause and one for the resume.
        QTRY_COMPARE_WITH_TIMEOUT(roamRequests(QStringLiteral("control")).size(), 2, test::kPatienceMs);

        QTest::mouseClick(panel->deckRestoreButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(panel->noteText(), QStringLiteral("✓ Restored real hardware GPS"), test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(panel->cardTitleText().startsWith(QStringLiteral("REAL HARDWARE GPS")),
                                 test::kPatienceMs);
        QVERIFY(!panel->model()->customPlaceLabel());
    }

    // Fifty stick moves while every request takes 300 ms: one is out at a
    // time, and the daemon gets the last vector last.
    void stickSendsOneAtATime() {
        // This fault carries a delay and no status, so the requests are still logged and answered.
        // It stays in force for the whole drag, until _sim/faults/clear.
        calls->post(QStringLiteral("_sim/faults"),
                    QJsonObject{{"path", QStringLiteral("devices/") + key + QStringLiteral("/roam/joystick")},
                                {"delay_ms", 300},
                                {"count", 0}});
        RoamThumbstickPad *pad = panel->pad();
        RoamJoystickSender &sender = RoamJoystickSender::of(*farm);
        // Connected before the press so that no signal is missed. The wait below wants exactly
        // one, so a sender that settled in the middle of the drag would fail it too.
        QSignalSpy settled(&sender, &RoamJoystickSender::settled);
        const QPointF knob = pad->padCentre();
        QElapsedTimer took;
        took.start();
        mouse(pad, QEvent::MouseButtonPress, knob, Qt::LeftButton);
        double heading = 0, speed = 0;
        // The moves spiral outwards, and i % 30 brings the knob back to the centre at i = 30. The
        // last one, i = 50, has an angle of 10 rad and a radius of 20, about (-16.8, -10.9) from
        // the centre, so the final vector is not zero.
        for (int i = 1; i <= 50; ++i) {
            const QPointF at = knob + QPointF(std::cos(i * 0.2) * (i % 30), std::sin(i * 0.2) * (i % 30));
            mouse(pad, QEvent::MouseMove, at, Qt::LeftButton);
            // Overwritten on each move and not read after the release, so these end up holding the
            // vector of move 50, which must also be the last one sent.
            heading = pad->headingDeg();
            speed = pad->speedKmh();
            QTest::qWait(10);
        }
        mouse(pad, QEvent::MouseButtonRelease, knob, Qt::NoButton);
        QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, test::kPatienceMs);
        calls->post(QStringLiteral("_sim/faults/clear"));

        // One at a time, each taking 300 ms: no more than fit in the time the
        // moves and the wait took (a loaded machine stretches the moves), and
        // far fewer than the moves.
        const qint64 fit = took.elapsed() / 300 + 1;
        const QJsonArray sent = roamRequests(QStringLiteral("joystick"));
        // If 1000 ms passed, fit is 1000 / 300 + 1 = 4, the extra one being the request begun in
        // the last partial slot. The limit of 50 matters when the machine is slow: at 15 s fit
        // would be 51 and prove nothing. At least two are needed for the gap loop to compare
        // anything.
        QVERIFY2(sent.size() >= 2 && sent.size() <= fit && sent.size() < 50,
                 qPrintable(QString::number(sent.size()) + QStringLiteral(" of at most ") + QString::number(fit)));
        for (qsizetype i = 1; i < sent.size(); ++i) {
            // ts is in seconds, so 0.29 allows 10 ms of slack below the 300 ms delay.
            const double gap = sent[i].toObject().value(QStringLiteral("ts")).toDouble() -
                               sent[i - 1].toObject().value(QStringLiteral("ts")).toDouble();
            QVERIFY2(gap >= 0.29, qPrintable(QString::number(gap))); // the next went only when the last came back
        }
        const QJsonObject last = sent.last().toObject().value(QStringLiteral("body")).toObject();
        QCOMPARE(last.value(QStringLiteral("heading_deg")).toDouble(), heading);
        QCOMPARE(last.value(QStringLiteral("speed_kmh")).toDouble(), speed);
        // The phone shows the last vector. A poll the farm answered before it
        // took that vector may land after its answer and show the one before
        // until the next poll: what counts is where the phone settles.
        QTRY_VERIFY2_WITH_TIMEOUT(roam() && roam()->mode == QLatin1String("joystick") &&
                                      std::abs(roam()->headingDeg - heading) < 1e-9,
                                  qPrintable(roam() ? roam()->mode + QLatin1Char(' ') + QString::number(roam()->headingDeg)
                                                    : QStringLiteral("no roam state")),
                                  test::kPatienceMs);
    }

    void cleanupTestCase() {
        // Scenes refers to the client, so it is destroyed first.
        scenes.reset();
        farm.reset();
    }
};

// Supplies main() with a QApplication. The .moc include below is needed because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_MAIN(RoamFarmsimTest)
#include "RoamFarmsimTest.moc"
