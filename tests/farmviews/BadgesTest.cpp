#include "core/Clock.h"
#include "design/Theme.h"
#include "farmviews/DisconnectedBanner.h"
#include "farmviews/EmptyDevicesView.h"
#include "farmviews/MonoStat.h"
#include "farmviews/NeedsHumanBanner.h"
#include "farmviews/PlatformBadge.h"
#include "farmviews/StatusPill.h"
#include "farmviews/UnreadableFleetNotice.h"
#include "farm/FarmClient.h"
#include "support/LayoutCheck.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>

#include <memory>

using namespace tovrel;

namespace {

DeviceInfo blocked(const QString &name, std::optional<QString> message, std::optional<QString> rung) {
    DeviceInfo d;
    d.key = name.toLower();
    d.name = name;
    d.medicMessage = std::move(message);
    d.medicRung = std::move(rung);
    return d;
}

} // namespace

class BadgesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusPill_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("dot");
        QTest::addColumn<bool>("pulsing");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("busy") << "busy" << true << true << "";
        QTest::newRow("ready") << "ready" << true << false << "";
        QTest::newRow("passed") << "passed" << false << false << "checkmark.circle.fill";
        QTest::newRow("quarantined") << "quarantined" << false << false << "exclamationmark.triangle.fill";
        QTest::newRow("case differs") << "Ready" << false << false << "circle.dashed";
        QTest::newRow("empty") << "" << false << false << "circle.dashed";
    }
    void statusPill() {
        QFETCH(QString, status);
        QFETCH(bool, dot);
        QFETCH(bool, pulsing);
        QFETCH(QString, symbol);
        StatusPill pill(status);
        QCOMPARE(pill.showsDot(), dot);
        QCOMPARE(pill.dotPulses(), pulsing);
        QCOMPARE(pill.symbol(), symbol);
        QCOMPARE(pill.text(), status);
        QCOMPARE(pill.color(), Theme::statusColor(status));
        QVERIFY(pill.sizeHint().height() > 6); // padding and border stay for an empty word
    }

    // A status is a word of the farm's: one of any length or shape shows on
    // one line, cut, and never widens the pill past a row.
    void statusPillBoundsTheWord_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("64 KiB") << QStringLiteral("ready").repeated(13108) << QStringLiteral("ready").repeated(6) + "re…";
        QTest::newRow("line breaks") << QStringLiteral("ready\n\u2028busy") << "ready busy";
    }
    void statusPillBoundsTheWord() {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        StatusPill pill(status);
        QCOMPARE(pill.text(), shown);
        QVERIFY(pill.sizeHint().width() < 320);
        QVERIFY(pill.sizeHint().height() < 30);
    }

    void platformBadge_data() {
        QTest::addColumn<std::optional<QString>>("platform");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<QString>() << "iOS";
        QTest::newRow("ios") << std::optional<QString>(QStringLiteral("ios")) << "iOS";
        QTest::newRow("Android") << std::optional<QString>(QStringLiteral("Android")) << "iOS";
        QTest::newRow("android") << std::optional<QString>(QStringLiteral("android")) << "Android";
    }
    void platformBadge() {
        QFETCH(std::optional<QString>, platform);
        QFETCH(QString, text);
        PlatformBadge a(platform, QStringLiteral("mjpeg"));
        PlatformBadge b(platform, std::nullopt);
        QCOMPARE(a.text(), text);
        QCOMPARE(a.sizeHint(), b.sizeHint());
        QCOMPARE(a.grab().toImage(), b.grab().toImage()); // the stream changes nothing drawn
        QCOMPARE(a.toolTip(), QStringLiteral("live stream + gestures"));
    }

    void monoStat() {
        MonoStat stat(QStringLiteral("sessions"), QStringLiteral("12"));
        QCOMPARE(stat.caption(), QStringLiteral("SESSIONS"));
        QCOMPARE(stat.valueColor(), Theme::textPrimary);
        QCOMPARE(MonoStat(QStringLiteral("x"), QStringLiteral("1"), Theme::amber).valueColor(), Theme::amber);
    }

    void needsHuman_data() {
        QTest::addColumn<QList<DeviceInfo>>("devices");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing known") << QList<DeviceInfo>{blocked("Bench 1", std::nullopt, std::nullopt)}
                                       << "1 device needs a manual step" << QStringList{"Bench 1 \u2014 blocked"};
        QTest::newRow("message wins") << QList<DeviceInfo>{blocked("A", QStringLiteral("unlock it"), QStringLiteral("r2"))}
                                      << "1 device needs a manual step" << QStringList{"A \u2014 unlock it"};
        QTest::newRow("three") << QList<DeviceInfo>{blocked("A", std::nullopt, QStringLiteral("r2")),
                                                    blocked("B", std::nullopt, std::nullopt),
                                                    blocked("C", QStringLiteral("m"), std::nullopt)}
                               << "3 devices need a manual step"
                               << QStringList{"A \u2014 r2", "B \u2014 blocked", "C \u2014 m"};
        QTest::newRow("empty") << QList<DeviceInfo>{} << "0 devices need a manual step" << QStringList{};
        // The farm's words on one line; a name that overrides the direction
        // fenced off from the dash and the reason after it.
        QTest::newRow("name and reason from outside")
            << QList<DeviceInfo>{blocked("\u202EBench", QStringLiteral("unlock\nit\u2029now"), std::nullopt)}
            << "1 device needs a manual step" << QStringList{"\u2068\u202EBench\u2069 \u2014 unlock it now"};
    }
    void needsHuman() {
        QFETCH(QList<DeviceInfo>, devices);
        QFETCH(QString, heading);
        QFETCH(QStringList, lines);
        NeedsHumanBanner banner(devices);
        QCOMPARE(banner.headingText(), heading);
        QCOMPARE(banner.lines(), lines);
    }

    void emptyFleetAdds() {
        int added = 0;
        EmptyDevicesView view([&] { ++added; });
        view.addButton()->click();
        view.addButton()->click();
        QCOMPARE(added, 2);
    }

    // A list that could not be read is said to be one, with its reason and
    // Retry in place of Add device; the empty fleet comes back after it.
    void emptyFleetThatCouldNotBeRead() {
        int added = 0, retried = 0;
        EmptyDevicesView view([&] { ++added; }, [&] { ++retried; });
        view.setUnreadable(QStringLiteral("The reply could not be read: device \"wda_port\" is missing."));
        QCOMPARE(view.titleText(), QStringLiteral("Could not load the phone list"));
        QVERIFY(view.bodyText().startsWith(QStringLiteral("The farm answered, but its list of phones could not be read.")));
        QCOMPARE(view.reasonText(), QStringLiteral("The reply could not be read: device \"wda_port\" is missing."));
        QVERIFY(!view.addButton()->isVisibleTo(&view) && view.retryButton()->isVisibleTo(&view));
        view.retryButton()->click();
        QCOMPARE(retried, 1);
        QCOMPARE(added, 0);
        view.setUnreadable(std::nullopt);
        QCOMPARE(view.titleText(), QStringLiteral("No devices enrolled"));
        QVERIFY(view.reasonText().isEmpty());
        QVERIFY(view.addButton()->isVisibleTo(&view) && !view.retryButton()->isVisibleTo(&view));
    }

    // A reason that is one long word (a path, a key the farm made up) wraps
    // inside the word rather than run past its label.
    void aOneWordReasonKeepsToItsLabel() {
        EmptyDevicesView view([] {}, [] {});
        view.setUnreadable(QStringLiteral("The reply could not be read: ") + QString(300, QLatin1Char('w')));
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        const QStringList faults = test::LayoutCheck::faults(&view);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The reason is shown plain, in at most four lines of 400 characters,
    // never cutting a character in half.
    void unreadableReasonIsBounded_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << "device \"wda_port\" is missing." << "device \"wda_port\" is missing.";
        QTest::newRow("long") << QString(1000, QLatin1Char('x')) << QString(400, QLatin1Char('x')) + QStringLiteral("\u2026");
        QTest::newRow("many lines") << "1\n2\n3\n4\n5\n6" << QStringLiteral("1\n2\n3\n4\u2026");
        QTest::newRow("line separators") << QStringLiteral("a\u2028b\u2029c") << "a\nb\nc";
        // Every kind of line end counts: the farm's reason may come from a
        // tool that ends its lines otherwise.
        QTest::newRow("carriage returns") << "1\r2\r3\r4\r5\r6" << QStringLiteral("1\n2\n3\n4\u2026");
        QTest::newRow("crlf is one line end") << "1\r\n2\r\n3" << "1\n2\n3";
        QTest::newRow("vertical tabs, form feeds, next lines")
            << QStringLiteral("1\x0b" "2\x0c" "3\u0085" "4\x0b" "5") << QStringLiteral("1\n2\n3\n4\u2026");
        QTest::newRow("a surrogate pair at the cut")
            << QString(399, QLatin1Char('x')) + QStringLiteral("\U0001F600") + QStringLiteral("tail")
            << QString(399, QLatin1Char('x')) + QStringLiteral("\u2026");
    }
    void unreadableReasonIsBounded() {
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        QCOMPARE(UnreadableFleetNotice::shownReason(reason), shown);
    }

    void unreadableNoticeIsPlainAndRetries() {
        int retried = 0;
        UnreadableFleetNotice notice([&] { ++retried; });
        notice.setReason(QStringLiteral("<b>7</b>"));
        QCOMPARE(notice.titleText(), QStringLiteral("The farm's phone list could not be read"));
        QCOMPARE(notice.reasonText(), QStringLiteral("<b>7</b>"));
        for (QLabel *l : notice.findChildren<QLabel *>())
            if (l->text() == notice.reasonText())
                QCOMPARE(l->textFormat(), Qt::PlainText);
        notice.retryButton()->click();
        QCOMPARE(retried, 1);
    }

    void disconnectedTexts_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<std::optional<QString>>("detail");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("foot");
        const std::optional<QString> none;
        QTest::newRow("no farm") << false << none << "there is no farm on this Mac yet" << "Install it from Settings.";
        QTest::newRow("no farm, detail") << false << std::optional<QString>(QStringLiteral("devices: refused"))
                                         << "devices: refused" << "Install it from Settings.";
        QTest::newRow("installed") << true << none << "its background service isn't answering" << "";
        QTest::newRow("empty detail") << true << std::optional<QString>(QString()) << "" << "";
    }
    void disconnectedTexts() {
        QFETCH(bool, installed);
        QFETCH(std::optional<QString>, detail);
        QFETCH(QString, reason);
        QFETCH(QString, foot);
        FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9/")));
        DisconnectedBanner::Ports ports;
        ports.farmInstalled = [=] { return installed; };
        DisconnectedBanner banner(farm, detail, ports);
        QCOMPARE(banner.reasonText(), reason);
        QCOMPARE(banner.footText(), foot);
        QCOMPARE(banner.startButton()->isVisibleTo(&banner), installed);
        QCOMPARE(banner.startButton()->text(), QStringLiteral("Start farm"));
    }

    // A start that fails says so under the reason and enables the button
    // again; one that starts a farm that never answers gives up after ten
    // rounds.
    void startFarm_data() {
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("pauses");
        QTest::newRow("did not start") << false << "The farm's background service did not start." << 0;
        QTest::newRow("never answers") << true << "The farm's service was started, but the farm still isn't answering."
                                       << 10;
    }
    void startFarm() {
        QFETCH(bool, started);
        QFETCH(QString, outcome);
        QFETCH(int, pauses);
        FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9/")));
        ManualSleeper sleeper;
        DisconnectedBanner::Ports ports;
        ports.farmInstalled = [] { return true; };
        // The start is held until the starting state has been looked at: a
        // start that finished on its worker before the coroutine awaited it
        // would otherwise run to its end inside the click.
        const auto held = std::make_shared<QSemaphore>();
        const auto letGo = qScopeGuard([held] { held->release(); });
        ports.startService = [=] {
            held->acquire();
            return FixOutcome{started, QStringLiteral("for the log")};
        };
        ports.sleeper = &sleeper;
        DisconnectedBanner banner(farm, std::nullopt, ports);
        banner.startButton()->click();
        QVERIFY(banner.isStarting());
        QCOMPARE(banner.startButton()->text(), QStringLiteral("Starting\u2026"));
        QVERIFY(!banner.startButton()->isEnabled());
        held->release();
        QTRY_VERIFY_WITH_TIMEOUT(!banner.isStarting(), 20000);
        QCOMPARE(banner.outcome(), std::optional<QString>(outcome));
        QCOMPARE(banner.footText(), outcome);
        QCOMPARE(int(sleeper.requested.size()), pauses);
        QVERIFY(banner.startButton()->isEnabled());
    }
};

QTEST_MAIN(BadgesTest)
#include "BadgesTest.moc"
