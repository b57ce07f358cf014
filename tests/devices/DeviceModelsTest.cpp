// The fleet page's facts without widgets: which phone lands in which list,
// what a card shows, the detail pane's texts and jobs, the enrolment sheet's
// words, and the enrolment scans against a scripted farm.
#include "devices/DeviceCardFacts.h"
#include "devices/DeviceDetailModel.h"
#include "devices/EnrollModel.h"
#include "devices/FleetModel.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/FakeProgram.h"
#include "support/OutsideText.h"
#include "support/Patience.h"
#include "support/ScriptedFixRunner.h"

#include "HostileValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

// Exercises the device models as a Qt Test class: where a slot has a `_data` twin, it runs once
// for each row that twin adds. Most checks call static functions on hand-built values and compare
// the text, colour or list that comes back. The detail pane's checks put phones straight into a
// FarmClient with setDevices and read them back through a DeviceDetailModel, with no server
// started. The scan and enrolment checks run a FakeHttpServer whose replies must be queued before
// the call that uses them, and hold some replies back to fix the order of events.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// The key doubles as the name, and every field not set here keeps its DeviceInfo default.
// Expectations further down lean on that, such as the dash for a udid nobody set.
DeviceInfo phone(const QString &key, const QString &model = QStringLiteral("iPhone 15"),
                 const QString &status = QStringLiteral("ready")) {
    DeviceInfo d;
    d.key = key;
    d.name = key;
    d.model = model;
    d.status = status;
    return d;
}

// One entry of the "connected" array that /devices/detect answers with. Only the udid and the
// enrolled flag vary, so a test can tell two phones, or two scans of one phone, apart by them.
QJsonObject detected(const QString &udid, bool enrolled = false) {
    return QJsonObject{{"udid", udid}, {"model", "iPhone 15"}, {"connection", "USB"}, {"enrolled", enrolled}};
}

} // namespace

// The class has no fields: each slot builds its own phones, client and server, so the slots can
// run alone or in any order.
class DeviceModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsSplitByModel() {
        // The iPad models differ in case and in where the word stands ("iPad13,4", "IPAD mini",
        // "my-ipad-7"), so only a search for the word anywhere, ignoring case, finds all three.
        QList<DeviceInfo> fleet{phone("a", "iPad13,4"), phone("b", "Pixel 8"), phone("c", "IPAD mini"),
                                phone("d", "my-ipad-7"), phone("e", "iPhone 15")};
        // Index 1 is phone "b". Its status stays "ready", so it can reach the blocked list only
        // through medicOutcome.
        fleet[1].medicOutcome = QStringLiteral("blocked");
        fleet[4].status = QStringLiteral("blocked"); // a status alone is no repair verdict
        // Reduces a list to its keys in the order given, so the comparisons below also check that
        // filtering keeps the fleet's order.
        const auto keys = [](const QList<DeviceInfo> &l) {
            QStringList k;
            for (const auto &d : l)
                k.append(d.key);
            return k;
        };
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas in the list would otherwise split it into several macro arguments.
        QCOMPARE(keys(FleetModel::ipads(fleet)), (QStringList{"a", "c", "d"}));
        QCOMPARE(keys(FleetModel::phones(fleet)), (QStringList{"b", "e"}));
        QCOMPARE(keys(FleetModel::blocked(fleet)), (QStringList{"b"}));
        // Two digits are a minimum and not a limit: 3 is padded to "03", while 120 keeps all its
        // digits.
        QCOMPARE(FleetModel::sectionCount(3), QStringLiteral("03"));
        QCOMPARE(FleetModel::sectionCount(120), QStringLiteral("120"));
        QCOMPARE(FleetModel::popOutAllLabel(3), QStringLiteral("Pop Out All Connected Phones (3)"));
    }

    // Each row pairs a status with a connected flag. Rows that expect an empty text expect no
    // chip, and `release` says whether the chip itself offers the release.
    void chips_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("connected"); // -1 absent
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("release");
        // The cable comes first: with connected at 0 the chip speaks of the cable and offers no
        // release, even though the status is still "quarantined".
        QTest::newRow("unplugged wins over quarantine") << "quarantined" << 0 << "unplugged — check cable" << false;
        QTest::newRow("quarantined") << "quarantined" << 1 << "quarantined" << true;
        QTest::newRow("busy, connected absent") << "busy" << -1 << "agent driving" << false;
        QTest::newRow("restarting") << "restarting" << -1 << "starting WDA…" << false;
        QTest::newRow("offline") << "offline" << -1 << "reconnecting…" << false;
        QTest::newRow("unauthorized") << "unauthorized" << -1 << "accept the USB-debugging prompt" << false;
        QTest::newRow("ready") << "ready" << 1 << "" << false;
        QTest::newRow("blocked") << "blocked" << -1 << "" << false;
        // A word outside the known set gives no chip and no error, so a status newly introduced by
        // the farm stays silent on the card.
        QTest::newRow("unknown word") << "Ready" << -1 << "" << false;
    }
    void chips() {
        QFETCH(QString, status);
        QFETCH(int, connected);
        QFETCH(QString, text);
        QFETCH(bool, release);
        DeviceInfo d = phone("k", "iPhone", status);
        // For -1 the field is left untouched, which keeps "the farm did not say" apart from "not
        // connected". Writing false instead would turn the busy and offline rows into unplugged
        // ones.
        if (connected >= 0)
            d.connected = connected == 1;
        const auto chip = DeviceCardFacts::stateChip(d);
        // A missing chip is read as an empty text, so one string column covers both the rows with
        // a chip and those without.
        QCOMPARE(chip ? chip->text : QString(), text);
        QCOMPARE(chip && chip->release, release);
        // Greyscale and the menu follow the status alone.
        const auto items = DeviceCardFacts::menuItems(d, false);
        // Looks for the item by its action word and not its text, so rewording the menu does not
        // break this check.
        const bool offersRelease = std::any_of(items.begin(), items.end(), [](auto &i) { return i.action == "release"; });
        // In the "unplugged wins over quarantine" row the chip has no release, yet the menu must
        // still have one, because the menu does not look at the connected flag.
        QCOMPARE(offersRelease, status == QLatin1String("quarantined"));
    }

    // A busy phone gets a glow, a shadow with no offset in the signal colour's company, while a
    // ready one gets a shadow dropped by 6. For a ready phone the second argument of edgeColor
    // decides between the faded field edge and the plain line.
    void edgeAndShadow() {
        DeviceInfo busy = phone("k", "iPhone", "busy");
        QCOMPARE(DeviceCardFacts::edgeColor(busy, true), Theme::faded(Theme::signal, 0.55));
        QCOMPARE(DeviceCardFacts::shadow(busy).radius, 14.0);
        QCOMPARE(DeviceCardFacts::shadow(busy).offset, QPointF(0, 0));
        DeviceInfo ready = phone("k");
        QCOMPARE(DeviceCardFacts::edgeColor(ready, true), Theme::faded(Theme::fieldEdge, 0.60));
        QCOMPARE(DeviceCardFacts::edgeColor(ready, false), Theme::line);
        QCOMPARE(DeviceCardFacts::shadow(ready).offset, QPointF(0, 6));
        QCOMPARE(DeviceCardFacts::indexText(7), QStringLiteral("07"));
        QCOMPARE(DeviceCardFacts::indexText(123), QStringLiteral("123"));
        QCOMPARE(DeviceCardFacts::defaultAspect(phone("k", "iPad Air")), 0.75);
        // The spoken label writes the platform as "Android" although the field holds "android",
        // and adds the session count in the plural.
        ready.sessionCount = 4;
        ready.platform = QStringLiteral("android");
        QCOMPARE(DeviceCardFacts::accessibleLabel(ready), QStringLiteral("k, iPhone 15, Android, ready, 4 sessions"));
    }

    // The empty strings are menu entries too, so the list checks where the groups are divided as
    // well as which items they hold. Without the inspect flag the sheet's item is left out and
    // nothing takes its place.
    void menu_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("inspect");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("iPhone with sheet")
            << "" << true
            << QStringList{"Open Full Screen", "Inspect Details Sheet…", "", "Quarantine", "", "Reboot", "Restart WDA"};
        QTest::newRow("Android, no sheet")
            << "android" << false << QStringList{"Open Full Screen", "", "Quarantine", "", "Reboot"};
        // The platform is compared exactly: only "android" in lower case drops "Restart WDA". With
        // a capital the phone is treated like any other and keeps it.
        QTest::newRow("Android with a capital") << "Android" << false
                                                << QStringList{"Open Full Screen", "", "Quarantine", "", "Reboot", "Restart WDA"};
    }
    void menu() {
        QFETCH(QString, platform);
        QFETCH(bool, inspect);
        QFETCH(QStringList, texts);
        DeviceInfo d = phone("k");
        // An empty platform in the row leaves the field at its default, so the iPhone row tests a
        // phone whose platform was never set.
        if (!platform.isEmpty())
            d.platform = platform;
        QStringList got;
        for (const auto &i : DeviceCardFacts::menuItems(d, inspect))
            got.append(i.text);
        QCOMPARE(got, texts);
    }

    // A name from the farm sits in the sheet's and the enrolment's sentences
    // on one line, cut, and fenced off: an override in it reorders none of
    // the words after it, a line break in it opens no second line.
    void sentencesFenceTheName_data() {
        using Kind = HostileValues::Kind;
        QTest::addColumn<QString>("name");
        QTest::newRow("override never closed") << HostileValues::text(Kind::override, QStringLiteral("Bench 1"));
        QTest::newRow("right to left") << HostileValues::text(Kind::rightToLeft, QStringLiteral("Bench 1"));
        QTest::newRow("separators") << HostileValues::text(Kind::separators, QStringLiteral("Bench 1"));
        QTest::newRow("10,000 line breaks") << HostileValues::text(Kind::lineBreaks, QStringLiteral("Bench 1"));
        QTest::newRow("64 KiB") << HostileValues::text(Kind::long64k, QStringLiteral("Bench 1"));
        QTest::newRow("one huge character") << HostileValues::text(Kind::hugeMarks, {});
    }
    void sentencesFenceTheName() {
        QFETCH(QString, name);
        // No server listens for this client. The phones come from setDevices, and the model finds
        // its own among them by the key "k1".
        FarmClient farm(QUrl("http://127.0.0.1:9/"));
        DeviceInfo d = phone("k1");
        d.name = name;
        // The ports line prints the udid, so the udid gets the same hostile text as the name.
        d.udid = name;
        farm.setDevices({d});
        DeviceDetailModel model(farm, "k1");
        // portsLine is empty when the key is not in the fleet, so it may be dereferenced only
        // after setDevices has put the phone there.
        QStringList sentences{*model.portsLine()};
        // Each ask replaces the confirmation before it, so title and message are collected inside
        // the loop, before the next action overwrites them.
        for (const char *action : {"delete", "reboot", "restart-wda"}) {
            model.ask(QLatin1String(action));
            sentences << model.confirming()->title << model.confirming()->message;
        }
        // Its model, version, connection and name all from outside.
        const DetectedDevice detectedPhone{name, name, name, name, false, name, std::nullopt, std::nullopt};
        EnrollResult result;
        result.device.name = name;
        // The note and the version text are optional and are dereferenced unchecked. Both exist
        // here because the connection is not "USB" and a version is given.
        sentences << EnrollModel::buttonLabel(name) << EnrollModel::formHeading(detectedPhone)
                  << EnrollModel::note(detectedPhone)->text << EnrollModel::resultHeadline(result)
                  << EnrollModel::enrolledText(detectedPhone) << *EnrollModel::versionText(detectedPhone)
                  << EnrollModel::adbStateHint(name);
        // as_const keeps the range loop from detaching the shared Qt list, which would copy it for
        // nothing.
        for (const QString &sentence : std::as_const(sentences)) {
            QVERIFY2(OutsideText::fenced(sentence), qPrintable(sentence.left(200)));
            QVERIFY2(OutsideText::oneLine(sentence), qPrintable(sentence.left(200)));
            // The size counts UTF-16 units and not visible characters. A cut that counted
            // characters alone would let the single huge one through at full length.
            QVERIFY2(sentence.size() < 300, qPrintable(QString::number(sentence.size())));
        }
    }

    // Follows one phone through the pane while the farm's list changes under it. The same model is
    // kept throughout, so each check also shows that it reads the farm afresh.
    void detailTextsAndJobs() {
        FarmClient farm(QUrl("http://127.0.0.1:9/"));
        DeviceInfo d = phone("k1");
        d.name = QStringLiteral("Bench 1");
        d.wdaPort = 8100;
        d.mjpegPort = 9100;
        farm.setDevices({d});
        DeviceDetailModel model(farm, "k1");
        QCOMPARE(*model.portsLine(), QStringLiteral("udid —  ·  wda 8100  ·  mjpeg 9100"));
        // Ports the farm gave as numbers no port has were read as absent:
        // none, on the card as in the sheet, rather than a port 0.
        d.wdaPort = 0;
        d.mjpegPort = 0;
        // The braces copy `d` into a new list, so a changed port reaches the farm only through
        // another setDevices call.
        farm.setDevices({d});
        QCOMPARE(*model.portsLine(), QStringLiteral("udid —  ·  wda —  ·  mjpeg —"));
        QCOMPARE(DeviceCardFacts::stats(d).last().value, QStringLiteral("—"));
        d.wdaPort = 8100;
        d.mjpegPort = 9100;
        farm.setDevices({d});
        // For a removal the name stands in the title. For a reboot the title is fixed and the name
        // moves to the message.
        model.ask("delete");
        QCOMPARE(model.confirming()->title, QStringLiteral("Remove Bench 1?"));
        model.ask("reboot");
        QCOMPARE(model.confirming()->title, QStringLiteral("Reboot device?"));
        QCOMPARE(model.confirming()->message, QStringLiteral("Interrupts any running session on Bench 1."));

        QList<JobInfo> jobs;
        for (int i = 1; i <= 15; ++i) {
            JobInfo j;
            // 7 and 16 share no factor, so i from 1 to 15 gives each id from 1 to 15 exactly once,
            // out of order. Sorting is therefore really tested, with no duplicates.
            j.id = i * 7 % 16; // shuffled ids 7, 14, 5, ...
            j.deviceKey = QStringLiteral("k1");
            jobs.append(j);
        }
        // These two jobs have the highest ids, one for another phone and one with no device key.
        // They would head the list if the filter by key let them through.
        JobInfo other;
        other.id = 99;
        other.deviceKey = QStringLiteral("k2");
        JobInfo none;
        none.id = 98;
        jobs << other << none;
        QList<qint64> ids;
        for (const auto &j : DeviceDetailModel::recentJobs(jobs, "k1"))
            ids.append(j.id);
        // Of the 15 matching jobs the 12 with the highest ids remain, newest first, so 3, 2 and 1
        // fall off the end.
        QCOMPARE(ids, (QList<qint64>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}));

        JobInfo thrice;
        thrice.id = 3;
        thrice.suite = QStringLiteral("smoke");
        thrice.status = QStringLiteral("failed");
        thrice.attempts = 3;
        QCOMPARE(DeviceDetailModel::jobAccessibleLabel(thrice), QStringLiteral("Job 3, smoke, failed, 3 attempts"));
        QCOMPARE(*DeviceDetailModel::attemptsMark(thrice), QStringLiteral("×3"));
        // A single attempt is the normal case and gets no mark, so the result is empty and not
        // "×1".
        thrice.attempts = 1;
        QVERIFY(!DeviceDetailModel::attemptsMark(thrice));

        // The phone leaves the fleet: the key stands in and nothing can be done.
        farm.setDevices({});
        QCOMPARE(model.displayName(), QStringLiteral("k1"));
        QVERIFY(!model.portsLine());
        QVERIFY(!model.actionsEnabled());
        // Tab names are matched exactly, case included. A name that does not match gives an empty
        // result and not some default tab.
        QCOMPARE(DeviceDetailTabs::fromRaw("Roam GPS"), DeviceDetailTab::roamGps);
        QVERIFY(!DeviceDetailTabs::fromRaw("roam gps"));
    }

    // The limit is 32 characters as a reader counts them. A longer name is cut to 31 and an
    // ellipsis, which again makes 32.
    void enrolLabel_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        const QString n32(32, QLatin1Char('a'));
        const QString n33 = n32 + QLatin1Char('b');
        QTest::newRow("empty") << "" << "Enroll device";
        // Only a truly empty name falls back to "device". Two spaces are kept, so the label ends
        // in three: its own and the two typed.
        QTest::newRow("spaces as typed") << "  " << "Enroll   ";
        QTest::newRow("32") << n32 << "Enroll " + n32;
        QTest::newRow("33") << n33 << "Enroll " + QString(31, QLatin1Char('a')) + "…";
        // 30 letters, then a family emoji of several code points: the 31st
        // character is kept whole.
        const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
        // 30 letters, the emoji, "y" and "z" make 33 characters, one too many. The cut keeps 31,
        // the last of them being the emoji with all its code points.
        QTest::newRow("emoji at the cut") << QString(30, QLatin1Char('x')) + family + "yz"
                                          << "Enroll " + QString(30, QLatin1Char('x')) + family + "…";
        // 31 letters and one emoji are exactly 32 characters, so nothing is cut, though the string
        // holds more than 32 UTF-16 units.
        QTest::newRow("32 with emoji") << QString(31, QLatin1Char('x')) + family
                                       << "Enroll " + QString(31, QLatin1Char('x')) + family;
        // A Myanmar letter and its two vowel signs are one character.
        QTest::newRow("32 Myanmar syllables") << QStringLiteral("\u1000\u102D\u102F").repeated(32)
                                              << "Enroll " + QStringLiteral("\u1000\u102D\u102F").repeated(32);
    }
    void enrolLabel() {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(EnrollModel::buttonLabel(name), label);
    }

    void enrolWords() {
        QCOMPARE(EnrollModel::adbStateHint("unauthorized"), QStringLiteral("accept the USB-debugging prompt on the phone"));
        QCOMPARE(EnrollModel::adbStateHint("offline"), QStringLiteral("adb reports it offline — check the cable, then Rescan"));
        // A state without wording of its own is quoted in a general sentence, so the user still
        // sees what adb said.
        QCOMPARE(EnrollModel::adbStateHint("recovery"),
                 QStringLiteral("adb state recovery — not enrollable until it says device"));
        DetectedDevice a;
        a.platform = QStringLiteral("android");
        a.connection = QStringLiteral("Wi-Fi");
        QCOMPARE(EnrollModel::rowTitle(a), QStringLiteral("Android device"));
        // With little known about the phone, the row title falls back to the platform, but the
        // heading does not: it ends after its space.
        QCOMPARE(EnrollModel::formHeading(a), QStringLiteral("ENROLL "));
        QVERIFY(!EnrollModel::stateHint(a)); // no state: no hint
        a.state = QStringLiteral("device");
        QVERIFY(!EnrollModel::stateHint(a));
        // This phone is on Wi-Fi, yet the note is the one about Android and not the one about
        // cables, so the platform is considered first.
        QVERIFY(EnrollModel::note(a)->text.startsWith("No WDA step for android"));
        DetectedDevice i;
        i.model = QStringLiteral("iPhone 15");
        i.version = QStringLiteral("18.1");
        i.connection = QStringLiteral("usb");
        QCOMPARE(*EnrollModel::versionText(i), QStringLiteral("iOS 18.1"));
        // The connection is compared with "USB" exactly, so "usb" in lower case still earns the
        // cable advice, and the warning colour with it.
        QCOMPARE(EnrollModel::note(i)->text,
                 QStringLiteral("This phone is on usb, not USB — a wired cable is more reliable for a farm device."));
        QCOMPARE(EnrollModel::connectionColor("usb"), Theme::restarting);
        i.connection = QStringLiteral("USB");
        QVERIFY(!EnrollModel::note(i));
    }

    // A finished enrolment looks ready only once the phone's WebDriverAgent
    // is: one that is not ready yet, or that the farm did not speak of,
    // keeps the warning look.
    void enrolResultLook_data() {
        // The column's type has to be known to Qt's meta-type system, hence the declaration at the
        // top, and QFETCH must name the same type or the test aborts.
        QTest::addColumn<std::optional<bool>>("wdaReady");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("ready") << std::optional<bool>(true) << "farm-07 · online" << Theme::ready
                               << "checkmark.circle.fill";
        QTest::newRow("not ready yet") << std::optional<bool>(false) << "farm-07 · enrolled" << Theme::restarting
                                       << "exclamationmark.triangle.fill";
        QTest::newRow("not said") << std::optional<bool>() << "farm-07 · enrolled" << Theme::restarting
                                  << "exclamationmark.triangle.fill";
    }
    void enrolResultLook() {
        QFETCH(std::optional<bool>, wdaReady);
        QFETCH(QString, headline);
        QFETCH(QColor, colour);
        QFETCH(QString, symbol);
        EnrollResult r;
        r.device.name = QStringLiteral("farm-07");
        r.wdaReady = wdaReady;
        QCOMPARE(EnrollModel::resultHeadline(r), headline);
        QCOMPARE(EnrollModel::resultColor(r), colour);
        QCOMPARE(EnrollModel::resultSymbol(r), symbol);
    }

    // The detection repair asks the farm's doctor through python3 and turns its
    // report into lines; a doctor that cannot be asked changes nothing.
    void repairLines_data() {
        QTest::addColumn<QByteArray>("doctor"); // what the fake python3 prints; empty: no python3 at all
        QTest::addColumn<QStringList>("lines");
        // ffmpeg is reported as failing, yet the tools count as working: go-ios and adb are fine,
        // and ffmpeg does not affect this answer.
        QTest::newRow("tools fine")
            << QByteArray(R"({"items":[{"name":"go-ios","ok":true},{"name":"adb","ok":true},{"name":"ffmpeg","ok":false}]})")
            << QStringList{"This Mac's phone tools are working — the cable or the phone itself is the next thing to check."};
        // Valid JSON without an items list is treated like no answer at all, with the same line as
        // when python3 is missing.
        QTest::newRow("doctor says nothing") << QByteArray("{}")
                                             << QStringList{"Tovrel couldn't check this Mac's phone tools, so nothing "
                                                            "was changed."};
        QTest::newRow("no python3") << QByteArray()
                                    << QStringList{"Tovrel couldn't check this Mac's phone tools, so nothing was changed."};
    }
    void repairLines() {
        QFETCH(QByteArray, doctor);
        QFETCH(QStringList, lines);
        QTemporaryDir box;
        const QString farmctl = box.filePath("farm/farmctl.py");
        QVERIFY(writeScript(farmctl, ""));
        const QString log = box.filePath("python.log");
        // The version probe is answered before the arguments are recorded, so it leaves no trace
        // in the log and the first recorded run is the doctor's. With an empty column no script is
        // written, and the lookup for python3 finds nothing.
        if (!doctor.isEmpty())
            QVERIFY(writeScript(box.filePath("bin/python3"), "if [ \"$1\" = -V ]; then echo 'Python 3.12.4'; exit 0; fi\n" +
                                                                recordArguments(log) + "\n" + printExactly(QString::fromUtf8(doctor))));
        // The environment starts empty and PATH names only the temporary folder, so a python3
        // installed on the machine cannot answer in place of the fake one.
        QProcessEnvironment env;
        env.insert("PATH", box.filePath("bin"));
        ScriptedFixRunner nothingRuns;
        QCOMPARE(EnrollModel::repairLines(farmctl, env, box.filePath("home"), nothingRuns.runner()), lines);
        // In all three rows no repair may be started, neither when the tools work nor when the
        // doctor could not be asked.
        QVERIFY(nothingRuns.argvs().isEmpty());
        // value(0) gives an empty list if nothing was recorded, so the test fails on the
        // comparison and does not crash. mid(1) drops the first recorded entry, leaving the script
        // and its arguments.
        if (!doctor.isEmpty())
            QCOMPARE(recordedRuns(log).value(0).mid(1), (QStringList{farmctl, "doctor", "--prereqs", "--json"}));
    }

    // An older scan that ends after a newer one must not bring back its list
    // (a just-enrolled phone shown as "Enroll…" again) nor end "scanning".
    void olderScanDoesNotWin() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        const QJsonObject old{{"connected", QJsonArray{detected("u1", false)}}};
        const QJsonObject fresh{{"connected", QJsonArray{detected("u1", true)}}};
        server.enqueue("/devices/detect", FakeHttpReply::held(FakeHttpReply::json(200, old)));
        FarmClient farm(server.baseUrl());
        EnrollModel model(farm, {});
        auto first = model.scan();
        // The first request must have reached the server and taken the old reply before the second
        // is queued. Otherwise it would be unclear which scan got which answer.
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, kPatienceMs);
        server.enqueue("/devices/detect", FakeHttpReply::held(FakeHttpReply::json(200, fresh)));
        auto second = model.scan();
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 2, kPatienceMs);
        // Both answers arrive; the order does not matter, only the newest applies.
        server.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isScanning(), kPatienceMs);
        // Keeps the event loop running a little longer, so an older answer that arrives after
        // scanning has ended still gets its chance to overwrite the list.
        QTest::qWait(50);
        QCOMPARE(model.detected().size(), 1);
        // Both replies name u1 and differ only in this flag, so true can come only from the second
        // scan.
        QVERIFY(model.detected().first().enrolled);
    }

    // Another phone picked while the farm enrols the first: the answer closes
    // the first phone's form, not the one open now, and leaves what was typed
    // into it.
    void enrolmentAnsweredAfterAnotherPickKeepsThatForm() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // A default reply, unlike a queued one, answers any number of scans, so the test does not
        // depend on how often the model asks.
        server.setDefault("/devices/detect",
                          FakeHttpReply::json(200, QJsonObject{{"connected", QJsonArray{detected("u1"), detected("u2")}}}));
        const QJsonObject enrolled{{"key", "farm-07"},       {"name", "farm-07"},      {"index", 7},
                                   {"model", "iPhone 15"},   {"udid", "u1"},           {"status", "ready"},
                                   {"consecutive_failures", 0}, {"session_count", 0},   {"appium_port", 0},
                                   {"wda_port", 0},          {"mjpeg_port", 0}};
        server.enqueue("/devices/enroll", FakeHttpReply::held(FakeHttpReply::json(
                                              200, QJsonObject{{"device", enrolled}, {"message", "enrolled"}})));
        FarmClient farm(server.baseUrl());
        EnrollModel model(farm, {});
        // The scan must finish first, because detected() is indexed directly below and would be
        // out of range while still empty.
        await(model.scan());
        model.select(model.detected().at(0));
        auto enrolling = model.enroll();
        // The other phone is picked only once the request for u1 is at the server, so the
        // enrolment is surely under way when the selection changes.
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, kPatienceMs);
        model.select(model.detected().at(1));
        model.setName(QStringLiteral("bench two"));
        server.releaseHeld();
        await(std::move(enrolling));
        // The result belongs to u1 while the open form belongs to u2: the answer is recorded
        // without touching the selection or the typed name.
        QVERIFY(model.result());
        QCOMPARE(model.result()->device.udid, QStringLiteral("u1"));
        QVERIFY(model.selected());
        QCOMPARE(model.selected()->udid, QStringLiteral("u2"));
        QCOMPARE(model.name(), QStringLiteral("bench two"));
    }

    // A failed enrolment keeps the form and what was typed; the reason is the
    // farm client's.
    void failedEnrolKeepsFields() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault("/devices/detect", FakeHttpReply::json(200, QJsonObject{{"connected", QJsonArray{detected("u1")}}}));
        server.setDefault("/devices/enroll", FakeHttpReply::json(500, QJsonObject{{"error", "boom"}}));
        FarmClient farm(server.baseUrl());
        EnrollModel model(farm, {});
        await(model.scan());
        model.select(model.detected().first());
        // The spaces around the name are deliberate: they must survive both in the field and in
        // the request body.
        model.setName(QStringLiteral(" bench "));
        model.setModel(QString());
        await(model.enroll());
        QVERIFY(!model.result());
        QVERIFY(model.selected());
        QCOMPARE(model.name(), QStringLiteral(" bench "));
        QVERIFY(farm.lastError()->startsWith("enroll u1: "));
        const auto sent = server.requestsFor("/devices/enroll");
        // A 500 is final here: exactly one request goes out and the enrolment is not tried again.
        QCOMPARE(sent.size(), 1);
        // The emptied model is left out of the body and not sent as an empty string. Comparing
        // parsed objects keeps the order of the keys from mattering.
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), (QJsonObject{{"udid", "u1"}, {"name", " bench "}}));
    }
};

// Supplies main() and runs the slots. The moc output has to be included after it because the
// Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_MAIN(DeviceModelsTest)
#include "DeviceModelsTest.moc"
