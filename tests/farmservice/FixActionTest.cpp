// The doctor's answer and how a failed check becomes a repair: the known
// lines, the refusing word splitter, line recognition and item mapping.
#include "farmservice/FarmDoctorReport.h"
#include "farmservice/FixAction.h"

#include <QTest>

using namespace tovrel;
using Item = FarmDoctorReport::Item;

// The data tables below store their cells through Qt's meta-type system, which has to know a type
// before addColumn and QFETCH can use it. An optional is a type of its own and needs its own line.
// The macro belongs outside any namespace, hence the fully qualified names.
Q_DECLARE_METATYPE(tovrel::FarmDoctorReport::Item)
Q_DECLARE_METATYPE(std::optional<tovrel::FixAction>)
Q_DECLARE_METATYPE(std::optional<tovrel::FarmDoctorReport>)
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace tovrel {
// QCOMPARE finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// FixAction. The caller owns the returned buffer: QTest frees it with delete[] after printing a
// failed comparison.
char *toString(const FixAction &a) {
    // The four values go in through a single arg call, which replaces all the markers in one pass.
    // With chained calls, a text that itself contains "%1" would be changed by a later
    // replacement.
    return QTest::toString(QStringLiteral("FixAction(kind %1, formula %2, dir %3, text \"%4\")")
                               .arg(QString::number(int(a.kind)), rawValue(a.formula), QString::number(int(a.dir)), a.text));
}
} // namespace tovrel

namespace {

// The expected PATH lines in known() and parse_data() spell this folder out, so a change here has
// to be made there too.
const QString home = QStringLiteral("/Users/ann");
// Positional initialisation: installer URL, installer digest, npm package. The URL and the package
// show up in the expected lines of known(); the digest appears in none of them, so a short
// placeholder is enough.
const RepairSettings settings{QStringLiteral("https://astral.example/uv/install.sh"), QStringLiteral("ab"),
                              QStringLiteral("go-ios")};

// The << operator of a data row takes its type from the argument, and QTest demands that it be
// exactly the column's type. A bare FixAction would therefore not fit a column of optionals.
std::optional<FixAction> some(FixAction a) { return a; }

} // namespace

// Each slot ending in _data fills a table, and the slot of the same name without the ending runs
// once for each row of it.
class FixActionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An answer counts only as a whole: one JSON object with an "items" array and no "error" key.
    // Inside the array the reading is lenient, and single elements may drop out without spoiling
    // the rest.
    void doctorParse_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<std::optional<FarmDoctorReport>>("report");
        const std::optional<FarmDoctorReport> none;
        // Gives the rows the column's exact optional type. report({}) is a report without items,
        // which is a valid answer and differs from none.
        const auto report = [](QList<Item> items) { return std::optional<FarmDoctorReport>(FarmDoctorReport{items}); };
        QTest::newRow("empty object") << QByteArray("{}") << none;
        QTest::newRow("empty items") << QByteArray("{\"items\": []}") << report({});
        // The key's presence decides, not its value: the error is null and the items are well
        // formed, yet there is no report.
        QTest::newRow("error key beside items")
            << QByteArray(R"({"items": [{"name": "adb", "ok": true}], "error": null})") << none;
        QTest::newRow("top-level array") << QByteArray(R"([{"items": []}])") << none;
        // Nothing but white space may stand around the object, as this row and "white space
        // around" show together. A single line of plain text before it makes the whole answer
        // unreadable.
        QTest::newRow("warning line first") << QByteArray("warning: slow disk\n{\"items\": []}") << none;
        QTest::newRow("items not an array") << QByteArray(R"({"items": {}})") << none;
        QTest::newRow("no items") << QByteArray(R"({"checks": []})") << none;
        QTest::newRow("not JSON") << QByteArray("Cannot run farmctl: Python >= 3.12 is required. ") << none;
        QTest::newRow("white space around")
            << QByteArray("\n  {\"items\": [{\"name\": \"adb\", \"ok\": true}]}  \n")
            << report({Item{"adb", true, {}, {}, {}, {}}});
        // The first five elements drop out: "ok" is a string, the name is empty, the name is
        // absent, the element is no object, the object is empty. The two left share the name adb
        // and both stay, so names need not be unique. In the first of them the number 3.12 and the
        // null fix are read as empty strings, and the unknown key "extra" is ignored.
        QTest::newRow("unusable elements dropped, the rest kept in order")
            << QByteArray(R"({"items": [
                {"name": "go-ios", "ok": "false"},
                {"name": "", "ok": false},
                {"ok": false},
                "adb",
                {},
                {"name": "adb", "ok": false, "version": 3.12, "fix": null, "state": "missing", "detail": "not found",
                 "extra": 1},
                {"name": "adb", "ok": true, "version": "35.0"}
              ], "more": true})")
            << report({Item{"adb", false, {}, {}, "missing", "not found"}, Item{"adb", true, "35.0", {}, {}, {}}});
    }
    void doctorParse() {
        QFETCH(QByteArray, answer);
        QFETCH(std::optional<FarmDoctorReport>, report);
        QCOMPARE(FarmDoctorReport::parse(answer), report);
    }

    // Items a and c fail and b passes, so the result must be a, then c. A report whose only item
    // passed gives an empty list.
    void failuresKeepOrder() {
        const FarmDoctorReport report{{Item{"a", false, {}, {}, {}, {}}, Item{"b", true, {}, {}, {}, {}},
                                       Item{"c", false, {}, {}, {}, {}}}};
        // The extra parentheses keep the preprocessor from splitting the braced list into several
        // macro arguments at its commas.
        QCOMPARE(report.failures(), (QList<Item>{report.items.at(0), report.items.at(2)}));
        QVERIFY(FarmDoctorReport{{report.items.at(1)}}.failures().isEmpty());
    }

    // The whole map is compared, so a line too many fails the test just as a missing or misspelt
    // one does. Adding a repair line to known() means adding it here.
    void known() {
        const QMap<QString, FixAction> lines = FixAction::known(home, settings);
        // Three kinds of text come from the arguments: the installer URL, the npm package, and the
        // home folder inside the PATH lines. The Homebrew and /usr/local folders do not depend on
        // the home, and "~/.zshrc" stays unexpanded.
        const QMap<QString, FixAction> expected{
            {"xcode-select --install", FixAction::xcodeTools()},
            {"curl -LsSf https://astral.example/uv/install.sh | sh && ~/.local/bin/uv python install 3.12 --default "
             "--preview",
             FixAction::python(PythonVersion::v3_12)},
            {"brew install android-platform-tools", FixAction::brew(BrewFormula::androidPlatformTools)},
            {"brew install libimobiledevice", FixAction::brew(BrewFormula::libimobiledevice)},
            {"brew install ffmpeg", FixAction::brew(BrewFormula::ffmpeg)},
            {"brew install cloudflared", FixAction::brew(BrewFormula::cloudflared)},
            {"npm install -g go-ios", FixAction::npmGlobal(NpmPackage::goIOS)},
            {R"(echo 'export PATH="/Users/ann/.local/bin:$PATH"' >> ~/.zshrc)", FixAction::addToPath(ToolDir::localBin)},
            {R"(echo 'export PATH="/Users/ann/node/bin:$PATH"' >> ~/.zshrc)", FixAction::addToPath(ToolDir::nodeBin)},
            {R"(echo 'export PATH="/Users/ann/npm-global/bin:$PATH"' >> ~/.zshrc)",
             FixAction::addToPath(ToolDir::npmGlobalBin)},
            {R"(echo 'export PATH="/opt/homebrew/bin:$PATH"' >> ~/.zshrc)", FixAction::addToPath(ToolDir::homebrewBin)},
            {R"(echo 'export PATH="/usr/local/bin:$PATH"' >> ~/.zshrc)", FixAction::addToPath(ToolDir::usrLocalBin)},
        };
        QCOMPARE(lines, expected);
        // The lookup by name is case-sensitive: "ffmpeg" is found, while "FFmpeg" gives no
        // formula.
        QCOMPARE(brewFormula("ffmpeg"), std::optional<BrewFormula>(BrewFormula::ffmpeg));
        QCOMPARE(brewFormula("FFmpeg"), std::nullopt);
    }

    // The splitter either returns the words a shell would see or refuses the line. It refuses
    // whatever a shell would expand or treat as an operator, so a returned list needs no further
    // interpretation.
    void words_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<QStringList>>("words");
        const std::optional<QStringList> refused;
        const auto w = [](QStringList l) { return std::optional<QStringList>(l); };
        QTest::newRow("plain") << "sh /a/launchd/install.sh" << w({"sh", "/a/launchd/install.sh"});
        QTest::newRow("blanks between and around") << " \tsh \t x  " << w({"sh", "x"});
        // A line without words is an empty list, not a refusal; callers have to tell the two
        // apart.
        QTest::newRow("empty") << "" << w({});
        QTest::newRow("blanks only") << " \t " << w({});
        // Quotes start a word even when nothing is between them, so this line has three words, two
        // of them empty.
        QTest::newRow("empty quotes make a word") << "a '' \"\"" << w({"a", "", ""});
        // Quoted and bare pieces that touch form one word: a, then "b c", then "d e", then f gives
        // "ab cd ef".
        QTest::newRow("quotes join a word") << "a'b c'\"d e\"f" << w({"ab cd ef"});
        QTest::newRow("single quotes keep a dollar") << "sh '/a $b/x'" << w({"sh", "/a $b/x"});
        QTest::newRow("single quotes keep a double quote") << "'say \"hi\"'" << w({"say \"hi\""});
        // Inside double quotes a shell still acts on the dollar, the backquote and the backslash,
        // so these three rows are refused. The same dollar in single quotes is plain text and
        // passes.
        QTest::newRow("dollar in double quotes") << "sh \"/a/$HOME\"" << refused;
        QTest::newRow("backquote in double quotes") << "\"`id`\"" << refused;
        QTest::newRow("backslash in double quotes") << "\"a\\b\"" << refused;
        QTest::newRow("unterminated single") << "sh '/a" << refused;
        QTest::newRow("unterminated double") << "sh \"/a" << refused;
        // The character stands in the middle of a word, as in "sh /a#b". Even # and ~, which a
        // shell treats specially mainly at the start of a word, are refused there. The line feed
        // gets a spelt-out row name so that the test log stays on one line.
        for (const QChar c : QStringLiteral("$`\\|&;<>(){}*?[]~#!\n"))
            QTest::addRow("refuses %s", qPrintable(c == '\n' ? QStringLiteral("line feed") : QString(c)))
                << (QStringLiteral("sh /a") + c + QStringLiteral("b")) << refused;
        QTest::newRow("refused character allowed inside quotes") << "'a;b' \"c|d\"" << w({"a;b", "c|d"});
    }
    void words() {
        QFETCH(QString, line);
        QFETCH(std::optional<QStringList>, words);
        QCOMPARE(FixAction::words(line), words);
    }

    // Two routes lead to an action: the trimmed line equals a known line, or it splits into
    // exactly "sh" and an absolute path ending in /launchd/install.sh.
    void parse_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<FixAction>>("action");
        const std::optional<FixAction> none;
        // farmInstaller() takes no path, so rows with different folders all expect this one value.
        const auto installer = some(FixAction::farmInstaller());
        // Trimming covers more than ASCII blanks: the line ends with a no-break space and an em
        // space. A line feed is not trimmed, as the row "line end is not trimmed" shows.
        QTest::newRow("known with blanks around") << " \txcode-select --install\u00a0\u2003" << some(FixAction::xcodeTools());
        // Known lines are compared as text and not word by word, so a second blank between the
        // words is enough to miss.
        QTest::newRow("known lines match exactly") << "xcode-select  --install" << none;
        QTest::newRow("line end is not trimmed") << "xcode-select --install\n" << none;
        QTest::newRow("npm of the set package") << "npm install -g go-ios" << some(FixAction::npmGlobal(NpmPackage::goIOS));
        QTest::newRow("another npm package") << "npm install -g left-pad" << none;
        QTest::newRow("path line of the home") << R"(echo 'export PATH="/Users/ann/node/bin:$PATH"' >> ~/.zshrc)"
                                               << some(FixAction::addToPath(ToolDir::nodeBin));
        QTest::newRow("path line of another home") << R"(echo 'export PATH="/Users/bob/node/bin:$PATH"' >> ~/.zshrc)"
                                                   << none;
        QTest::newRow("installer") << "sh /Users/ann/farm/launchd/install.sh" << installer;
        QTest::newRow("installer, single-quoted path with a space") << "sh '/Users/ann/my farm/launchd/install.sh'"
                                                                    << installer;
        QTest::newRow("installer, double-quoted path with a space") << "sh \"/Users/ann/my farm/launchd/install.sh\""
                                                                    << installer;
        QTest::newRow("installer, unquoted space") << "sh /Users/ann/my farm/launchd/install.sh" << none;
        // The path holds a literal dollar in single quotes and is accepted. The next row has the
        // same path in double quotes, where the splitter refuses it.
        QTest::newRow("installer, single-quoted dollar") << "sh '/Users/$ann/launchd/install.sh'" << installer;
        QTest::newRow("installer, double-quoted dollar") << "sh \"/Users/$ann/launchd/install.sh\"" << none;
        QTest::newRow("installer, relative path") << "sh farm/launchd/install.sh" << none;
        QTest::newRow("installer, full shell path") << "/bin/sh /Users/ann/farm/launchd/install.sh" << none;
        QTest::newRow("installer, bash") << "bash /Users/ann/farm/launchd/install.sh" << none;
        // The semicolon makes the splitter refuse the whole line; the part before it is not taken
        // on its own.
        QTest::newRow("installer, then another command") << "sh /Users/ann/farm/launchd/install.sh; rm -rf ~" << none;
        QTest::newRow("installer with an argument") << "sh /Users/ann/farm/launchd/install.sh --add-machinelink" << none;
        QTest::newRow("installer, other file") << "sh /Users/ann/farm/launchd/install.sh.bak" << none;
        QTest::newRow("unknown") << "apt-get install adb" << none;
    }
    void parse() {
        QFETCH(QString, line);
        QFETCH(std::optional<FixAction>, action);
        QCOMPARE(FixAction::parse(line, home, settings), action);
    }

    // The rows pin the order of the decisions: a passed item needs nothing, then a given fix
    // decides, then the state "unknown", then the item's name, and what is left is unsupported.
    void forItem_data() {
        QTest::addColumn<Item>("item");
        QTest::addColumn<std::optional<FixAction>>("action");
        const auto item = [](QString name, bool ok, QString fix, QString state) {
            return Item{name, ok, {}, fix, state, QStringLiteral("detail")};
        };
        QTest::newRow("passed, even with a known fix") << item("adb", true, "brew install android-platform-tools", "ok")
                                                       << std::optional<FixAction>();
        QTest::newRow("known fix") << item("adb", false, "brew install android-platform-tools", "missing")
                                   << some(FixAction::brew(BrewFormula::androidPlatformTools));
        // Once a fix text is given, it alone decides. An unrecognised one ends as unsupported and
        // does not fall through to the advice for an unknown state.
        QTest::newRow("unknown fix, even when state is unknown") << item("adb", false, "apt install adb", "unknown")
                                                                 << some(FixAction::unsupported());
        QTest::newRow("no fix, state unknown")
            << item("go-ios", false, "", "unknown")
            << some(FixAction::guidance("Tovrel couldn't check go-ios just now. Check again in a minute; if it stays "
                                        "unknown, restart this Mac."));
        QTest::newRow("farm payload") << item("farm payload", false, "", "missing")
                                      << some(FixAction::guidance("The farm isn't installed on this Mac yet. Install it "
                                                                  "from Settings, then check again."));
        QTest::newRow("WDA prerequisites")
            << item("WDA wizard prerequisites", false, "", "fail")
            << some(FixAction::guidance("Open WDA Setup and follow its steps — it builds and installs what this Mac is "
                                        "missing for iPhones."));
        // With state "missing" this name gets the advice to install the farm; with "unknown" it
        // gets the advice to check again, with the name put into the sentence.
        QTest::newRow("state wins over the name") << item("farm payload", false, "", "unknown")
                                                  << some(FixAction::guidance(
                                                         "Tovrel couldn't check farm payload just now. Check again in a "
                                                         "minute; if it stays unknown, restart this Mac."));
        QTest::newRow("nothing known") << item("ffmpeg", false, "", "missing") << some(FixAction::unsupported());
    }
    void forItem() {
        QFETCH(Item, item);
        QFETCH(std::optional<FixAction>, action);
        QCOMPARE(FixAction::forItem(item, home, settings), action);
    }
};

// The functions under test need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(FixActionTest)
#include "FixActionTest.moc"
