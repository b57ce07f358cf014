/*
 * Checks the JSON layer from the bytes up: the mapping of key names, what json::parse accepts and
 * refuses, how numbers become integers, and how json::Reader reads fields. A Reader takes a parsed
 * value, is asked for fields by name, and remembers its first failure, so the tests read first and
 * look at ok() or the message afterwards. Tests that expect different outcomes use a fresh Reader
 * for each, since a failure stays with the Reader.
 */
#include "core/Json.h"

#include <QTest>

#include <limits>

using namespace tovrel;

// Lets this type be a test data column, as wholeNumbersOfDoubles() needs.
Q_DECLARE_METATYPE(std::optional<qint64>)

class JsonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void snakeToCamel_data() {
        QTest::addColumn<QString>("wire");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "status" << "status";
        QTest::newRow("two") << "run_id" << "runId";
        QTest::newRow("short tail") << "radius_m" << "radiusM";
        QTest::newRow("three") << "consecutive_failures_total" << "consecutiveFailuresTotal";
        // A name already in camel case keeps its capital, although the pieces of a name with
        // underscores are lowered, as APP_BUILD_ID below shows.
        QTest::newRow("camel kept") << "sessionCount" << "sessionCount";
        // Underscores at either end are part of the name and stay; those between pieces go, and
        // the next piece gets a capital.
        QTest::newRow("leading/trailing underscores") << "_private_key_" << "_privateKey_";
        QTest::newRow("double underscore") << "wda__port" << "wdaPort";
        QTest::newRow("upper pieces lowered") << "APP_BUILD_ID" << "appBuildId";
        QTest::newRow("only underscores") << "__" << "__";
        QTest::newRow("leading only") << "_id" << "_id";
    }
    void snakeToCamel() {
        QFETCH(QString, wire);
        QFETCH(QString, field);
        QCOMPARE(json::snakeToCamel(wire), field);
    }

    void parseScalarsAndNull() {
        auto v = json::parse("null");
        QVERIFY(v.ok());
        QVERIFY(v->isNull());
        QVERIFY(json::parse("42")->isDouble());
        // An empty or blank text is a failure, not null, so a missing body cannot pass for a value
        // that was sent.
        QVERIFY(!json::parse("").ok());
        QVERIFY(!json::parse("  ").ok());
        // One value is all a text may hold; whatever follows it other than blanks is refused.
        QVERIFY(!json::parse("1,2").ok());
        QVERIFY(!json::parse("<html>bad gateway</html>").ok());
        QVERIFY(json::parse("{\"a\":1}")->isObject());
    }

    // What JSON forbids is refused, whatever QJsonDocument would let through.
    void parseRefusesWhatJsonForbids_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("leading vertical tab") << QByteArray("\v1");
        QTest::newRow("trailing form feed") << QByteArray("{}\f");
        QTest::newRow("leading point") << QByteArray(".5");
        QTest::newRow("trailing point") << QByteArray("1.");
        QTest::newRow("empty exponent") << QByteArray("1e");
        QTest::newRow("plus sign") << QByteArray("+1");
        QTest::newRow("leading zero") << QByteArray("[01]");
        QTest::newRow("hex") << QByteArray("0x10");
        QTest::newRow("raw tab in string") << QByteArray("\"a\tb\"");
        QTest::newRow("raw line feed in string") << QByteArray("\"a\nb\"");
        QTest::newRow("unknown escape") << QByteArray("\"\\q\"");
        QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"");
        QTest::newRow("invalid UTF-8") << QByteArray("\"\xff\"");
        // The two bytes are a slash spelled longer than UTF-8 allows.
        QTest::newRow("overlong UTF-8") << QByteArray("\"\xc0\xaf\"");
        QTest::newRow("encoded surrogate") << QByteArray("\"\xed\xa0\x80\"");
        // The length is given because a constructor without it would stop at the NUL and pass a
        // valid "1".
        QTest::newRow("NUL after value") << QByteArray("1\0", 2);
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("single quotes") << QByteArray("'a'");
        QTest::newRow("NaN") << QByteArray("NaN");
        QTest::newRow("comment") << QByteArray("1 // one");
        // The brace arrives while the array is still open, so it closes nothing.
        QTest::newRow("unclosed") << QByteArray("{\"a\": [1, 2}");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{}");
    }
    void parseRefusesWhatJsonForbids() {
        QFETCH(QByteArray, text);
        const Result<QJsonValue> v = json::parse(text);
        QVERIFY2(!v.ok(), text.constData());
        QCOMPARE(v.error().domain, QStringLiteral("JSON"));
    }

    void parseKeepsStringsExactly() {
        // The blanks around the array are the four JSON knows. The phone emoji comes once as raw
        // UTF-8 and once as an escaped surrogate pair, and both must read as U+1F4F1. The raw 0x7f
        // is allowed, as JSON forbids just the control characters below 0x20.
        const Result<QJsonValue> v =
            json::parse("\t\r\n [\"caf\xc3\xa9 \xf0\x9f\x93\xb1\", \"\\\" \\\\ \\/ \\b\\f\\n\\r\\t\", "
                        "\"\\u00e9\\ud83d\\udcf1\", \"\x7f\"] \n");
        QVERIFY(v.ok());
        const QJsonArray a = v->toArray();
        QCOMPARE(a.at(0).toString(), QStringLiteral("caf\u00e9 \U0001F4F1"));
        QCOMPARE(a.at(1).toString(), QStringLiteral("\" \\ / \b\f\n\r\t"));
        QCOMPARE(a.at(2).toString(), QStringLiteral("\u00e9\U0001F4F1"));
        QCOMPARE(a.at(3).toString(), QStringLiteral("\x7f"));
        // For a repeated key the last value wins.
        QCOMPARE(json::parse("{\"a\": 1, \"a\": 2}")->toObject().value("a").toInteger(), 2);
    }

    void parseNesting() {
        // 1024 levels are the deepest accepted; one more is refused with a message of its own.
        QVERIFY(json::parse(QByteArray(1024, '[') + QByteArray(1024, ']')).ok());
        const Result<QJsonValue> deep = json::parse(QByteArray(1025, '[') + QByteArray(1025, ']'));
        QVERIFY(!deep.ok());
        QCOMPARE(deep.message(), QStringLiteral("The reply could not be read: it is nested too deeply."));
    }

    // A number QJsonDocument read is a double: only one that is whole and
    // within what a double carries exactly is taken as a whole number, so
    // nothing beyond 64 bits reaches a conversion.
    void wholeNumbersOfDoubles_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<std::optional<qint64>>("whole");
        const std::optional<qint64> none;
        QTest::newRow("whole") << QJsonValue(42.0) << std::optional<qint64>(42);
        QTest::newRow("negative") << QJsonValue(-7.0) << std::optional<qint64>(-7);
        // The limit itself is included. The next row, 2^54, is whole too, but up there
        // neighbouring integers share a double, so the value may not be the one that was sent.
        QTest::newRow("2^53") << QJsonValue(9007199254740992.0) << std::optional<qint64>(Q_INT64_C(9007199254740992));
        QTest::newRow("beyond 2^53") << QJsonValue(18014398509481984.0) << none;
        QTest::newRow("1e300") << QJsonValue(1e300) << none;
        QTest::newRow("-1e308") << QJsonValue(-1e308) << none;
        QTest::newRow("fraction") << QJsonValue(2.5) << none;
        // Text is not converted, even if it spells a number.
        QTest::newRow("text") << QJsonValue(QStringLiteral("3")) << none;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << none;
    }
    void wholeNumbersOfDoubles() {
        QFETCH(QJsonValue, value);
        QFETCH(std::optional<qint64>, whole);
        QCOMPARE(json::wholeNumber(value), whole);
    }

    // An integer is what the number's text says exactly, within 64 bits;
    // anything else is refused where an integer is required.
    void integersFromTheText_data() {
        // A text has one of three outcomes: it reads as an integer, it reads as a number that is
        // no integer, or json::parse refuses it. The last column counts just for the first.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<bool>("isInteger");
        QTest::addColumn<qint64>("integer");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("plain") << QByteArray("42") << true << true << qint64(42);
        QTest::newRow("negative zero") << QByteArray("-0") << true << true << qint64(0);
        QTest::newRow("whole with point") << QByteArray("7.0") << true << true << qint64(7);
        QTest::newRow("exponent") << QByteArray("1e2") << true << true << qint64(100);
        // The exponent moves the point two places, past both fraction digits: 125.
        QTest::newRow("fraction times exponent") << QByteArray("1.25E+2") << true << true << qint64(125);
        // The point moves left over two zeros, so nothing but zeros is dropped and 12 is exact.
        QTest::newRow("zeros shifted away") << QByteArray("1200e-2") << true << true << qint64(12);
        // 2^53 + 1 has no double of its own and would become ...992, so the value has to come from
        // the text.
        QTest::newRow("above 2^53") << QByteArray("9007199254740993") << true << true << Q_INT64_C(9007199254740993);
        QTest::newRow("above 2^53 with point") << QByteArray("9007199254740993.0") << true << true
                                               << Q_INT64_C(9007199254740993);
        QTest::newRow("max") << QByteArray("9223372036854775807") << true << true << max;
        QTest::newRow("max with point") << QByteArray("9223372036854775807.0") << true << true << max;
        QTest::newRow("min") << QByteArray("-9223372036854775808") << true << true << min;
        // Zero stays zero whatever the exponent, even one too large for 32 bits.
        QTest::newRow("huge exponent of zero") << QByteArray("0e999999999999") << true << true << qint64(0);
        // Numbers that are not integers read as numbers, never as integers.
        QTest::newRow("fraction") << QByteArray("2.5") << true << false << qint64(0);
        QTest::newRow("max plus one") << QByteArray("9223372036854775808") << true << false << qint64(0);
        // As a double this is 2^64, still outside the range of qint64, so it cannot be taken for
        // an integer and may pass as a number.
        QTest::newRow("beyond 64 bits") << QByteArray("18446744073709551615") << true << false << qint64(0);
        // Texts a double would round to an integer are refused outright.
        QTest::newRow("just above one") << QByteArray("1.0000000000000001") << false << false << qint64(0);
        // The nearest double is -2^63, which is exactly min: it would read as an integer that the
        // text does not say.
        QTest::newRow("just below min") << QByteArray("-9223372036854775809") << false << false << qint64(0);
        // Doubles above 2^52 are one apart, so the half would be lost and 4503599627370496 remain.
        QTest::newRow("half above 2^52") << QByteArray("4503599627370496.5") << false << false << qint64(0);
        QTest::newRow("underflow") << QByteArray("1e-400") << false << false << qint64(0);
        // No finite double is this large, so there is not even an approximate number to give.
        QTest::newRow("overflow") << QByteArray("1e400") << false << false << qint64(0);
        // The exponent itself does not fit in 64 bits; it must still count as tiny and not wrap
        // round.
        QTest::newRow("huge negative exponent") << QByteArray("5e-99999999999999999999") << false << false << qint64(0);
    }
    void integersFromTheText() {
        QFETCH(QByteArray, text);
        QFETCH(bool, parses);
        QFETCH(bool, isInteger);
        QFETCH(qint64, integer);
        const Result<QJsonValue> v = json::parse("{\"n\": " + text + "}");
        QCOMPARE(v.ok(), parses);
        if (!parses) {
            QCOMPARE(v.message(), QStringLiteral("The reply could not be read: it holds a number this app cannot read exactly."));
            return;
        }
        json::Reader asInteger(*v);
        const qint64 read = asInteger.integer("n");
        QCOMPARE(asInteger.ok(), isInteger);
        if (isInteger)
            QCOMPARE(read, integer);
        else
            QCOMPARE(asInteger.error(), QStringLiteral("\"n\" is not an integer"));
        // A second Reader, because the first may hold the failure from integer() and would never
        // be ok() again.
        json::Reader asNumber(*v);
        QCOMPARE(asNumber.number("n"), QByteArray(text).toDouble());
        QVERIFY(asNumber.ok());
    }

    // One prefix, the key as it was sent, one full stop, however deep the
    // failure lies.
    void failuresNameTheWireKey() {
        // Asks for the fields by their camel case names, though the messages must show the keys in
        // wire form. Both reads run before the check, so with two bad fields the first one is
        // reported. The returned 1 is of no interest.
        const auto device = [](const QJsonValue &v) -> Result<int> {
            json::Reader r(v, json::Keys::SnakeToCamel, QStringLiteral("device"));
            r.integer(QStringLiteral("wdaPort"));
            r.string(QStringLiteral("runId"));
            if (!r.ok())
                return r.failure();
            return 1;
        };
        const auto list = [&](const QByteArray &text) {
            json::Reader r(json::parse(text).value(), json::Keys::SnakeToCamel, QStringLiteral("device list"));
            r.list<int>(QStringLiteral("devices"), device);
            return r.failure().message;
        };
        // Neither form of the key was sent, so the message gives the snake case one.
        QCOMPARE(list(R"({"devices": [{"run_id": "r"}]})"),
                 QStringLiteral("The reply could not be read: device list devices: device \"wda_port\" is missing."));
        // A number in quotes is not converted; the type has to match.
        QCOMPARE(list(R"({"devices": [{"wda_port": "8100", "run_id": "r"}]})"),
                 QStringLiteral("The reply could not be read: device list devices: device \"wda_port\" is not an integer."));
        QCOMPARE(list(R"({"devices": [{"wdaPort": 1, "run_id": 5}]})"),
                 QStringLiteral("The reply could not be read: device list devices: device \"run_id\" is not text."));
        // Here the key came as wdaPort and is named that way. The missing run_id goes unmentioned,
        // since it failed second.
        QCOMPARE(list(R"({"devices": [{"wdaPort": true}]})"),
                 QStringLiteral("The reply could not be read: device list devices: device \"wdaPort\" is not an integer."));

        // This Reader was given no name, so the message starts with the key itself.
        json::Reader outer(json::parse(R"({"the_device": {"run_id": "r"}})").value());
        outer.optRecord<int>(QStringLiteral("theDevice"), device);
        QCOMPARE(outer.failure().message,
                 QStringLiteral("The reply could not be read: the_device: device \"wda_port\" is missing."));
    }

    void strictReads() {
        const auto doc = json::parse(R"({"session_count": 3, "sessionCount": 4, "name": "A",
            "frac": 2.5, "whole": 7.0, "big": 9007199254740993, "nothing": null, "flag": true,
            "free": {"snake_key": 1}})");
        json::Reader r(doc.value());
        QCOMPARE(r.integer("sessionCount"), 4); // exact field name wins
        QCOMPARE(r.string("name"), QStringLiteral("A"));
        QCOMPARE(r.integer("whole"), 7);
        QCOMPARE(r.integer("big"), Q_INT64_C(9007199254740993));
        // Null and absent are the same to an optional read: no value and no failure.
        QVERIFY(!r.optString("nothing").has_value());
        QVERIFY(!r.optString("absent").has_value());
        QCOMPARE(r.optBoolean("flag"), std::optional<bool>(true));
        QVERIFY(r.object("free").contains("snake_key")); // free maps stay as sent
        QVERIFY(r.ok());

        json::Reader frac(doc.value());
        frac.integer("frac");
        QVERIFY(!frac.ok());
        QVERIFY(frac.error().contains("frac"));

        json::Reader nullRequired(doc.value());
        // A required field may not be null, unlike an optional one.
        nullRequired.string("nothing");
        QVERIFY(!nullRequired.ok());

        json::Reader wrongType(doc.value());
        // Optional excuses a missing value, not one of the wrong type.
        wrongType.optString("flag");
        QVERIFY(!wrongType.ok());
        // The first failure is kept.
        wrongType.string("absent");
        QVERIFY(wrongType.error().contains("flag"));
    }

    void exactKeys() {
        // With exact keys nothing is mapped, so run_id does not answer to runId.
        json::Reader r(json::parse(R"({"run_id": "x"})").value(), json::Keys::Exact);
        QCOMPARE(r.string("run_id"), QStringLiteral("x"));
        QVERIFY(!r.has("runId"));
    }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "JsonTest.moc"
