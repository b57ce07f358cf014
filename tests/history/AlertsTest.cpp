// The Alerts page: the merged list under the watermark, "Clear" (which keeps
// a farm alert that arrived after the list was drawn), the header, and the
// publishing viewer it holds while on screen.
#include "core/Clock.h"
#include "farm/FarmClient.h"
#include "history/AlertsModel.h"
#include "history/AlertsView.h"
#include "platform/CurlTransfers.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace tovrel;

namespace {

Alert alert(const QString &id, double ts, const QString &level = QStringLiteral("error")) {
    return Alert{id, ts, level, QStringLiteral("src"), QStringLiteral("message ") + id};
}

QStringList ids(const QList<Alert> &alerts) {
    QStringList out;
    for (const Alert &a : alerts)
        out << a.id;
    return out;
}

// The publishing side as the page sees it, set by the test.
struct FakePublish : QObject {
    // What the feed hands out on each read; changed through set(), so that the observer hears of
    // it.
    QList<Alert> alerts;
    std::optional<QString> error;
    int viewers = 0;
    std::function<void()> notify;

    // Replaces the alerts and the error together: leaving out the second argument clears an
    // earlier error. Before a model has registered there is no one to notify, as when a test fills
    // the feed first.
    void set(QList<Alert> a, std::optional<QString> e = std::nullopt) {
        alerts = std::move(a);
        error = std::move(e);
        if (notify)
            notify();
    }
    // The callbacks keep a pointer to this object, so it has to outlive the model or view given
    // the feed. The tests declare the Fixture first for that reason.
    AlertsModel::PublishFeed feed() {
        AlertsModel::PublishFeed f;
        f.alerts = [this] { return alerts; };
        f.lastError = [this] { return error; };
        f.startPolling = [this](double seconds) {
            QCOMPARE(seconds, 5.0);
            ++viewers;
        };
        f.stopPolling = [this] { --viewers; };
        // Holds one observer, the last to register, and ignores the context object. Nothing
        // unhooks the callback when the model goes, so set() is for use while the model lives.
        f.observe = [this](QObject *, std::function<void()> changed) { notify = std::move(changed); };
        return f;
    }
};

struct Fixture {
    // Declared before the farm, which is given its address: members are destroyed in reverse
    // order, so the clock outlives its user.
    ManualClock clock{1'000'000, 1000.0};
    FarmClient farm;
    Preferences prefs;
    FakePublish publish;

    // Of the ports only the clock is supplied; the farm's alerts come from raiseAt(), not from an
    // answer.
    Fixture() : farm(QUrl(QStringLiteral("http://127.0.0.1:9/")), FarmClient::Ports{nullptr, nullptr, nullptr, &clock, nullptr}) {}

    // The farm stamps an alert with its clock's time, so the clock is set first. It stays at `ts`
    // afterwards.
    void raiseAt(double ts, const QString &message) {
        clock.setEpoch(ts);
        farm.raise(QStringLiteral("error"), QStringLiteral("farm-01"), message);
    }
};

} // namespace

// Changes made by set() and raiseAt() reach the merged list on a later turn of the event loop, so
// the tests call qWait(0) before looking at it. clear() shows its effect at once and needs no
// wait.
class AlertsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clearWithPublishAlertsOnly() {
        Fixture f;
        f.publish.set({alert("audit-1", 500), alert("audit-2", 700)});
        AlertsModel model(f.farm, f.publish.feed(), f.prefs);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Newest first: 700 before 500.
        QCOMPARE(ids(model.merged()), (QStringList{"audit-2", "audit-1"}));
        QCOMPARE(model.countText(), QStringLiteral("2 alerts"));

        model.clear();
        // The watermark takes the newest listed stamp, 700. The publishing events are still in the
        // feed and are only hidden by it.
        QCOMPARE(f.prefs.doubleOr(AlertsModel::clearedBeforeKey, 0), 700.0);
        QCOMPARE(model.countText(), QStringLiteral("0 alerts"));
        QVERIFY(!model.canClear());
        // The next read brings the same events back: still hidden; a newer one shows.
        f.publish.set({alert("audit-1", 500), alert("audit-2", 700), alert("audit-0", 650)});
        QTest::qWait(0);
        QCOMPARE(model.merged().size(), 0);
        // 701 is past the watermark of 700. The 650 above had not been seen before, yet stayed
        // hidden because only the stamp counts.
        f.publish.set({alert("audit-3", 701)});
        QTest::qWait(0);
        QCOMPARE(ids(model.merged()), QStringList{"audit-3"});
    }

    void clearNeverMovesTheWatermarkBack() {
        Fixture f;
        f.prefs.setValue(AlertsModel::clearedBeforeKey, 900.0);
        f.raiseAt(950, QStringLiteral("late"));
        AlertsModel model(f.farm, f.publish.feed(), f.prefs);
        // 950 lies past the stored 900, so the alert is listed and clearing moves the watermark
        // forward to it.
        QCOMPARE(model.merged().size(), 1);
        model.clear();
        QCOMPARE(f.prefs.doubleOr(AlertsModel::clearedBeforeKey, 0), 950.0);
        QVERIFY(f.farm.alerts().isEmpty());
    }

    // A farm alert raised after the list was drawn (the merge follows on the
    // next turn) is not lost by "Clear": it stays, and shows.
    void clearKeepsALateFarmAlert() {
        Fixture f;
        f.raiseAt(100, QStringLiteral("drawn"));
        AlertsModel model(f.farm, f.publish.feed(), f.prefs);
        QCOMPARE(model.merged().size(), 1);
        f.raiseAt(200, QStringLiteral("not drawn yet"));
        // Still one, because the event loop has not turned. A wait here would let the merge run,
        // and "Clear" would then take the second alert as well.
        QCOMPARE(model.merged().size(), 1);

        model.clear();
        // The watermark comes from the list as drawn, 100, not from the farm's newest alert at
        // 200.
        QCOMPARE(f.prefs.doubleOr(AlertsModel::clearedBeforeKey, 0), 100.0);
        QCOMPARE(f.farm.alerts().size(), 1);
        QCOMPARE(f.farm.alerts().first().message, QStringLiteral("not drawn yet"));
        QCOMPARE(model.merged().size(), 1);
        QCOMPARE(model.merged().first().message, QStringLiteral("not drawn yet"));
    }

    // A publishing alert stamped ahead of the farm's clock: "Clear" moves
    // the watermark to now, not to that time, so the farm alerts raised
    // afterwards are listed; the future alert, never passed, stays listed.
    void clearNeverPutsTheWatermarkAfterNow() {
        Fixture f;
        f.raiseAt(900, QStringLiteral("before"));
        // raiseAt() left the clock at 900; now has to be later than that alert for "Clear" to pass
        // it.
        f.clock.setEpoch(1000);
        f.publish.set({alert("audit-future", 4600)});
        // The clock passed here is what limits the watermark: the newest listed stamp is 4600, now
        // is 1000, and 1000 is stored.
        AlertsModel model(f.farm, f.publish.feed(), f.prefs, &f.clock);
        QCOMPARE(model.merged().size(), 2);

        model.clear();
        QCOMPARE(f.prefs.doubleOr(AlertsModel::clearedBeforeKey, 0), 1000.0);
        QVERIFY(f.farm.alerts().isEmpty());
        f.raiseAt(1010, QStringLiteral("raised afterwards"));
        QTest::qWait(0);
        // 1010 is past 1000 and is listed. Under a watermark of 4600 it would have been hidden.
        // The order is by stamp, so the future alert stays first.
        QCOMPARE(model.merged().size(), 2);
        QCOMPARE(model.merged().last().message, QStringLiteral("raised afterwards"));
        QCOMPARE(model.merged().first().id, QStringLiteral("audit-future"));
    }

    void headerAndEmptyState() {
        Fixture f;
        AlertsView view(f.farm, f.publish.feed(), f.prefs);
        QCOMPARE(view.countLabel()->text(), QStringLiteral("0 alerts"));
        QVERIFY(!view.clearButton()->isEnabled());
        QCOMPARE(view.currentContent(), view.emptyState());
        // The view is not shown in this test, so isVisible() would be false for every label;
        // isHidden() tells whether the label itself was hidden.
        QVERIFY(view.publishUnavailableLabel()->isHidden());

        // A failed feed brings up the notice but is not an alert: the count stays at 0 and there
        // is nothing to clear.
        f.publish.set({}, QStringLiteral("The publishing service did not answer."));
        QTest::qWait(0);
        QVERIFY(!view.publishUnavailableLabel()->isHidden());
        QCOMPARE(view.publishUnavailableLabel()->text(), QStringLiteral("\u00B7 publish feed unavailable"));
        QCOMPARE(view.countLabel()->text(), QStringLiteral("0 alerts"));
        QVERIFY(!view.clearButton()->isEnabled());

        f.raiseAt(10, QStringLiteral("one"));
        QTest::qWait(0);
        QCOMPARE(view.countLabel()->text(), QStringLiteral("1 alerts"));
        QVERIFY(view.clearButton()->isEnabled());
        QCOMPARE(view.currentContent(), view.list());
        QCOMPARE(view.list()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("error alert: one"));

        QTest::mouseClick(view.clearButton(), Qt::LeftButton);
        // Read straight after the click, with no turn of the event loop: the header and the
        // content follow clear() directly.
        QCOMPARE(view.countLabel()->text(), QStringLiteral("0 alerts"));
        QCOMPARE(view.currentContent(), view.emptyState());
    }

    void unlistableStampsAreNotCounted() {
        Fixture f;
        f.prefs.setValue(AlertsModel::clearedBeforeKey, 50.0);
        // Only a stamp strictly after the watermark is listed: 50 equals it and is left out,
        // 50.001 is kept, and NaN compares false with any number.
        f.publish.set({alert("at", 50), alert("nan", std::nan("")), alert("after", 50.001)});
        AlertsModel model(f.farm, f.publish.feed(), f.prefs);
        QCOMPARE(ids(model.merged()), QStringList{"after"});
    }

    // Each visit registers one publishing viewer and leaving releases it.
    void viewerCountIsRestoredAfterLeaving() {
        CurlTransfers http{"test-transfers"};
        MemorySecretStore store;
        ScriptedWebAuthSession web;
        ManualClock clock;
        ManualSleeper sleeper(&clock);
        // Held, the sleeper keeps a polling loop asleep until it is released, which nothing here
        // does.
        sleeper.hold = true;
        PublishClient publish(http, store, web, clock, sleeper);
        publish.startPolling(5); // another page's viewer
        Fixture f;

        // The second visit starts from the count the first one left, so a viewer leaked or
        // released twice would show up there.
        for (int visit = 0; visit < 2; ++visit) {
            auto *page = new AlertsView(f.farm, AlertsModel::PublishFeed::live(publish), f.prefs);
            page->show();
            QCOMPARE(publish.viewers(), 2);
            // Hiding releases the viewer and showing takes it again. The page is then deleted
            // while shown, which must release it exactly once; the other page's viewer remains, so
            // polling goes on.
            page->hide();
            QCOMPARE(publish.viewers(), 1);
            page->show();
            QCOMPARE(publish.viewers(), 2);
            delete page; // the main window drops the page when another section is chosen
            QCOMPARE(publish.viewers(), 1);
            QVERIFY(publish.polling());
        }
    }
};

QTEST_MAIN(AlertsTest)
#include "AlertsTest.moc"
