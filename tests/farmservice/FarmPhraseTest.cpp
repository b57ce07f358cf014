/*
 * Pins down the words and tones shown for what the farm's tools report. FarmPhrase turns a version
 * read, an install failure or a unit's state and detail into a phrase; FarmUnitRow turns a whole
 * JSON status answer into sorted rows, and FarmServiceStatus gives the parsed answer itself. The
 * inputs are literals, with no files or processes involved, so a failing row points straight at
 * the mapping. Many rows exist to fix which rule wins when two apply, or what happens to input
 * that is almost right.
 */
#include "farmservice/FarmPhrase.h"
#include "farmservice/FarmServiceStatus.h"
#include "farmservice/FarmUnitRow.h"

#include <QTest>

using namespace tovrel;
using Kind = FarmPhrase::Kind;
using ReadResult = FarmVersion::ReadResult;
using Tone = FarmUnitRow::Tone;

// QFETCH and addColumn carry values through QVariant, which needs these types declared. The macro
// has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(tovrel::FarmPhrase)
Q_DECLARE_METATYPE(std::optional<tovrel::FarmVersion::ReadResult>)

namespace tovrel {
// QCOMPARE finds this overload through the argument's namespace, so it has to live in tovrel. It
// prints kind and text when a comparison fails; the returned buffer is freed by QtTest. Giving
// both values to one arg() call keeps a % sequence in the text from being replaced.
char *toString(const FarmPhrase &p) {
    return QTest::toString(QStringLiteral("FarmPhrase(%1: %2)").arg(QString::number(int(p.kind)), p.text()));
}
} // namespace tovrel

// Each test comes as a _data slot with the table and a slot with the check, except rows(), which
// follows one larger answer through several comparisons.
class FarmPhraseTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data() {
        QTest::addColumn<FarmPhrase>("phrase");
        QTest::addColumn<QString>("text");
        QTest::newRow("exit status") << FarmPhrase::exitStatus(-3) << "exit status -3";
        QTest::newRow("version") << FarmPhrase::versionNumbers(1, 4, 12) << "1.4.12";
        QTest::newRow("running") << FarmPhrase::of(Kind::running) << "loaded, running";
        QTest::newRow("loadedNoPlist") << FarmPhrase::of(Kind::loadedNoPlist)
                                       << "loaded, but its plist is gone — it will not come back after a reboot";
        QTest::newRow("reading") << FarmPhrase::of(Kind::reading) << "reading\u2026";
        QTest::newRow("upgradeTooOld") << FarmPhrase::of(Kind::upgradeTooOld)
                                       << "The installed farm is too old to update itself from here, so nothing was changed.";
        QTest::newRow("uninstallNotRun") << FarmPhrase::of(Kind::uninstallNotRun)
                                         << "farmctl could not be run — nothing was uninstalled.";
        QTest::newRow("installRefusedRunning")
            << FarmPhrase::of(Kind::installRefusedRunning)
            << "A phone service is already running on this Mac. Unlock every phone first, then stop that service and "
               "press Install again.";
        QTest::newRow("installFailedMovedAside")
            << FarmPhrase::of(Kind::installFailedMovedAside)
            << "The install did not finish. Your previous farm directory was moved aside, inside the app's support "
               "folder, and left there.";
        QTest::newRow("installFailed") << FarmPhrase::of(Kind::installFailed)
                                       << "The install did not finish; the system log has the reason. Check stage 2's "
                                          "prerequisites, then press Install again.";
    }
    void texts() {
        QFETCH(FarmPhrase, phrase);
        QFETCH(QString, text);
        QCOMPARE(phrase.text(), text);
    }

    void version_data() {
        QTest::addColumn<std::optional<ReadResult>>("result");
        QTest::addColumn<FarmPhrase>("phrase");
        const FarmPhrase unavailable = FarmPhrase::of(Kind::unavailable);
        // An empty optional means that the read has not finished, which is told apart from a read
        // that finished and failed.
        QTest::newRow("still reading") << std::optional<ReadResult>() << FarmPhrase::of(Kind::reading);
        QTest::newRow("read failed") << std::optional(ReadResult::error("x")) << FarmPhrase::of(Kind::readFailed);
        QTest::newRow("unknown") << std::optional(ReadResult::unknown("x")) << unavailable;
        QTest::newRow("command absent") << std::optional(ReadResult::commandAbsent()) << unavailable;
        QTest::newRow("1.4.2") << std::optional(ReadResult::value("1.4.2")) << FarmPhrase::versionNumbers(1, 4, 2);
        // The pieces are compared as numbers, so "01" becomes 1 and the zero is gone from the
        // text.
        QTest::newRow("leading zero") << std::optional(ReadResult::value("01.4.2")) << FarmPhrase::versionNumbers(1, 4, 2);
        QTest::newRow("two numbers") << std::optional(ReadResult::value("1.4")) << unavailable;
        QTest::newRow("four numbers") << std::optional(ReadResult::value("1.4.2.0")) << unavailable;
        QTest::newRow("empty piece") << std::optional(ReadResult::value("1..2")) << unavailable;
        QTest::newRow("trailing space") << std::optional(ReadResult::value("1.4.2 ")) << unavailable;
        // Common number parsers accept a leading plus, so this row holds the rule that a piece
        // consists of digits alone.
        QTest::newRow("plus sign") << std::optional(ReadResult::value("+1.4.2")) << unavailable;
        // U+0661 is the Arabic-Indic digit one: a digit to Unicode, but not one of the ASCII
        // digits accepted here.
        QTest::newRow("other digits") << std::optional(ReadResult::value("\u0661.4.2")) << unavailable;
        // One more than the largest signed 64-bit number. The row after it uses that largest
        // number and is accepted, so the limit itself is covered from both sides.
        QTest::newRow("beyond 64 bits") << std::optional(ReadResult::value("1.4.9223372036854775808")) << unavailable;
        QTest::newRow("64-bit maximum") << std::optional(ReadResult::value("9223372036854775807.0.1"))
                                        << FarmPhrase::versionNumbers(9223372036854775807LL, 0, 1);
    }
    void version() {
        QFETCH(std::optional<ReadResult>, result);
        QFETCH(FarmPhrase, phrase);
        QCOMPARE(FarmPhrase::version(result), phrase);
    }

    void install_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<FarmPhrase>("phrase");
        QTest::newRow("moved aside") << "x\n\nYour previous farm directory was moved to /r/farm.superseded-A and was left there."
                                     << FarmPhrase::of(Kind::installFailedMovedAside);
        // Both sentences are present. The move-aside is reported because the user has to learn
        // that their old folder now lies elsewhere.
        QTest::newRow("both: moved aside wins") << "farmd is already running\n\nYour previous farm directory was moved to /r"
                                                << FarmPhrase::of(Kind::installFailedMovedAside);
        // The words are looked for anywhere in the message, so text before and after them does no
        // harm.
        QTest::newRow("running") << "refusing: farmd is already running (pid 4)" << FarmPhrase::of(Kind::installRefusedRunning);
        QTest::newRow("case matters") << "Is Already Running" << FarmPhrase::of(Kind::installFailed);
        // This is the daemon's own message for a silent failure; it matches neither sentence and
        // gets the general phrase.
        QTest::newRow("anything else") << "The farm installer exited 3 without saying why." << FarmPhrase::of(Kind::installFailed);
    }
    void install() {
        QFETCH(QString, failure);
        QFETCH(FarmPhrase, phrase);
        QCOMPARE(FarmPhrase::install(failure), phrase);
    }

    void unit_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << "absent" << "" << "not installed";
        // The exit status is ignored for a unit that is not loaded.
        QTest::newRow("installed") << "installed" << "last exit status 3" << "plist present but not loaded";
        // A running unit's last exit status belongs to an earlier run, so it is left out of the
        // text.
        QTest::newRow("running, exit status ignored") << "loaded" << "state = running, pid 812, last exit status 1"
                                                      << "loaded, running";
        QTest::newRow("not running, exit 0") << "loaded" << "last exit status 0" << "loaded, not running, exit status 0";
        // The number is picked out of the surrounding words, minus sign included.
        QTest::newRow("negative exit status") << "loaded" << "spawn failed; last exit status -9 (killed)"
                                              << "loaded, not running, exit status -9";
        // A pid would normally mean running, but the missing plist is checked first because the
        // unit will be gone after a reboot.
        QTest::newRow("plist gone wins over pid") << "loaded" << "NO plist on disk, pid 3" << "loaded, but its plist is gone — it will not come back after a reboot";
        QTest::newRow("failing without status") << "failing" << "crashed" << "loaded, not running";
        QTest::newRow("failing with status") << "failing" << "last exit status 78" << "loaded, not running, exit status 78";
        QTest::newRow("first status counts") << "failing" << "last exit status 2; last exit status 5"
                                             << "loaded, not running, exit status 2";
        // A number that does not fit is treated as if no status had been given, instead of being
        // cut down to a wrong one.
        QTest::newRow("status beyond 64 bits") << "failing" << "last exit status 99999999999999999999" << "loaded, not running";
        // State names are case-sensitive: "Loaded" is unknown, and the pid in the detail does not
        // rescue it.
        QTest::newRow("unknown state") << "Loaded" << ", pid 4" << "status unavailable";
    }
    void unit() {
        QFETCH(QString, state);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        FarmUnitRow row;
        row.status = FarmPhrase::unit(state, detail);
        QCOMPARE(row.statusText(), text);
    }

    void rows() {
        const QByteArray answer = R"({
            "agents_dir": "/home/u/.config/systemd/user",
            "services": {
                "io.quorvane.kestrelgrove.publishd": {"state": "absent"},
                "io.quorvane.kestrelgrove.farmd": {"state": "loaded", "detail": "NO plist on disk, pid 7"},
                "io.quorvane.kestrelgrove.farmdx": {"state": "installed", "detail": 4},
                "io.quorvane.kestrelgrove.cloudflared": {"state": "failing"},
                "io.quorvane.kestrelgrove.automedic": {"state": ""},
                "io.quorvane.kestrelgrove.machinelink": {"detail": "no state"},
                "io.quorvane.kestrelgrove.zzz": "loaded",
                "com.other.thing": {"state": "mystery"},
                "io.quorvane.kestrelgrove.\ud83d\ude00": {"state": "absent"},
                "io.quorvane.kestrelgrove.\uffff": {"state": "absent"}
            }
        })";
        const std::optional<QList<FarmUnitRow>> rows = FarmUnitRow::rows(answer);
        QVERIFY(rows);
        QStringList names, texts;
        QList<int> ids;
        QList<Tone> tones;
        for (const FarmUnitRow &row : *rows) {
            ids.append(row.id);
            names.append(row.displayName);
            texts.append(row.statusText());
            tones.append(row.tone);
        }
        // Code-point order puts U+FFFF before U+1F600, which UTF-16 order would not.
        QCOMPARE(names, QStringList({"Other farm service", "Remote access tunnel", "Phone service", "Other farm service",
                                     "Publisher", "Other farm service", "Other farm service"}));
        // The id is the row's position after sorting, counted without the dropped entries.
        QCOMPARE(ids, QList<int>({0, 1, 2, 3, 4, 5, 6}));
        QCOMPARE(texts, QStringList({"status unavailable", "loaded, not running",
                                     "loaded, but its plist is gone — it will not come back after a reboot",
                                     "plist present but not loaded", "not installed", "not installed", "not installed"}));
        // Tone and text are separate: farmd is ready because it has a pid, although its text warns
        // about the missing plist.
        QCOMPARE(tones, QList<Tone>({Tone::neutral, Tone::warning, Tone::ready, Tone::warning, Tone::neutral,
                                     Tone::neutral, Tone::neutral}));
        const std::optional<FarmServiceStatus> status = FarmServiceStatus::parse(answer);
        QCOMPARE(status->agentsDir, QStringLiteral("/home/u/.config/systemd/user"));
        QCOMPARE(status->units.at(5).label, QStringLiteral("io.quorvane.kestrelgrove.\uffff"));
        // farmdx gave the number 4 as its detail. A detail that is not a string becomes empty, and
        // the unit is kept.
        QCOMPARE(status->units.at(3).detail, QString());
    }

    void rowsOfBadAnswers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("rows"); // -1: no rows at all
        QTest::newRow("not JSON") << QByteArray("Traceback (most recent call last):") << -1;
        // Valid JSON followed by other output is rejected as a whole, not read up to the point
        // where it ends.
        QTest::newRow("JSON then more output") << QByteArray(R"({"services": {}} warning: x)") << -1;
        QTest::newRow("no services") << QByteArray(R"({"agents_dir": "/x"})") << -1;
        QTest::newRow("services not an object") << QByteArray(R"({"services": []})") << -1;
        QTest::newRow("a list") << QByteArray("[]") << -1;
        // A farm without services is a valid answer with no rows, which differs from having no
        // answer; the -1 in the other rows keeps the two apart.
        QTest::newRow("empty services") << QByteArray(R"({"services": {}})") << 0;
    }
    void rowsOfBadAnswers() {
        QFETCH(QByteArray, answer);
        QFETCH(int, rows);
        const std::optional<QList<FarmUnitRow>> parsed = FarmUnitRow::rows(answer);
        QCOMPARE(parsed ? int(parsed->size()) : -1, rows);
    }
};

// Brings its own main(), so this test builds as a program separate from the daemon's.
QTEST_GUILESS_MAIN(FarmPhraseTest)
#include "FarmPhraseTest.moc"
