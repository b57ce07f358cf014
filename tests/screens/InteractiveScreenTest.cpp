/*
 * Tests how an operator claims, holds and loses control of a phone, first on
 * InteractiveScreenModel alone and then through InteractiveMJPEGView. The farm is a scripted
 * FakeLeaseAPI and time is a ManualSleeper, so a test decides what a request answers and, where it
 * matters, when. Claims and releases finish on the event loop: tests wait with a timeout for
 * something that must happen, and let the loop run briefly before checking that something did not.
 * The rigs own the fakes and must outlive the model or view that points to them. The remaining
 * tests cover pure helpers for hints, keys and file names, and where the hover hint is placed over
 * the picture.
 */
#include "FakeLeaseAPI.h"
#include "FakeMJPEGSource.h"

#include "core/Clock.h"
#include "design/Theme.h"
#include "screens/DeviceLease.h"
#include "screens/InteractiveMJPEGView.h"
#include "screens/InteractiveScreenModel.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGStreamRegistry.h"
#include "screens/MJPEGView.h"
#include "screens/PointerCatcher.h"
#include "screens/QuietBand.h"
#include "screens/WDAControl.h"
#include "support/Patience.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <utility>

using namespace tovrel;
using Key = InteractiveScreenModel::Key;

namespace {

// A phone that may be claimed unless a test says otherwise. The key is what appears in the farm's
// request paths, and the name is what the buttons and file names show.
DeviceInfo phone(QString status = QStringLiteral("ready"), std::optional<QString> platform = std::nullopt) {
    DeviceInfo d;
    d.key = QStringLiteral("farm-01");
    d.name = QStringLiteral("Bench 3");
    d.status = std::move(status);
    d.wdaPort = 1; // nothing listens: no test here reaches a phone
    d.mjpegPort = 2;
    d.platform = std::move(platform);
    return d;
}

// The farm's answer to a successful claim. The lease id comes back in the release request, which
// is how claimInFlightWhenLeaving knows that this very grant was returned.
LeaseAPIResult grant() {
    return {200, QJsonObject{{QStringLiteral("lease_id"), QStringLiteral("L7")}, {QStringLiteral("epoch"), 3}}};
}

// A model over a scripted farm; every control it makes is remembered with
// whether it carried the lease.
struct Rig {
    // Declared before the model on purpose: members are destroyed in reverse order, so the fakes
    // are still there while the model's destructor runs and for whatever it sends last.
    FakeLeaseAPI api;
    ManualSleeper sleeper;
    struct Made {
        int port;
        bool withLease;
        std::shared_ptr<WDAControl> control;
    };
    // Shares ownership of the controls, so one that the model has replaced can still be asked
    // whether it was retired.
    QList<Made> made;
    std::unique_ptr<InteractiveScreenModel> model;

    explicit Rig(DeviceInfo device = phone()) {
        // Keeps timers from running out by themselves; tapRing lets them go with release().
        // Otherwise a timer could act in the middle of a test.
        sleeper.hold = true;
        // A path ending in "/lease" gets the grant, and other requests such as "/heartbeat" and
        // "/release" get an empty success. Tests that need a refusal replace this function before
        // the request is made.
        api.reply = [](const QString &path) {
            return path.endsWith(QLatin1String("/lease")) ? grant() : LeaseAPIResult{200, {}};
        };
        InteractiveScreenModel::Ports ports;
        ports.leaseApi = &api;
        ports.sleeper = &sleeper;
        // Notes whether an authority was passed, which tells a control made for a held lease from
        // one made while the phone is free.
        ports.makeControl = [this](int port, std::shared_ptr<LeaseAffirming> authority) {
            auto c = std::make_shared<WDAControl>(port, authority);
            made.append({port, authority != nullptr, c});
            return c;
        };
        // The ports must be complete by now, because the constructor already asks for a control.
        // appear() asks for another, so a fresh rig has made two.
        model = std::make_unique<InteractiveScreenModel>(std::move(device), ports);
        model->appear();
    }
    // Relies on takeControl() marking the model as claiming before it returns; otherwise the wait
    // would end at once. Gives false for a refused claim and for one still unanswered at the
    // timeout, so a test that expects a refusal should also check isClaiming().
    bool claim() {
        model->takeControl();
        return QTest::qWaitFor([&] { return !model->isClaiming(); }, test::kPatienceMs) && model->isHeld();
    }
};

// What the widget is built with: a farm that grants every claim, and
// streams that never connect.
struct WidgetRig {
    // The ports point into this object and the registry uses its sleeper, so a test declares the
    // rig before the view. No makeControl is supplied here; these tests look at the model through
    // view.model() instead.
    FakeLeaseAPI api;
    ManualSleeper sleeper;
    MJPEGStreamRegistry registry{sleeper};
    InteractiveScreenModel::Ports ports;

    WidgetRig() {
        api.reply = [](const QString &path) {
            return path.endsWith(QLatin1String("/lease")) ? grant() : LeaseAPIResult{200, {}};
        };
        sleeper.hold = true;
        ports.leaseApi = &api;
        ports.sleeper = &sleeper;
    }
};

// A phone's screen of 390 by 844: a shaded background with `lines` lines of
// words of 34 pixels from row `top` and nothing elsewhere.
QImage screenWithWords(int top, int lines) {
    // Row height, larger than the 26-pixel font so that neighbouring lines do not overlap. Twelve
    // lines from row 135 take up rows 135 to 542 of 844.
    constexpr int kLine = 34;
    QImage image(390, 844, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient shade(0, 0, 0, image.height());
    shade.setColorAt(0, QColor(16, 20, 24));
    shade.setColorAt(1, QColor(28, 36, 48));
    p.fillRect(image.rect(), shade);
    QFont font = p.font();
    font.setPixelSize(26);
    p.setFont(font);
    p.setPen(Qt::white);
    for (int i = 0; i < lines; ++i)
        p.drawText(QRect(0, top + i * kLine, image.width(), kLine), Qt::AlignCenter,
                   QStringLiteral("Harbor 12:04:31 · bench"));
    // The painter must let go of the image before the image is returned.
    p.end();
    return image;
}

// The rows of `image` with something bright in them: the first and the last.
std::pair<int, int> inkRows(const QImage &image) {
    // These starting values make an image without bright pixels return {height, -1}, a range whose
    // end lies before its start.
    int first = image.height();
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 96) {
                // One bright pixel settles the row, so the break leaves only the inner loop. The
                // limit of 96 is well above the background: its lightest colour (28, 36, 48) has a
                // grey value of 35.
                first = std::min(first, y);
                last = std::max(last, y);
                break;
            }
    return {first, last};
}

// The format is named because a buffer has no file suffix from which the writer could choose one.
QByteArray jpeg(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    writer.write(image);
    return bytes;
}

// Shows `view` at the phone window's width with the pointer over its
// screen; whether the hover hint then shows.
bool shownUnderThePointer(InteractiveMJPEGView &view) {
    // Fixed so that hint positions are worked out for the same size in the tests that call this.
    view.resize(420, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view, test::kPatienceMs))
        return false;
    // The enter event is sent by hand, so the result does not depend on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(view.screenArea(), &enter);
    return view.hoverHint()->isVisible();
}

// Counts the hide events a widget receives that the window system sent.
struct HideCounter : QObject {
    // Registers itself on the widget and lets events through by returning false, so the widget
    // behaves as if it were not watched. Spontaneous hides come from the window system, as when
    // minimising; hide() and close() in the program produce the other kind.
    explicit HideCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Hide && event->spontaneous())
            ++spontaneous;
        return false;
    }
    int spontaneous = 0;
};

} // namespace

class InteractiveScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void claimHints_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("claiming");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("ready") << "ready" << false << false << "Click to take control" << "lock.fill";
        // A claim under way takes precedence over the status, in the hint as well as in the
        // symbol.
        QTest::newRow("claiming wins") << "busy" << true << false << "Taking control\u2026" << "lock.fill";
        QTest::newRow("busy elsewhere") << "busy" << false << false << "In use \u2014 release it there first"
                                        << "lock.slash";
        // The same status reads differently for the one who holds the phone: there is nowhere else
        // to release it. The symbol does not depend on the hold.
        QTest::newRow("busy while held") << "busy" << false << true << "Not ready \u2014 busy" << "lock.slash";
        QTest::newRow("quarantined") << "quarantined" << false << false << "Not ready \u2014 quarantined"
                                     << "lock.slash";
        // Statuses are compared exactly, so "Ready" is an unknown word and is shown as it came.
        QTest::newRow("case differs") << "Ready" << false << false << "Not ready \u2014 Ready" << "lock.slash";
        QTest::newRow("empty") << "" << false << false << "Not ready \u2014 " << "lock.slash";
        // The farm's word on one line, cut, fenced off from the hint.
        QTest::newRow("a word from outside") << QStringLiteral("\u202Eblocked\nfor good") + QString(100, QLatin1Char('!'))
                                             << false << false
                                             << QStringLiteral("Not ready \u2014 \u2068\u202Eblocked for good") +
                                                    QString(15, QLatin1Char('!')) + QStringLiteral("\u2026\u2069")
                                             << "lock.slash";
    }
    // Both functions are static and get their whole state as arguments, so no model is needed. In
    // the last row the line break becomes a space and 32 characters of the word remain: the
    // override mark, the 16 of "blocked for good" and 15 exclamation marks. The ellipsis follows,
    // and the isolate marks around it keep the override from reordering the rest of the hint.
    void claimHints() {
        QFETCH(QString, status);
        QFETCH(bool, claiming);
        QFETCH(bool, held);
        QFETCH(QString, hint);
        QFETCH(QString, symbol);
        QCOMPARE(InteractiveScreenModel::claimHint(status, claiming, held), hint);
        QCOMPARE(InteractiveScreenModel::hintSymbol(status, claiming), symbol);
    }

    void keysPerPlatform_data() {
        QTest::addColumn<std::optional<QString>>("platform");
        QTest::addColumn<QStringList>("labels");
        const QStringList swipes{"Swipe up", "Swipe down", "Swipe left", "Swipe right"};
        QTest::newRow("android") << std::optional<QString>(QStringLiteral("android"))
                                 << QStringList{"Back", "Home", "App Switcher", "Applications", "Screenshot"} + swipes;
        // Without a reported platform the phone gets the shorter set, with neither Back nor
        // Applications. The next row shows that the platform name is matched by exact case.
        QTest::newRow("none reported") << std::optional<QString>()
                                       << QStringList{"Home", "App Switcher", "Screenshot"} + swipes;
        QTest::newRow("Android spelt otherwise") << std::optional<QString>(QStringLiteral("Android"))
                                                 << QStringList{"Home", "App Switcher", "Screenshot"} + swipes;
    }
    void keysPerPlatform() {
        QFETCH(std::optional<QString>, platform);
        QFETCH(QStringList, labels);
        // Goes through isAndroid() rather than passing a flag, so the reading of the platform is
        // tested together with the list it selects.
        const auto keys = InteractiveScreenModel::keyButtons(InteractiveScreenModel::isAndroid(phone("ready", platform)));
        QStringList got;
        for (const auto &k : keys) {
            got << k.label;
            // The divider stands between the screenshot and the swipes only.
            QCOMPARE(k.dividerBefore, k.key == Key::SwipeUp);
        }
        QCOMPARE(got, labels);
    }

    void buttonSwipes_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QList<double>>("line");
        // Fractions of the screen, with y growing downwards. Swipe up is the direction of the
        // finger: it starts at 0.72 and ends at 0.28, covering 0.44 of the height about the
        // centre.
        QTest::newRow("up") << int(Key::SwipeUp) << QList<double>{0.5, 0.72, 0.5, 0.28};
        QTest::newRow("down") << int(Key::SwipeDown) << QList<double>{0.5, 0.28, 0.5, 0.72};
        QTest::newRow("left") << int(Key::SwipeLeft) << QList<double>{0.72, 0.5, 0.28, 0.5};
        QTest::newRow("right") << int(Key::SwipeRight) << QList<double>{0.28, 0.5, 0.72, 0.5};
    }
    void buttonSwipes() {
        QFETCH(int, key);
        QFETCH(QList<double>, line);
        const auto s = InteractiveScreenModel::swipeOf(Key(key));
        QCOMPARE((QList<double>{s.x0, s.y0, s.x1, s.y1}), line);
    }

    void screenshotNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "Bench 3" << "Bench 3-2026-03-05_14-07-09";
        QTest::newRow("slash") << "A/B" << "A-B-2026-03-05_14-07-09";
        // The separators become dashes while the dots stay. Without a separator the result is a
        // single file name and cannot lead out of the folder.
        QTest::newRow("climbing") << "../../x" << "..-..-x-2026-03-05_14-07-09";
        QTest::newRow("backslash") << "a\\b" << "a-b-2026-03-05_14-07-09";
        // One dash for each character replaced: the line break gives "a-b", escape and tab add two
        // more, and the third dash in a row is the one before the date.
        QTest::newRow("control characters") << QStringLiteral("a\nb\x1b\t") << "a-b---2026-03-05_14-07-09";
        QTest::newRow("direction override") << QStringLiteral("gnp\u202E.exe") << "gnp-.exe-2026-03-05_14-07-09";
        QTest::newRow("nul") << QString(QChar(0)) + QStringLiteral("x") << "-x-2026-03-05_14-07-09";
        // Cut to 120 units between characters: never half of a pair of
        // surrogates, nor a letter without its mark.
        QTest::newRow("an emoji across the cut") << QString(119, u'x') + QStringLiteral("\U0001F411")
                                                 << QString(119, u'x') + "-2026-03-05_14-07-09";
        QTest::newRow("a mark across the cut") << QString(119, u'x') + QStringLiteral("e\u0301")
                                               << QString(119, u'x') + "-2026-03-05_14-07-09";
    }
    // In the last two rows the name has 121 units: 119 letters, then a pair that must stay
    // together. A cut at 120 would fall inside the pair, so the whole pair goes and 119 letters
    // are left.
    void screenshotNames() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const QDateTime at(QDate(2026, 3, 5), QTime(14, 7, 9));
        QCOMPARE(InteractiveScreenModel::stamp(at), QStringLiteral("2026-03-05_14-07-09"));
        QCOMPARE(InteractiveScreenModel::screenshotBaseName(name, InteractiveScreenModel::stamp(at)), file);
    }

    void screenshotsNeverReplace() {
        QTemporaryDir dir;
        const QString base = QStringLiteral("Bench 3-2026-03-05_14-07-09");
        QStringList taken;
        for (int i = 0; i < 3; ++i) {
            // The function only finds a free name, so the file has to be created before the next
            // round for that name to count as taken. NewOnly makes the open fail if the file
            // already exists, which would expose a repeated name.
            const QString path = InteractiveScreenModel::freeScreenshotPath(dir.path(), base);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            taken << QFileInfo(path).fileName();
        }
        QCOMPARE(taken, (QStringList{base + ".png", base + "-2.png", base + "-3.png"}));
    }

    // The click that claims sends no gesture; the control made for the
    // lease carries it, the one it replaced is retired.
    void claimOnlyClaims() {
        Rig rig;
        QCOMPARE(rig.made.size(), 2); // at construction, then at appearance
        QVERIFY(rig.made[0].control->isRetired());
        QVERIFY(!rig.made[1].withLease);
        QVERIFY(rig.claim());
        // The call list covers whatever was sent to the farm, so a size of one also rules out a
        // stray heartbeat or release around the claim.
        QCOMPARE(rig.api.calls.size(), 1);
        QCOMPARE(rig.api.calls[0].path, QStringLiteral("devices/farm-01/lease"));
        QCOMPARE(rig.made.size(), 3);
        QVERIFY(rig.made[2].withLease);
        QVERIFY(rig.made[1].control->isRetired());
        QCOMPARE(rig.model->control(), rig.made[2].control.get());
    }

    void claimRefusedWhenItMayNot_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("secondClick");
        QTest::newRow("busy") << "busy" << false;
        QTest::newRow("quarantined") << "quarantined" << false;
        QTest::newRow("second click while claiming") << "ready" << true;
    }
    void claimRefusedWhenItMayNot() {
        QFETCH(QString, status);
        QFETCH(bool, secondClick);
        Rig rig(phone(status));
        rig.model->takeControl();
        if (secondClick) {
            // The event loop has not run since the click, so the claim is still unanswered and the
            // second click falls inside it.
            QVERIFY(rig.model->isClaiming());
            QCOMPARE(rig.model->claimHint(), QStringLiteral("Taking control\u2026"));
            QVERIFY(!rig.model->canClaim());
            rig.model->takeControl();
        }
        // Gives a request that should not exist the chance to show up before the count is read.
        QTest::qWait(20);
        QCOMPARE(rig.api.count(QStringLiteral("/lease")), secondClick ? 1 : 0);
    }

    void claimDeniedStaysFree() {
        Rig rig;
        // Replaced after the rig is built but before the claim, which is the first request this
        // rig makes.
        rig.api.reply = [](const QString &) { return LeaseAPIResult{409, {}}; };
        QVERIFY(!rig.claim());
        QVERIFY(!rig.model->isClaiming());
        QCOMPARE(rig.model->claimHint(), QStringLiteral("Click to take control"));
        // A refusal changes nothing about the control: the two made at the start are still the
        // only ones.
        QCOMPARE(rig.made.size(), 2);
    }

    // The screen went away while the farm was granting the claim: the grant
    // goes straight back, so the phone is not left leased to nobody.
    void claimInFlightWhenLeaving_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("hidden") << false;
        QTest::newRow("destroyed") << true;
    }
    void claimInFlightWhenLeaving() {
        QFETCH(bool, destroy);
        Rig rig;
        rig.model->takeControl();
        // Confirms that the claim is still open when the screen goes away; otherwise this would
        // only repeat the case of leaving while held.
        QVERIFY(rig.model->isClaiming());
        if (destroy)
            rig.model.reset();
        else
            rig.model->disappear();
        // The grant arrives after the model has been hidden or destroyed, so giving it back cannot
        // depend on the model being alive. The fake farm belongs to the rig and is still there to
        // count the release.
        QTRY_COMPARE_WITH_TIMEOUT(rig.api.count(QStringLiteral("/release")), 1, test::kPatienceMs);
        QCOMPARE(rig.api.calls.last().body.value(QStringLiteral("lease_id")).toString(), QStringLiteral("L7"));
        if (!destroy) {
            QVERIFY(!rig.model->isHeld());
            QVERIFY(!rig.model->isClaiming());
        }
    }

    void releaseAndLeave_data() {
        QTest::addColumn<bool>("leave");
        QTest::newRow("release button") << false;
        QTest::newRow("leaving while held") << true;
    }
    void releaseAndLeave() {
        QFETCH(bool, leave);
        Rig rig;
        QVERIFY(rig.claim());
        // The plain pointer stays valid after the lease is dropped because rig.made shares
        // ownership of the control.
        WDAControl *held = rig.model->control();
        if (leave)
            rig.model->disappear();
        else
            rig.model->dropLease();
        // Free before the farm answers.
        QVERIFY(!rig.model->isHeld());
        // The old control has to stop at once, without waiting for the release request to be
        // answered, or a gesture could still go out after control was given up.
        QVERIFY(held->isRetired());
        QTRY_COMPARE_WITH_TIMEOUT(rig.api.count(QStringLiteral("/release")), 1, test::kPatienceMs);
    }

    void statusChangesWhileHeld() {
        Rig rig;
        QVERIFY(rig.claim());
        DeviceInfo d = phone(QStringLiteral("busy"));
        rig.model->setDevice(d);
        QTest::qWait(20);
        QCOMPARE(rig.api.count(QStringLiteral("/heartbeat")), 0); // an agent taking over sends nothing
        // The farm now answers that the lease is gone. The return to ready makes the model ask
        // about its hold, and that answer ends the hold and retires the control.
        rig.api.reply = [](const QString &) { return LeaseAPIResult{410, {}}; };
        d.status = QStringLiteral("ready");
        rig.model->setDevice(d);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.model->isHeld(), test::kPatienceMs);
        QCOMPARE(rig.api.count(QStringLiteral("/heartbeat")), 1);
        QVERIFY(rig.model->control()->isRetired());
    }

    // The heartbeat a status change sent for one hold answers only after the
    // screen dropped that hold and took a new one: whatever it says, the new
    // hold stays.
    void aLateAffirmLeavesANewerHold_data() {
        QTest::addColumn<int>("beatStatus");
        QTest::newRow("refused") << 410;
        QTest::newRow("accepted") << 200;
    }
    void aLateAffirmLeavesANewerHold() {
        QFETCH(int, beatStatus);
        // Numbers the grants, so the first hold is L1 and the second L2 and the final check can
        // tell them apart. Declared before the rig because the reply function refers to it.
        int takes = 0;
        Rig rig;
        rig.api.reply = [&](const QString &path) {
            if (path.endsWith(QLatin1String("/lease")))
                return LeaseAPIResult{200, QJsonObject{{QStringLiteral("lease_id"), QStringLiteral("L%1").arg(++takes)},
                                                       {QStringLiteral("epoch"), 3}}};
            return LeaseAPIResult{path.endsWith(QLatin1String("/heartbeat")) ? beatStatus : 200, {}};
        };
        QVERIFY(rig.claim());
        // From here requests wait for an answer, which leaves the heartbeat for L1 open. Unlike a
        // change to busy, a change to offline does send one.
        rig.api.hold = true;
        DeviceInfo d = phone(QStringLiteral("offline"));
        rig.model->setDevice(d);
        QCOMPARE(rig.api.count(QStringLiteral("/heartbeat")), 1);
        // Later requests are answered again, but the heartbeat already waiting stays open until
        // answerHeld(). The release and the second claim can therefore finish first.
        rig.api.hold = false;
        rig.model->dropLease();
        // The phone must be ready again, since a claim is refused for other statuses.
        d.status = QStringLiteral("ready");
        rig.model->setDevice(d);
        QVERIFY(rig.claim());
        WDAControl *control = rig.model->control();

        // The answer for L1 arrives while L2 is held. Acting on it would end the new hold on a
        // refusal, so the lease, the control and its state must be as they were.
        rig.api.answerHeld();
        QTest::qWait(20);
        QVERIFY(rig.model->isHeld());
        QCOMPARE(rig.model->control(), control);
        QVERIFY(!control->isRetired());
        QCOMPARE(rig.model->lease()->grant()->leaseId, QStringLiteral("L2"));
    }

    void portChange_data() {
        QTest::addColumn<bool>("held");
        QTest::newRow("held") << true;
        QTest::newRow("free") << false;
    }
    void portChange() {
        QFETCH(bool, held);
        Rig rig;
        if (held)
            QVERIFY(rig.claim());
        // Still valid after setDevice() because rig.made shares ownership of it.
        WDAControl *before = rig.model->control();
        DeviceInfo d = phone();
        d.wdaPort = 9;
        rig.model->setDevice(d);
        QCOMPARE(rig.made.last().port, 9);
        // A control is tied to its port, so a new port needs a new control. If the phone is held,
        // the lease has to pass to the new one, or the operator would hold the phone and be unable
        // to act on it.
        QCOMPARE(rig.made.last().withLease, held);
        QVERIFY(before->isRetired());
        QVERIFY(!rig.model->control()->isRetired());
    }

    // A tap draws the ring at once; one the phone does not confirm turns it
    // to the failure colour for longer. The ring's timers clear whatever ring
    // shows when they fire.
    void tapRing() {
        Rig rig; // not held: the control has no authority and confirms nothing
        rig.model->tap(QPointF(0.25, 0.5), QSizeF(200, 400));
        QVERIFY(rig.model->flash());
        QTRY_VERIFY_WITH_TIMEOUT(rig.model->flash() && rig.model->flash()->failed, test::kPatienceMs);
        // The ring is kept in view coordinates: 0.25 * 200 = 50 and 0.5 * 400 = 200.
        QCOMPARE(rig.model->flash()->point, QPointF(50, 200));
        // The first timer belongs to the ring drawn at once and the second to the longer failure
        // ring. Comparing the whole list also shows that no further timer was asked for.
        QCOMPARE(rig.sleeper.requested,
                 (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(280), std::chrono::milliseconds(500)}));
        rig.sleeper.release(); // the first timer fires first and clears the failure ring
        QTRY_VERIFY_WITH_TIMEOUT(!rig.model->flash(), test::kPatienceMs);
    }

    void typing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty") << "" << false;
        // Only empty text is turned away. Spaces are neither trimmed nor treated as empty, because
        // a space is something one may want to type.
        QTest::newRow("spaces go as they are") << "  " << true;
        QTest::newRow("text") << "hello" << true;
    }
    void typing() {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        Rig rig;
        // The result says whether there was something to send, not whether the phone typed it;
        // nothing listens on this phone's port.
        QCOMPARE(rig.model->sendTyping(text), sent);
    }

    // The widget: free shows the claim button and disables the keys; held
    // swaps in the pointer catcher and the release button.
    void widgetFollowsTheLease() {
        WidgetRig rig;
        FakeLeaseAPI &api = rig.api;
        InteractiveMJPEGView view(phone(), rig.ports, rig.registry);
        view.resize(420, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        // Showing the view takes one reference on the shared stream and hiding it gives that back,
        // as the last check of this test confirms.
        QCOMPARE(view.streamView()->stream()->refs(), 1);
        QVERIFY(view.claimButton()->isVisible());
        QCOMPARE(view.claimButton()->accessibleName(), QStringLiteral("Take control of Bench 3"));
        QVERIFY(!view.pointerCatcher()->isVisible());
        QVERIFY(!view.keyButtons().first()->isEnabled());
        QVERIFY(!view.typingField()->isEnabled());
        QCOMPARE(view.takeControlButton()->text(), QStringLiteral("Take control"));
        // The catcher lies over the phone's picture, not the bars beside it.
        const QRectF content = view.streamView()->contentRect(QRectF(view.screenArea()->rect()));
        // The picture's rectangle may have fractional edges while a widget sits on whole pixels,
        // so the expected geometry is the smallest whole-pixel rectangle around it.
        QCOMPARE(QRectF(view.claimButton()->geometry()), content.toAlignedRect());

        QTest::mouseClick(view.claimButton(), Qt::LeftButton);
        // The grant comes through the event loop, so the widgets are checked only once the model
        // reports the hold.
        QTRY_VERIFY_WITH_TIMEOUT(view.model()->isHeld(), test::kPatienceMs);
        QVERIFY(view.pointerCatcher()->isVisible());
        QVERIFY(!view.claimButton()->isVisible());
        QVERIFY(view.releaseButton()->isVisible());
        QVERIFY(view.keyButtons().first()->isEnabled());
        QVERIFY(view.typingField()->isEnabled());
        // Typing is possible but there is nothing to send yet. A single space is enough to enable
        // the button, in line with what sendTyping() accepts.
        QVERIFY(!view.sendButton()->isEnabled());
        view.typingField()->setText(QStringLiteral(" "));
        QVERIFY(view.sendButton()->isEnabled());
        QTest::mouseClick(view.sendButton(), Qt::LeftButton);
        QCOMPARE(view.typingField()->text(), QString());

        QTest::mouseClick(view.releaseButton(), Qt::LeftButton);
        // Checked without waiting: the view is free again as soon as the click is handled, while
        // the release request is still on its way.
        QVERIFY(!view.model()->isHeld());
        QVERIFY(view.claimButton()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(api.count(QStringLiteral("/release")), 1, test::kPatienceMs);
        view.hide();
        QCOMPARE(view.streamView()->stream()->refs(), 0);
    }

    // A phone whose key cannot be put in a farm request: "Take control",
    // pressed on the screen or on the button, sends nothing and says why
    // under the button, in the colour of a failure.
    void aKeyThatCannotBeSentSaysWhy_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("onTheScreen");
        QTest::addColumn<QString>("why");
        // Shared by the first two rows, which differ only in where the click lands; both ways of
        // claiming have to end in the same message.
        const QString dots = QStringLiteral("This phone\u2019s key \u201C..\u201D cannot be put in a farm request.");
        QTest::newRow("\"..\", the button") << ".." << false << dots;
        QTest::newRow("\"..\", the screen") << ".." << true << dots;
        QTest::newRow("\".\"") << "." << false
                              << QStringLiteral("This phone\u2019s key \u201C.\u201D cannot be put in a farm request.");
        QTest::newRow("empty") << "" << false << QStringLiteral("This phone has no key to put in a farm request.");
        // Keys the farm's path builder refuses: the check is the builder's.
        for (const char *key : {"a/../b", "x/", "/x", "a//b"})
            QTest::addRow("\"%s\"", key) << QString::fromLatin1(key) << false
                                          << QStringLiteral("This phone\u2019s key \u201C") + QString::fromLatin1(key) +
                                                 QStringLiteral("\u201D cannot be put in a farm request.");
    }
    void aKeyThatCannotBeSentSaysWhy() {
        QFETCH(QString, key);
        QFETCH(bool, onTheScreen);
        QFETCH(QString, why);
        WidgetRig rig;
        DeviceInfo device = phone();
        device.key = key;
        InteractiveMJPEGView view(device, rig.ports, rig.registry);
        view.resize(420, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        // The line must start out hidden, so that its appearance below can be put down to the
        // click.
        QVERIFY(!view.claimFailureLine()->isVisible());

        QTest::mouseClick(onTheScreen ? view.claimButton() : view.takeControlButton(), Qt::LeftButton);
        // The refusal is decided before a request is made, so the model is not left claiming and
        // the failure can be read straight after the click.
        QVERIFY(!view.model()->isClaiming());
        QVERIFY(rig.api.calls.isEmpty());
        QCOMPARE(view.model()->claimFailure(), std::optional<QString>(why));
        QVERIFY(view.claimFailureLine()->isVisible());
        QCOMPARE(view.claimFailureLine()->text(), why);
        QCOMPARE(view.claimFailureLine()->palette().color(QPalette::WindowText), Theme::quarantined);
    }

    // Minimising is not leaving: the operator comes back to the phone as they
    // left it, and the agent cannot take it meanwhile. Closing the window is.
    void minimisingKeepsControl() {
        WidgetRig rig;
        FakeLeaseAPI &api = rig.api;
        QWidget window;
        // Owned by the window through its parent. The rig is declared before the window and so
        // outlives both.
        auto *view = new InteractiveMJPEGView(phone(), rig.ports, rig.registry, &window);
        window.resize(420, 800);
        // The window has no layout, so resizing it does not size the view.
        view->resize(420, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        QTest::mouseClick(view->claimButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view->model()->isHeld(), test::kPatienceMs);

        HideCounter hides(view);
        window.setWindowState(Qt::WindowMinimized);
        // Makes sure that minimising really delivered a hide from the window system. Without it
        // the checks below could pass although the case was not exercised.
        QCOMPARE(hides.spontaneous, 1);
        QTest::qWait(20);
        QVERIFY(view->model()->isHeld());
        QCOMPARE(api.count(QStringLiteral("/release")), 0);
        QCOMPARE(view->streamView()->stream()->refs(), 1);

        window.setWindowState(Qt::WindowNoState);
        QTest::qWait(20);
        QVERIFY(view->model()->isHeld());
        // Still one: coming back continues the old hold and does not claim a second time.
        QCOMPARE(api.count(QStringLiteral("/lease")), 1);
        QCOMPARE(api.count(QStringLiteral("/release")), 0);
        QCOMPARE(view->streamView()->stream()->refs(), 1);

        // Closing hides the view from within the program, so this hide is not spontaneous and
        // counts as leaving: the lease goes back and the stream loses its reference.
        window.close();
        QVERIFY(!view->model()->isHeld());
        QTRY_COMPARE_WITH_TIMEOUT(api.count(QStringLiteral("/release")), 1, test::kPatienceMs);
        QCOMPARE(view->streamView()->stream()->refs(), 0);
    }

    void widgetChips_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<bool>("canClaim");
        // The chip is for a phone that an agent is driving. A quarantined phone cannot be claimed
        // either, yet its chip stays empty.
        QTest::newRow("busy") << "busy" << "agent driving \u2014 manual control paused" << false;
        QTest::newRow("quarantined") << "quarantined" << "" << false;
        QTest::newRow("ready") << "ready" << "" << true;
    }
    void widgetChips() {
        QFETCH(QString, status);
        QFETCH(QString, chip);
        QFETCH(bool, canClaim);
        // No reply is scripted because this test makes no claim; it only reads what the view shows
        // for a status.
        FakeLeaseAPI api;
        ManualSleeper sleeper;
        MJPEGStreamRegistry registry(sleeper);
        InteractiveScreenModel::Ports ports;
        ports.leaseApi = &api;
        InteractiveMJPEGView view(phone(status), ports, registry);
        // Narrow on purpose: at 300 the row of keys has no room for the words on the take-control
        // button, which is why its text is expected to be empty below.
        view.resize(300, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        QCOMPARE(view.agentChipText(), chip);
        QCOMPARE(view.claimButton()->isEnabled(), canClaim);
        QCOMPARE(view.takeControlButton()->isEnabled(), canClaim);
        // A narrow bar shows the lock alone.
        QCOMPARE(view.takeControlButton()->text(), QString());
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(view.screenArea(), &enter);
        QCOMPARE(view.hoverHintText(), view.model()->claimHint());
    }

    // The take-control button keeps its words wherever the whole row fits
    // with them (the phone window's screen column, Android's extra keys
    // included) and shows the lock alone only where it does not.
    void takeControlKeepsItsWords_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("labelled");
        // Without an android platform there are two keys fewer, so the words still fit at 380. The
        // full Android row fits at 419 but not at 300.
        QTest::newRow("iOS, the window's narrowest screen") << "ios" << 380 << true;
        QTest::newRow("Android, the window's default screen") << "android" << 419 << true;
        QTest::newRow("Android, narrow") << "android" << 300 << false;
    }
    void takeControlKeepsItsWords() {
        QFETCH(QString, platform);
        QFETCH(int, width);
        QFETCH(bool, labelled);
        WidgetRig rig;
        InteractiveMJPEGView view(phone(QStringLiteral("ready"), platform), rig.ports, rig.registry);
        view.resize(width, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        QPushButton *take = view.takeControlButton();
        QCOMPARE(!take->text().isEmpty(), labelled);
        // Having its text is not enough: a button squeezed below its size hint would show the
        // words cut off.
        QVERIFY(take->width() >= take->sizeHint().width());
        const QPushButton *last = view.keyButtons().last();
        // The right edge of the last key, converted to the view's coordinates, must lie inside the
        // view. This catches words kept at the cost of pushing keys out.
        QVERIFY(last->mapTo(&view, QPoint(last->width(), 0)).x() <= view.width());
    }

    // Before the first frame the stream draws its own symbol and caption in
    // the middle of the screen; the hover hint never covers them.
    void hoverHintLeavesThePlaceholderReadable_data() {
        QTest::addColumn<QString>("status");
        QTest::newRow("busy") << "busy";
        QTest::newRow("ready") << "ready";
        QTest::newRow("offline") << "offline";
    }
    void hoverHintLeavesThePlaceholderReadable() {
        QFETCH(QString, status);
        WidgetRig rig;
        InteractiveMJPEGView view(phone(status), rig.ports, rig.registry);
        QVERIFY(shownUnderThePointer(view));
        const QRectF placeholder = view.streamView()->placeholderRect(QRectF(view.screenArea()->rect()));
        // An empty rectangle intersects nothing, so without this the next check would pass when
        // there is no placeholder at all.
        QVERIFY(!placeholder.isEmpty());
        QVERIFY2(!QRectF(view.hoverHint()->geometry()).intersects(placeholder),
                 qPrintable(QStringLiteral("hint at %1,%2 over the placeholder %3..%4")
                                .arg(view.hoverHint()->x())
                                .arg(view.hoverHint()->y())
                                .arg(placeholder.top())
                                .arg(placeholder.bottom())));
        // Moving out of the placeholder's way must not push the hint off the screen area.
        QVERIFY(view.screenArea()->rect().contains(view.hoverHint()->geometry()));
    }

    // Once frames arrive, the hover hint keeps off the phone's own words
    // (here from a sixth of the screen down past its middle, where a
    // centred hint would sit): it lies where the frame shows nothing, and
    // below the agent's chip of a busy phone.
    void hoverHintLeavesTheFramesWordsReadable_data() {
        QTest::addColumn<QString>("status");
        QTest::newRow("busy") << "busy";
        QTest::newRow("ready") << "ready";
    }
    void hoverHintLeavesTheFramesWordsReadable() {
        QFETCH(QString, status);
        // Twelve lines of 34 from row 135 end at row 543, so the words span roughly 0.16 to 0.64
        // of the height.
        const QImage screen = screenWithWords(135, 12);
        const auto [inkFrom, inkTo] = inkRows(screen);
        const double wordsFrom = double(inkFrom) / screen.height();
        // inkTo is the last row with ink, so one is added to get the lower edge of that row.
        const double wordsTo = double(inkTo + 1) / screen.height();
        QVERIFY(wordsFrom < 0.45 && wordsTo > 0.55); // a centred hint would cover them
        WidgetRig rig;
        FakeMJPEGSource source;
        DeviceInfo d = phone(status);
        // Points the stream at the fake source, so that this view gets a real frame instead of
        // staying on the placeholder.
        d.mjpegPort = source.port();
        InteractiveMJPEGView view(d, rig.ports, rig.registry);
        QVERIFY(shownUnderThePointer(view));
        // A frame pushed before the stream has connected would have nobody to receive it.
        QTRY_COMPARE_WITH_TIMEOUT(source.accepted, 1, test::kPatienceMs);
        source.push(jpeg(screen));
        QTRY_VERIFY_WITH_TIMEOUT(!view.streamView()->stream()->frame().isNull(), test::kPatienceMs);
        // Lets work that the new frame has queued, such as moving the hint, finish before the
        // geometry is read.
        QCoreApplication::processEvents();

        const QRectF content = view.streamView()->contentRect(QRectF(view.screenArea()->rect()));
        // The frame is scaled to the content rectangle, so the fractions measured on the image are
        // applied to that rectangle. The full width counts as words, which is stricter than the
        // text itself.
        const QRectF words(content.left(), content.top() + wordsFrom * content.height(), content.width(),
                           (wordsTo - wordsFrom) * content.height());
        const QRect hint = view.hoverHint()->geometry();
        QVERIFY2(!QRectF(hint).intersects(words), qPrintable(QStringLiteral("hint at %1..%2 over the words at %3..%4")
                                                                 .arg(hint.top())
                                                                 .arg(hint.bottom())
                                                                 .arg(words.top())
                                                                 .arg(words.bottom())));
        QVERIFY(content.contains(QRectF(hint)));
        if (status == QLatin1String("busy")) {
            QCOMPARE(view.hoverHintText(), QStringLiteral("In use \u2014 release it there first"));
            // The agent's chip, as tall as the hint, 8 below the top.
            QVERIFY(!view.agentChipText().isEmpty());
            // With a hint 30 tall, for example, its top must be at least 38 below the top of the
            // picture: 8 of margin and 30 of chip.
            QVERIFY(hint.top() >= content.top() + 8 + hint.height());
        }
    }

    // Where a label over a screen hides least: a band clear of the words
    // (rows 80 to 239 of 400, drawn as stripes), nearest the row asked for,
    // below a given row, staying where it is while that stays clear.
    void quietBand_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("current"); // -1: none
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("lowest");  // the top found, at least
        QTest::addColumn<int>("highest"); // and at most; -1: none found
        // A band 40 high fits above the words with its top at 40 or less, or below them from 240.
        // Row 240 is closer to the wanted 200. The allowance up to 245 leaves room for a search
        // that does not try each row.
        QTest::newRow("nearest the middle, below the words") << 0 << -1 << 40 << 240 << 245;
        QTest::newRow("stays where it is, still clear") << 0 << 320 << 40 << 320 << 320;
        // Rows 100 to 139 lie within the words, so the current place gives no advantage and the
        // result is the same as without one.
        QTest::newRow("leaves a place the words cover") << 0 << 100 << 40 << 240 << 245;
        QTest::newRow("above the words when asked to stay high") << 0 << 20 << 40 << 20 << 20;
        // The clear rows begin at 240, but the band may not start above 250, so the limit decides.
        QTest::newRow("below a chip") << 250 << -1 << 40 << 250 << 255;
        QTest::newRow("taller than the room") << 0 << -1 << 500 << -1 << -1;
    }
    void quietBand() {
        QFETCH(int, from);
        QFETCH(int, current);
        QFETCH(int, height);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        QImage image(200, 400, QImage::Format_RGB32);
        image.fill(QColor(20, 24, 30));
        // A bright pixel in every fourth column stands in for text: sharp changes along the row,
        // without depending on a font.
        for (int y = 80; y < 240; ++y)
            for (int x = 0; x < image.width(); x += 4)
                image.setPixel(x, y, qRgb(240, 240, 240));
        QuietBand::Want want;
        want.left = 40;
        want.right = 160;
        want.height = height;
        want.from = from;
        want.to = image.height();
        // The row the band should be close to, which is the middle of the 400 rows and lies inside
        // the words.
        want.near = 200;
        // Left unset for -1, so the search has no earlier place to prefer.
        if (current >= 0)
            want.current = current;
        const std::optional<int> top = QuietBand::top(image, want);
        // A negative upper limit marks the row where no band fits. The return keeps the empty
        // result from being read below.
        if (highest < 0) {
            QCOMPARE(top, std::nullopt);
            return;
        }
        QVERIFY(top);
        QVERIFY2(*top >= lowest && *top <= highest, qPrintable(QString::number(*top)));
    }
};

// Supplies the application object that the widgets and the waiting loops need.
QTEST_MAIN(InteractiveScreenTest)
#include "InteractiveScreenTest.moc"
