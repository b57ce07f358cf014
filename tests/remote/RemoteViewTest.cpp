// The Remote page against its real peers: portalsim as control plane and
// backend, farmsim's https portal as the other Mac, reached through a route.
#include "RemoteSims.h"

#include "agent/ShownText.h"

#include "remote/RemoteCanvas.h"
#include "remote/RemoteModel.h"
#include "remote/RemotePhone.h"
#include "remote/RemoteStream.h"
#include "remote/RemoteView.h"
#include "design/ElidingLabel.h"
#include "publishing/SmallSpinner.h"
#include "screens/PointerCatcher.h"
#include "support/LayoutCheck.h"
#include "support/Patience.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// Looks a button up by its visible text or its accessible name, so icon buttons can be found too.
// Visibility is judged relative to `root`, which leaves out buttons on hidden panels. The first
// match wins, and null comes back when there is none; callers that click the result at once rely
// on the button being there already.
QPushButton *button(QWidget *root, const QString &text) {
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if ((b->text() == text || b->accessibleName() == text) && b->isVisibleTo(root))
            return b;
    return nullptr;
}

// Rows are found by object name and come in child order, which the tests use as the phones' order:
// index 0 is farm-01, index 2 is farm-03. The pointers last no longer than the list they came
// from, so callers ask again after anything that may rebuild it.
QList<QAbstractButton *> phoneRows(QWidget *root) {
    QList<QAbstractButton *> rows;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>(QStringLiteral("RemotePhoneRow")))
        if (b->isVisibleTo(root))
            rows.append(b);
    return rows;
}

// Collects the non-empty texts of the labels visible within `root`, so a sentence counts as found
// only when the page would show it, not when it sits in a hidden label.
QStringList labels(QWidget *root) {
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root) && !l->text().isEmpty())
            out.append(l->text());
    return out;
}

} // namespace

// Drives the page as an operator would, by clicking its widgets, and then checks what the
// simulators logged. The simulators start once and serve all the tests, while each test gets a
// fresh view from init(). Whatever a test changes in them must therefore be put back, either by
// cleanup(), which covers the portal's switches, or by the test itself for the farm's and the
// control plane's state.
class RemoteViewTest : public QObject {
    Q_OBJECT
    RemoteSims sims;
    // Declared after `sims`, so it is destroyed first and the page never outlives the servers it
    // talks to.
    std::unique_ptr<RemoteView> view;

    RemoteModel &model() { return view->model(); }

    // Brings the page to the list of three phones. A failed wait returns from this helper alone:
    // the test is marked as failed, but its caller still runs on.
    void connectStudio() {
        // The row and its button come with the directory, which may still be
        // on its way on a busy machine.
        QPushButton *connect = nullptr;
        // The assignment sits inside the condition because the condition is evaluated again at
        // each poll; the last evaluation leaves the found button in `connect`. On a timeout the
        // macro returns, so the click below never meets a null pointer.
        QTRY_VERIFY_WITH_TIMEOUT((connect = button(view.get(), QStringLiteral("Connect"))) != nullptr, kPatienceMs);
        connect->click();
        QTRY_VERIFY_WITH_TIMEOUT(phoneRows(view.get()).size() == 3, kPatienceMs);
    }
    // The list is built again when control ends; waits for its first row.
    void clickFirstPhoneAgain() {
        // Both halves ask for the rows afresh at each poll, since a rebuilt list replaces its
        // buttons. The emptiness test has to come first, as first() on an empty list is not
        // allowed.
        QTRY_VERIFY_WITH_TIMEOUT(!phoneRows(view.get()).isEmpty() && phoneRows(view.get()).first()->isEnabled(), kPatienceMs);
        phoneRows(view.get()).first()->click();
    }
    // Takes the first phone; its lease id.
    QString hold() {
        // Connects, clicks the first row and waits for the canvas, which is the sign that control
        // was granted. The id is empty when there is no phone or no grant, so a test that needs
        // the lease checks for that.
        connectStudio();
        phoneRows(view.get()).first()->click();
        // The wait is wrapped in a lambda because the macro contains a bare `return;`, which would
        // not compile in a function that returns a QString. A timeout leaves only the lambda, and
        // the function goes on to its own return.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(view->canvas(), kPatienceMs); }();
        return model().phone() && model().phone()->grant() ? model().phone()->grant()->id : QString();
    }
    int count(const QString &ending) { return int(sims.portalRequests(ending).size()); }

private Q_SLOTS:
    void initTestCase() {
        // The remote farm's phones have names as long as real ones.
        sims.farmArguments << QStringLiteral("--long-names");
        // The farm's arguments have to be in place before this call, which starts the simulators
        // for the whole run.
        QVERIFY(sims.start());
    }

    // Showing the view is what makes it read the directory, so the wait for the organisations
    // comes after show(). The Macs' rows may still be missing when it ends, which is why later
    // steps wait for them on their own.
    void init() {
        view = std::make_unique<RemoteView>(sims.ports());
        view->resize(1100, 700);
        view->show();
        QTRY_VERIFY_WITH_TIMEOUT(!model().orgs().isEmpty(), kPatienceMs);
    }

    void cleanup() {
        // Leaving gives the held phone back; its release is waited for, so
        // it cannot land in the next test's requests.
        const bool holding = model().held();
        // Both values are read while the view still exists: `holding` comes from its model, and
        // the count must precede the release that the reset sets off. With one release logged
        // before, the wait ends at the second.
        const int releases = count("/release");
        view.reset();
        if (holding)
            QTRY_VERIFY_WITH_TIMEOUT(count("/release") > releases, kPatienceMs);
        // Nothing a test left held gets in the next one's way.
        for (const char *key : {"farm-01", "farm-02", "farm-03"})
            sims.portal({{"expire", key}, {"showFrames", key}});
        // Comes last, after the awaited release has been logged, so the next test starts with an
        // empty log and can expect exact counts such as one "/home". The other two switches undo
        // what the session and claim tests turn on.
        sims.portal({{"sessionStarting", 0}, {"holdLeases", false}, {"clear", true}});
    }

    void directoryAndConnect() {
        // One organisation is expected, and no status: the page has nothing to complain of while
        // it merely lists the directory.
        QCOMPARE(model().orgs().size(), 1);
        QCOMPARE(model().orgs().first().name, QStringLiteral("Harbor Farm"));
        QTRY_VERIFY_WITH_TIMEOUT(labels(view.get()).contains(QStringLiteral("Studio Mac")), kPatienceMs);
        QCOMPARE(model().status(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(labels(view.get()).contains(RemoteModel::hint()), kPatienceMs);

        // A phone that is not ready cannot be taken.
        sims.farm("POST", QStringLiteral("devices/farm-03/quarantine"));
        // Taken just before the click so that the check below can ask for exactly one more
        // request, whatever earlier tests have left in this log.
        const int before = int(sims.operateRequests().size());
        connectStudio();
        const QJsonArray operate = sims.operateRequests();
        QCOMPARE(operate.size(), before + 1);
        const QJsonObject request = operate.last().toObject();
        // The control plane is addressed with the account's access token in a cookie, whereas the
        // portal gets a bearer token of its own. The body is compared as a whole object, so an
        // extra member would fail as surely as a missing one.
        QCOMPARE(request.value("cookie").toString(), QStringLiteral("kg_session=") + sims.accessToken());
        QCOMPARE(QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object(),
                 (QJsonObject{{"orgId", RemoteSims::kHarbor}, {"machineId", sims.machineId}}));
        // The connected Mac's button now reads "Reconnect", so a search for "Connect" no longer
        // finds it.
        QVERIFY(button(view.get(), QStringLiteral("Reconnect")));
        const QList<QAbstractButton *> rows = phoneRows(view.get());
        QCOMPARE(rows[0]->isEnabled(), true);
        QCOMPARE(rows[1]->isEnabled(), true);
        // farm-03 was quarantined before connecting, so it arrives as not ready: it is still
        // listed, which keeps the row count at three, but its row cannot be clicked.
        QCOMPARE(rows[2]->isEnabled(), false);
        QCOMPARE(rows[0]->accessibleDescription(), QStringLiteral("Take control of ") + model().phones()[0].name);
        QCOMPARE(model().status(), std::nullopt);
        // The farm runs on through all the tests and cleanup() does not lift a quarantine, so it
        // is lifted here.
        sims.farm("POST", QStringLiteral("devices/farm-03/release"));
    }

    // Sends one command of each kind and waits for each to arrive before the next. That fixes the
    // order home, swipe, type, tap, and with it the command ids 1 to 4 checked further down.
    void controlAndGestures() {
        const QString lease = hold();
        QVERIFY(!lease.isEmpty());
        QVERIFY(button(view.get(), QStringLiteral("Release")));
        // The session token this connect was given.
        const QString bearer = sims.portalRequests("/lease").last().value("authorization").toString();
        QVERIFY(bearer.startsWith(QLatin1String("Bearer tok-a")));

        button(view.get(), QStringLiteral("Home"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(count("/home"), 1, kPatienceMs);
        button(view.get(), QStringLiteral("Swipe up"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(count("/swipe"), 1, kPatienceMs);
        auto *field = view->findChild<QLineEdit *>(QStringLiteral("RemoteTyping"));
        // The spaces at both ends are deliberate: the text has to reach the phone untrimmed, as
        // the expected "/type" body shows.
        QTest::keyClicks(field, QStringLiteral(" hi there "));
        QPushButton *send = button(view.get(), QStringLiteral("Send"));
        QVERIFY(send->isEnabled());
        send->click();
        // The field empties within the click itself, before the request is known to have arrived,
        // and Send goes off because there is nothing left to send.
        QCOMPARE(field->text(), QString());
        QVERIFY(!send->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(count("/type"), 1, kPatienceMs);
        PointerCatcher &catcher = view->canvas()->catcher();
        // Taps travel as fractions of the screen, not as pixels. Were the catcher 301 pixels wide,
        // 301 / 4 would give 75, and 75 / 301 is about 0.249, so the checks on the tap allow 0.02
        // either way.
        QTest::mouseClick(&catcher, Qt::LeftButton, {}, QPoint(catcher.width() / 4, catcher.height() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(count("/tap"), 1, kPatienceMs);

        // Bodies without the members that every command shares, which the loop adds. Since y grows
        // downwards, "Swipe up" runs from 0.72 to 0.28 at the middle of the width.
        const QList<QPair<QString, QJsonObject>> expected{
            {"/home", {}},
            {"/swipe", {{"x0", 0.5}, {"y0", 0.72}, {"x1", 0.5}, {"y1", 0.28}, {"ms", 250}}},
            {"/type", {{"text", " hi there "}}},
        };
        int command = 0;
        // Must follow the order in which the commands were sent, because the expected id is
        // counted up with each entry: "1" for home, "2" for the swipe, "3" for the text. Ids are
        // strings in the JSON. The epoch is copied from the request itself, so its value is not
        // pinned here.
        for (const auto &[ending, members] : expected) {
            const QJsonObject r = sims.portalRequests(ending).first();
            QCOMPARE(r.value("authorization").toString(), bearer);
            QJsonObject body = members;
            body.insert("lease_id", lease);
            body.insert("epoch", QJsonDocument::fromJson(r.value("body").toString().toUtf8()).object().value("epoch"));
            body.insert("command_id", QString::number(++command));
            QCOMPARE(QJsonDocument::fromJson(r.value("body").toString().toUtf8()).object(), body);
        }
        const QJsonObject tap = QJsonDocument::fromJson(sims.portalRequests("/tap").first().value("body").toString().toUtf8()).object();
        QCOMPARE(tap.value("command_id").toString(), QStringLiteral("4"));
        QVERIFY(qAbs(tap.value("x").toDouble() - 0.25) < 0.02);
        QVERIFY(qAbs(tap.value("y").toDouble() - 0.5) < 0.02);
        // Looks past the portal's log to the farm's own record, which shows that the tap was
        // carried through to the phone.
        QCOMPARE(sims.touches(QStringLiteral("farm-01")).last().toObject().value("kind").toString(), QStringLiteral("tap"));

        // The screen streams, asked with the session token and the lease.
        QTRY_VERIFY_WITH_TIMEOUT(!view->canvas()->stream().frame().isNull(), kPatienceMs);
        // The stream must carry the same bearer token and lease as the commands, which ties the
        // picture to the control that was granted.
        const QJsonObject stream = sims.portalRequests(QStringLiteral("/stream/farm-01")).last();
        QCOMPARE(stream.value("authorization").toString(), bearer);
        QCOMPARE(stream.value("lease").toString(), lease);
        QCOMPARE(stream.value("host").toString(), RemoteSims::kHost);
        // The box takes the frame's shape.
        QVERIFY(qAbs(view->canvas()->aspect() - *view->canvas()->stream().aspect()) < 1e-9);
    }

    // Whole frames keep coming that no decoder takes (their header claims
    // 65,000 × 65,000). The canvas has no word of its own for that: before
    // a first screen its spinner turns on, and a screen shown before stays
    // as it was. Frames that decode show at once.
    void framesThatCannotBeShownLeaveTheSpinnerOrTheLastScreen_data() {
        QTest::addColumn<bool>("shownBefore");
        QTest::newRow("from the start") << false;
        QTest::newRow("after a screen") << true;
    }
    void framesThatCannotBeShownLeaveTheSpinnerOrTheLastScreen() {
        QFETCH(bool, shownBefore);
        // Set before the phone is taken, so no good frame can slip through first. The other row
        // does the reverse: it waits for a screen and only then has the frames refused.
        if (!shownBefore)
            sims.portal({{"refuseFrames", "farm-01"}});
        QVERIFY(!hold().isEmpty());
        RemoteCanvas *canvas = view->canvas();
        const SmallSpinner *spinner = canvas->findChild<SmallSpinner *>();
        QVERIFY(spinner);
        if (shownBefore)
            QTRY_VERIFY_WITH_TIMEOUT(!canvas->stream().frame().isNull(), kPatienceMs);
        // For each change of the screen: whether it left none.
        QList<bool> blank;
        QObject recording; // disconnects before `blank` goes
        connect(&canvas->stream(), &RemoteStream::frameChanged, &recording,
                [&] { blank.append(canvas->stream().frame().isNull()); });
        if (shownBefore)
            sims.portal({{"refuseFrames", "farm-01"}});

        // Ten refused frames go out, a tenth of a second apart.
        const qint64 from = sims.portal().value("frameNo").toInteger();
        // `from` is read after the refusal was switched on, so the ten frames counted are refused
        // ones: starting at 37, the wait ends at 47. A good frame still on its way may be shown
        // meanwhile, hence the check that no change left the screen empty, not that there was no
        // change.
        QTRY_VERIFY_WITH_TIMEOUT(sims.portal().value("frameNo").toInteger() >= from + 10, kPatienceMs);
        QVERIFY(!blank.contains(true));
        // Screen and spinner are opposites: from the start there is no frame and the spinner
        // shows; after a screen the frame stays and the spinner is hidden.
        QCOMPARE(canvas->stream().frame().isNull(), !shownBefore);
        QCOMPARE(spinner->isVisible(), !shownBefore);

        sims.portal({{"showFrames", "farm-01"}});
        const qsizetype seen = blank.size();
        // Frames keep coming, so a change beyond those already recorded proves that the stream
        // recovered without being reconnected.
        QTRY_VERIFY_WITH_TIMEOUT(blank.size() > seen, kPatienceMs);
        QVERIFY(!blank.contains(true));
        QVERIFY(!spinner->isVisible());
    }

    void repeatsWhileTheSessionStarts() {
        hold();
        // Two commands are answered as "still starting", so one click makes three requests: two
        // put off and one accepted.
        sims.portal({{"sessionStarting", 2}});
        button(view.get(), QStringLiteral("Home"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(count("/home"), 3, kPatienceMs);
        const QList<QJsonObject> homes = sims.portalRequests("/home");
        for (const QJsonObject &h : homes)
            QCOMPARE(h.value("body"), homes.first().value("body"));
        // Equal bodies mean equal command ids, so the three requests are one command repeated, not
        // three presses of Home. The pause gives a surplus fourth request time to show up before
        // the count is checked again.
        QTest::qWait(100);
        QCOMPARE(count("/home"), 3);
        QVERIFY(model().held());
    }

    // Two commands meet the same revoked token, and the page must get a single new one for both.
    void revokedTokenIsExchangedOnce() {
        hold();
        // mid(7) cuts off "Bearer ", which is seven characters long, and leaves the bare token
        // that the portal is told to revoke.
        const QString token = sims.portalRequests("/lease").last().value("authorization").toString().mid(7);
        sims.portal({{"revoke", token}});
        const int sessions = int(sims.operateRequests().size());
        button(view.get(), QStringLiteral("Home"))->click();
        button(view.get(), QStringLiteral("Swipe down"))->click();
        // Each of the two commands is sent twice, once with the revoked token and once with the
        // new one, which makes four. The count of operate requests then shows that only one
        // exchange took place.
        QTRY_COMPARE_WITH_TIMEOUT(count("/home") + count("/swipe"), 4, kPatienceMs);
        QCOMPARE(int(sims.operateRequests().size()), sessions + 1);
        const QString fresh = sims.portalRequests("/home").last().value("authorization").toString().mid(7);
        QVERIFY(fresh != token);
        // The last swipe is the repeated one; its token equals the one of the repeated Home, so
        // both used the result of the same exchange.
        QCOMPARE(sims.portalRequests("/swipe").last().value("authorization").toString().mid(7), fresh);
        QVERIFY(model().held());
    }

    void expiredLease() {
        hold();
        sims.portal({{"expire", "farm-01"}});
        // The page learns that its lease is gone from the answer to a command, so one has to be
        // sent before the status can change.
        button(view.get(), QStringLiteral("Home"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(model().status(),
                                  std::optional(QStringLiteral("Control of that phone ended — click it to take control again.")),
                                  kPatienceMs);
        QVERIFY(!model().held());
        QCOMPARE(view->canvas(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(labels(view.get()).contains(RemoteModel::hint()), kPatienceMs);
        // Clicking it again takes it again.
        clickFirstPhoneAgain();
        QTRY_VERIFY_WITH_TIMEOUT(view->canvas(), kPatienceMs);
    }

    void releaseAndLeaving() {
        const QString lease = hold();
        button(view.get(), QStringLiteral("Release"))->click();
        // The canvas goes within the click, without waiting for the portal; the release request is
        // awaited separately below.
        QCOMPARE(view->canvas(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(count("/release"), 1, kPatienceMs);
        QCOMPARE(sims.portalRequests("/release").last().value("body").toString(),
                 QString::fromUtf8(QJsonDocument(QJsonObject{{"lease_id", lease}}).toJson(QJsonDocument::Compact)));
        // Taken again, then the page leaves the screen.
        clickFirstPhoneAgain();
        QTRY_VERIFY_WITH_TIMEOUT(view->canvas(), kPatienceMs);
        // Hiding the page counts as leaving it and gives the phone back just as the button does,
        // which makes this the second release.
        view->hide();
        QTRY_COMPARE_WITH_TIMEOUT(count("/release"), 2, kPatienceMs);
        // Coming back reads the directory again and shows the hint.
        const qsizetype reads = sims.control.get(QStringLiteral("/_sim/requests")).value("requests").toArray().size();
        view->show();
        QTRY_VERIFY_WITH_TIMEOUT(sims.control.get(QStringLiteral("/_sim/requests")).value("requests").toArray().size() > reads,
                                 kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(labels(view.get()).contains(RemoteModel::hint()), kPatienceMs);
    }

    // A claim is left hanging, the page reconnects, and only then does the grant come in. Nobody
    // wants that grant any more, so it has to be released, or the phone would stay taken with no
    // one controlling it.
    void reconnectDuringClaimReleasesTheLateGrant() {
        connectStudio();
        sims.portal({{"holdLeases", true}});
        phoneRows(view.get()).first()->click();
        // Makes sure that the claim has reached the portal and is being held there. Reconnecting
        // earlier could overtake the request, and no late grant would come about.
        QTRY_COMPARE_WITH_TIMEOUT(sims.portal().value("heldLeases").toInt(), 1, kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(labels(view.get()).contains(RemoteModel::takingControl()), kPatienceMs);
        // While a claim is pending the row is disabled, so a second click cannot start another.
        QVERIFY(!phoneRows(view.get()).first()->isEnabled());
        button(view.get(), QStringLiteral("Reconnect"))->click();
        // Lifted only after the click on Reconnect, which is what makes the grant late.
        sims.portal({{"holdLeases", false}});
        QTRY_COMPARE_WITH_TIMEOUT(count("/release"), 1, kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(phoneRows(view.get()).size() == 3 && phoneRows(view.get()).first()->isEnabled(), kPatienceMs);
        QVERIFY(!model().held());
        // The phone is free again at once.
        phoneRows(view.get()).first()->click();
        QTRY_VERIFY_WITH_TIMEOUT(view->canvas(), kPatienceMs);
    }

    // What the control plane says about a Mac reaches the page as one
    // sentence, and no phone is listed.
    void connectRefusals_data() {
        // `set` is merged into the control plane's entry for the Studio Mac, and `sentence` is
        // what the page must then say.
        QTest::addColumn<QJsonObject>("set");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("offline 409") << QJsonObject{{"state", "offline"}} << "That Mac cannot be reached right now.";
        QTest::newRow("silent 502") << QJsonObject{{"state", "silent"}} << "That Mac did not answer.";
        QTest::newRow("no grant 403") << QJsonObject{{"grants", QJsonArray{"someone@else.example"}}}
                                      << "That Mac's owner has not given you access yet.";
        // A host is refused unless it comes in the exact form expected: a trailing line feed and
        // capital letters both end in the same sentence, before any request goes to that host.
        QTest::newRow("host with a line feed") << QJsonObject{{"host", RemoteSims::kHost + "\n"}}
                                               << "The control plane's answer for that Mac could not be used.";
        QTest::newRow("host in upper case") << QJsonObject{{"host", RemoteSims::kHost.toUpper()}}
                                            << "The control plane's answer for that Mac could not be used.";
    }
    void connectRefusals() {
        QFETCH(QJsonObject, set);
        QFETCH(QString, sentence);
        // Adds the Mac's id to the given members and posts them, so both the change and its
        // undoing address the same entry.
        const auto remote = [this](QJsonObject body) {
            body.insert("machineId", sims.machineId);
            sims.control.post(QStringLiteral("/_sim/remote"), QJsonDocument(body).toJson());
        };
        remote(set);
        // Counted before the click; the same count at the end shows that a refusal by the control
        // plane stops the page before it contacts the portal.
        const int portalCalls = int(sims.portal().value("requests").toArray().size());
        button(view.get(), QStringLiteral("Connect"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(model().status(), std::optional(sentence), kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(labels(view.get()).contains(sentence), kPatienceMs);
        QVERIFY(phoneRows(view.get()).isEmpty());
        // Nothing reached the other Mac.
        QCOMPARE(int(sims.portal().value("requests").toArray().size()), portalCalls);
        // Restores all three members whichever row ran, since cleanup() resets the portal but not
        // the control plane.
        remote({{"state", "online"}, {"grants", QJsonArray{"ada@harbor.example"}}, {"host", RemoteSims::kHost}});
    }

    // Another holder took the phone under the operator (the farm's own
    // lease): the next gesture is refused as foreign and control ends.
    void foreignLeaseEndsControl() {
        hold();
        sims.portal({{"expire", "farm-01"}});
        // The operator's lease has to expire first, so that the farm's own lease can take the
        // phone.
        sims.farm("POST", QStringLiteral("devices/farm-01/lease"));
        button(view.get(), QStringLiteral("Home"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(model().status(),
                                  std::optional(QStringLiteral("Control of that phone ended — click it to take control again.")),
                                  kPatienceMs);
        // A single request: unlike a session that is still starting, a foreign lease is final and
        // the command is not repeated.
        QCOMPARE(sims.portalRequests("/home").size(), 1);
        QVERIFY(!model().held());
        // Ends the farm's lease, because hold() in later tests takes this same phone.
        sims.farm("POST", QStringLiteral("devices/farm-01/release"));
    }

    // The other Mac names its phones: whatever a name holds, the Release
    // button's tooltip shows it as written, never as markup.
    void releaseHelpShowsTheNameAsWritten() {
        const QString hostile = QStringLiteral("Bench <b>7</b> <a href=\"x\">open</a> <img src=\"file:///etc/hosts\">");
        // No connection is needed here, as the help text is made from the name alone. If the tags
        // were taken as markup, they would vanish from the shown text and the comparison would
        // fail; the plain name below guards the ordinary case.
        QCOMPARE(shownText(RemoteModel::releaseHelp(hostile)),
                 QStringLiteral("Release ") + hostile + QStringLiteral(" for agents and other operators"));
        QCOMPARE(shownText(RemoteModel::releaseHelp(QStringLiteral("Pixel 7"))),
                 QStringLiteral("Release Pixel 7 for agents and other operators"));
    }

    void redirectIsNotFollowed() {
        sims.control.post(QStringLiteral("/_sim/remote"),
                          QJsonDocument(QJsonObject{{"machineId", sims.machineId}, {"state", "redirect"}}).toJson());
        button(view.get(), QStringLiteral("Connect"))->click();
        // The redirect is treated as a final answer and its status code is reported, so the page
        // never asks the address it points to.
        QTRY_COMPARE_WITH_TIMEOUT(model().status(), std::optional(QStringLiteral("The request was refused (HTTP 302).")),
                                  kPatienceMs);
        QVERIFY(phoneRows(view.get()).isEmpty());
        // Put back by hand, since the control plane's state carries over to the next test.
        sims.control.post(QStringLiteral("/_sim/remote"),
                          QJsonDocument(QJsonObject{{"machineId", sims.machineId}, {"state", "online"}}).toJson());
    }

    // Names from the portal and the remote farm, as long as real ones and
    // one word at that: each ends in "…" with the whole name on hover, and
    // the list keeps to its column. (Last: it adds a Mac to the directory.)
    void longNamesKeepToTheColumn() {
        // Without a space the name offers no place to wrap, so a column narrower than the name has
        // to elide it.
        const QString mac = QStringLiteral("BackRoomMacMiniUnderTheCounterNextToTheEspressoMachineAndTheRouter");
        sims.control.post(QStringLiteral("/_sim/remote"),
                          QJsonDocument(QJsonObject{{"orgId", RemoteSims::kHarbor}, {"name", mac}}).toJson());
        // A new page replaces the one from init(), whose directory was read before this Mac was
        // added.
        view = std::make_unique<RemoteView>(sims.ports());
        view->resize(1100, 700);
        view->show();
        const auto shown = [&](const QString &name) { return LayoutCheck::labelShowing(view.get(), name); };
        QTRY_VERIFY_WITH_TIMEOUT(shown(mac), kPatienceMs);
        // The Studio Mac's own Connect: the long-named Mac has no portal.
        QPushButton *connect = shown(QStringLiteral("Studio Mac"))->parentWidget()->findChild<QPushButton *>();
        QVERIFY(connect);
        connect->click();
        QTRY_VERIFY_WITH_TIMEOUT(phoneRows(view.get()).size() == 3, kPatienceMs);
        QCoreApplication::processEvents(); // the list's layout settles
        const QStringList faults = LayoutCheck::faults(view.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QStringList names{mac};
        // The phones' names come from the model, which holds them in full, so they can be compared
        // with what the labels and tooltips show.
        for (const RemoteLink::Phone &phone : model().phones())
            names << phone.name;
        for (const QString &name : std::as_const(names)) {
            auto *label = qobject_cast<ElidingLabel *>(shown(name));
            QVERIFY2(label, qPrintable(name));
            // The label must really be cut at this width; otherwise the tooltip check would prove
            // nothing about shortened names.
            QVERIFY2(label->isElided(), qPrintable(name));
            QVERIFY(LayoutCheck::tooltipHolds(label, name));
        }
    }
};

// Runs the tests under a full QApplication, which widgets need.
QTEST_MAIN(RemoteViewTest)
#include "RemoteViewTest.moc"
