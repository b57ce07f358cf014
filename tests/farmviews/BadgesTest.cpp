#include "core/Clock.h"
#include "design/ClampedLabel.h"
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
#include "support/OutsideText.h"
#include "support/Patience.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QVBoxLayout>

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

// A blocked phone's banner at the top of a column `width` wide, as the fleet
// page shows it.
struct ShownBanner {
    QWidget page;
    NeedsHumanBanner *banner;

    ShownBanner(const QList<DeviceInfo> &devices, int width) {
        auto *column = new QVBoxLayout(&page);
        banner = new NeedsHumanBanner(devices, &page);
        column->addWidget(banner);
        column->addStretch(1);
        page.resize(width, 400);
        page.show();
    }
    ClampedLabel *line(qsizetype i = 0) const { return qobject_cast<ClampedLabel *>(banner->lineLabels().value(i)); }
};

QString repeatedTo(const QString &piece, qsizetype units) {
    return piece.repeated((units + piece.size() - 1) / piece.size());
}

const QString coder = QString::fromUcs4(U"\U0001F9D1\U0001F3FD\u200D\U0001F4BB");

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

    // A phone's line shows two lines at the most, however long its name or
    // message: each line within the label's width and cut between two
    // characters (where Qt finds no place in a run, the label still does),
    // the second ending in "…" where the rest is cut off.
    void aPhonesLineShowsTwoLinesCutBetweenCharacters_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("a name of 2,500 technologists") << coder.repeated(2500) << "tap Trust on the phone";
        QTest::newRow("a message of one long word")
            << "Bench 4" << QStringLiteral("com.apple.springboard.lockscreen.passcode.").repeated(12);
        QTest::newRow("emoji joined twice, where Qt finds no place")
            << "Bench 4" << QString::fromUcs4(U"\U0001F469\u200D\u200D").repeated(300);
        QTest::newRow("Thai with SARA AM") << QStringLiteral("\u0E19\u0E49\u0E33").repeated(100)
                                           << QStringLiteral("\u0E19\u0E49\u0E33\u0E15\u0E01 ").repeated(100);
        QTest::newRow("flags") << QString::fromUcs4(U"\U0001F1FA\U0001F1F3").repeated(300) << "unlock it";
        QTest::newRow("short") << "Bench 4" << "unlock it";
    }
    void aPhonesLineShowsTwoLinesCutBetweenCharacters() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        const DeviceInfo phone = blocked(name, message, std::nullopt);
        const QString whole = NeedsHumanBanner::line(phone);
        ShownBanner shown({phone}, 260);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.page, test::kPatienceMs));
        for (const int width : {260, 520, 900}) {
            shown.page.resize(width, 400);
            const QStringList faults = test::LayoutCheck::faults(&shown.page);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
            ClampedLabel *label = shown.line();
            const QString where = QString::number(width) + QStringLiteral(": ") + label->text();
            const QStringList lines = label->text().split(QLatin1Char('\n'));
            QVERIFY2(lines.size() <= 2, qPrintable(where));
            QCOMPARE(label->height(), int(lines.size()) * label->fontMetrics().lineSpacing());
            for (const QString &line : lines)
                QVERIFY2(QFontMetricsF(label->font()).horizontalAdvance(line) <= label->contentsRect().width() + 1,
                         qPrintable(where));
            QVERIFY2(test::OutsideText::cutBetweenCharacters(whole, label->text()), qPrintable(where));
            const bool all = QString(label->text()).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')) ==
                             QString(whole).remove(QLatin1Char(' '));
            QVERIFY2(all || lines.last().endsWith(QChar(0x2026)), qPrintable(where));
        }
        QCOMPARE(shown.banner->lines(), QStringList{whole});
    }

    // What a phone's line costs follows what its two lines show: text past
    // them is never laid out, so a line four times too long and one of
    // thousands of characters are the same work; and it is laid out once
    // for each width, however often its height is asked, and not again at a
    // poll that changes another phone. Qt itself lays out only the two
    // lines the label holds.
    void aPhonesLineIsLaidOutAsFarAsItShows_data() {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<bool>("inName");
        QTest::addColumn<int>("width");
        for (const int width : {300, 700}) {
            const QString at = QStringLiteral(" at ") + QString::number(width);
            QTest::newRow(qPrintable("technologists in the name" + at)) << coder << true << width;
            QTest::newRow(qPrintable("words in the message" + at))
                << QStringLiteral("unlock the phone ") << false << width;
            QTest::newRow(qPrintable("one long word in the message" + at)) << QStringLiteral("w") << false << width;
            QTest::newRow(qPrintable("Thai in the message" + at))
                << QStringLiteral("\u0E19\u0E49\u0E33\u0E15\u0E01") << false << width;
        }
    }
    void aPhonesLineIsLaidOutAsFarAsItShows() {
        QFETCH(QString, piece);
        QFETCH(bool, inName);
        QFETCH(int, width);
        const auto phone = [&](const QString &text) {
            return blocked(inName ? text : QStringLiteral("Bench 4"), inName ? QStringLiteral("unlock it") : text,
                           std::nullopt);
        };
        // Four lines' worth at the widest the label is asked about (its size
        // hint's 480 pixels among them), and as long as a farm can make it.
        const qreal pieceWidth = QFontMetricsF(Theme::sans(11)).horizontalAdvance(piece);
        const QString fourLines = piece.repeated(qsizetype(4 * std::max(width, 600) / pieceWidth) + 1);
        const QString longest = repeatedTo(piece, 20'000);
        const DeviceInfo other = blocked(QStringLiteral("Bench 5"), QStringLiteral("x"), std::nullopt);
        ShownBanner some({phone(fourLines)}, width);
        ShownBanner most({phone(longest), other}, width);
        QVERIFY(QTest::qWaitForWindowExposed(&some.page, test::kPatienceMs));
        QVERIFY(QTest::qWaitForWindowExposed(&most.page, test::kPatienceMs));
        test::LayoutCheck::layOutPending();
        ClampedLabel *label = most.line();
        QCOMPARE(label->text(), some.line()->text());
        QCOMPARE(label->charactersLaidOut(), some.line()->charactersLaidOut());
        QCOMPARE(label->layouts(), some.line()->layouts());

        const qsizetype laidOut = label->charactersLaidOut();
        const int layouts = label->layouts();
        for (int i = 0; i < 10; ++i) {
            (void)label->heightForWidth(label->width());
            (void)label->sizeHint();
        }
        DeviceInfo changed = other;
        changed.medicMessage = QStringLiteral("y");
        most.banner->setDevices({phone(longest), changed});
        test::LayoutCheck::layOutPending();
        QCOMPARE(most.line(1)->text(), QStringLiteral("Bench 5 \u2014 y"));
        QCOMPARE(label->layouts(), layouts);
        QCOMPARE(label->charactersLaidOut(), laidOut);
        // Another width is laid out once more, and no more than the first.
        most.page.resize(width + 40, 400);
        test::LayoutCheck::layOutPending();
        QCOMPARE(label->layouts(), layouts + 1);
        QVERIFY(label->charactersLaidOut() - laidOut <= laidOut);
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
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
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
        QTRY_VERIFY_WITH_TIMEOUT(!banner.isStarting(), test::kPatienceMs);
        QCOMPARE(banner.outcome(), std::optional<QString>(outcome));
        QCOMPARE(banner.footText(), outcome);
        QCOMPARE(int(sleeper.requested.size()), pauses);
        QVERIFY(banner.startButton()->isEnabled());
    }
};

QTEST_MAIN(BadgesTest)
#include "BadgesTest.moc"
