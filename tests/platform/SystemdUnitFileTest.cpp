/*
 * Checks how unit file text is read, in three steps: parse() yields sections with their values
 * still unsplit, splitWords() turns one value into words by systemd's quoting, escape and
 * specifier rules, and environment() gives the variables a section ends up with. Each returns a
 * Result, so a test looks at ok() before using the value. Malformed text can be refused at the
 * first step or only at a later one.
 */
#include "platform/SystemdUnitFile.h"

#include <QTest>

using namespace tovrel;

namespace {

// Fixed values for %h, %u and %U, so the expected words do not depend on who runs the tests.
SystemdUnitFile::Specifiers specifiers() { return {"/home/op", "op", "1000"}; }

} // namespace

class SystemdUnitFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsSectionsAndValues() {
        const QByteArray text = "# farm daemon\n"
                                "[Unit]\n"
                                "Description = Phone farm\n"
                                "\n"
                                "[Service]\r\n"
                                "ExecStart=/usr/bin/python3 \\\n"
                                "    /farm/farmd.py --port 8700\n"
                                "; a comment\n"
                                "Environment=A=1\n"
                                "Environment=B=2\n";
        const Result<SystemdUnitFile> unit = SystemdUnitFile::parse(text);
        QVERIFY2(unit.ok(), qPrintable(unit.message()));
        // Two spaces: the one before the backslash, and one that replaces the continuation
        // together with the next line's indentation. Finding the section at all shows that the
        // carriage return after [Service] is dropped.
        QCOMPARE(unit->values("Service", "ExecStart"), QStringList({"/usr/bin/python3  /farm/farmd.py --port 8700"}));
        QCOMPARE(unit->values("Unit", "Description"), QStringList({"Phone farm"}));
        QCOMPARE(unit->values("Service", "Environment"), QStringList({"A=1", "B=2"}));
        // A key present only in another section gives an empty list, not an error.
        QCOMPARE(unit->values("Unit", "Environment"), QStringList());
    }

    void refusesWhatIsNotAUnit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("a line without =") << QByteArray("[Service]\nExecStart\n");
        QTest::newRow("an unclosed section") << QByteArray("[Service\nA=1\n");
        QTest::newRow("not UTF-8") << QByteArray("[Service]\nA=\xc3\x28\n");
        // The length is given because the constructor would otherwise stop at the NUL and leave a
        // valid unit: 10 bytes of section line, 3 of A=1, the NUL and the line break make 15.
        QTest::newRow("a NUL byte") << QByteArray("[Service]\nA=1\0\n", 15);
        QTest::newRow("an empty key") << QByteArray("[Service]\n=1\n");
    }
    void refusesWhatIsNotAUnit() {
        QFETCH(QByteArray, text);
        QVERIFY(!SystemdUnitFile::parse(text).ok());
    }

    void splitsWords_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("words"); // empty with `ok` false: refused
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << "a b\tc" << QStringList{"a", "b", "c"} << true;
        // Quotes may open and close inside a word, so f"g h"i is the single word "fg hi", and
        // double quotes within single ones are kept as text.
        QTest::newRow("quotes group") << R"(A="b c" 'd "e"' f"g h"i)" << QStringList{"A=b c", "d \"e\"", "fg hi"} << true;
        // A tab or space written as an escape is content and does not split the word. \x41 and
        // octal \101 are both "A".
        QTest::newRow("escapes") << R"(a\tb \x41\u00e9 \s \\ \" \101)" << QStringList{"a\tb", "A\u00e9", " ", "\\", "\"", "A"} << true;
        QTest::newRow("specifiers") << "%h/farm %u:%U 100%%" << QStringList{"/home/op/farm", "op:1000", "100%"} << true;
        QTest::newRow("empty quotes make an empty word") << "a \"\" b" << QStringList{"a", "", "b"} << true;
        QTest::newRow("open quote") << "A=\"b" << QStringList{} << false;
        QTest::newRow("unknown escape") << R"(\q)" << QStringList{} << false;
        QTest::newRow("short hex escape") << R"(\x4)" << QStringList{} << false;
        QTest::newRow("NUL escape") << R"(\x00)" << QStringList{} << false;
        QTest::newRow("unknown specifier") << "%Z" << QStringList{} << false;
        QTest::newRow("trailing backslash") << "a\\" << QStringList{} << false;
    }
    void splitsWords() {
        QFETCH(QString, value);
        QFETCH(QStringList, words);
        QFETCH(bool, ok);
        const Result<QStringList> split = SystemdUnitFile::splitWords(value, specifiers());
        // For refused rows the word list is only a placeholder, so it is compared only when a
        // split is expected.
        QCOMPARE(split.ok(), ok);
        if (ok)
            QCOMPARE(*split, words);
    }

    // The empty assignment drops OLD, and the later PORT replaces 8700. 1BAD starts with a digit
    // and =y has no name: both are left out without failing the rest.
    void environmentAccumulates() {
        const QByteArray text = "[Service]\n"
                                "Environment=OLD=1\n"
                                "Environment=\n"
                                "Environment=\"FARM_DIR=%h/Kestrel grove/farm\" PORT=8700 1BAD=x =y\n"
                                "Environment=PORT=8701\n";
        const Result<SystemdUnitFile> unit = SystemdUnitFile::parse(text);
        QVERIFY(unit.ok());
        const Result<QMap<QString, QString>> env = unit->environment("Service", specifiers());
        QVERIFY(env.ok());
        const QMap<QString, QString> expected{{"FARM_DIR", "/home/op/Kestrel grove/farm"}, {"PORT", "8701"}};
        QCOMPARE(*env, expected);
        // An open quote passes parse(), which leaves values unsplit, and is refused only when the
        // environment is read.
        QVERIFY(!SystemdUnitFile::parse("[Service]\nEnvironment=\"A=1\n").value().environment("Service", specifiers()).ok());
    }
};

QTEST_GUILESS_MAIN(SystemdUnitFileTest)
#include "SystemdUnitFileTest.moc"
