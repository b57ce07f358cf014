/*
 * Checks json::setMember, which sets one top-level member in the text of a JSON object. The first
 * table compares whole texts byte for byte, so a change in spacing, number form or order shows up.
 * The second gives texts that are no complete object, which must come back as an error.
 */
#include "core/JsonEdit.h"

#include <QTest>

using namespace tovrel;

class JsonEditTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // moc misreads raw strings holding escaped quotes: plain literals here.
    // Every byte but the member's own value stays: numbers Qt would rewrite,
    // strings holding braces and quotes, the file's own spacing.
    void setsOneMemberInPlace_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");

        // The farm_api_token inside z keeps its 2, as it lies deeper. The string before it holds
        // braces and an escaped quote, which would throw off a scan that counted braces without
        // regard to strings.
        QTest::newRow("replaced, others exact")
            << QByteArray("{\"a\": 1.0, \"big\": 18446744073709551615, \"farm_api_token\": \"old\","
                          "\n" "  \"z\": [1.50, {\"k\": \"}\\\"{\", \"farm_api_token\": 2}], \"e\": 1E+2}")
            << QByteArray("{\"a\": 1.0, \"big\": 18446744073709551615, \"farm_api_token\": \"n\\\"ew\","
                          "\n" "  \"z\": [1.50, {\"k\": \"}\\\"{\", \"farm_api_token\": 2}], \"e\": 1E+2}");
        QTest::newRow("replaced, any old value")
            << QByteArray("{\"farm_api_token\":{\"x\":[1,{}]},\"b\":null}")
            << QByteArray("{\"farm_api_token\":\"n\\\"ew\",\"b\":null}");
        QTest::newRow("key written with an escape is the same member")
            << QByteArray("{\"farm\\u005fapi_token\": null}") << QByteArray("{\"farm\\u005fapi_token\": \"n\\\"ew\"}");
        // With both set, a reader gets the new value whether it takes the first or the last.
        QTest::newRow("every occurrence of a repeated key")
            << QByteArray("{\"farm_api_token\": 1, \"farm_api_token\": 2}")
            << QByteArray("{\"farm_api_token\": \"n\\\"ew\", \"farm_api_token\": \"n\\\"ew\"}");
        QTest::newRow("added in sorted place, neighbours' style")
            << QByteArray("{\n    \"alpha\": 1.0,\n    \"zeta\": 18446744073709551615\n}\n")
            << QByteArray("{\n    \"alpha\": 1.0,\n    \"farm_api_token\": \"n\\\"ew\",\n    \"zeta\": 18446744073709551615\n}\n");
        QTest::newRow("added first") << QByteArray("{ \"zz\": 1.0 }")
                                     << QByteArray("{ \"farm_api_token\": \"n\\\"ew\", \"zz\": 1.0 }");
        QTest::newRow("added last, compact") << QByteArray("{\"a\":1.0}") << QByteArray("{\"a\":1.0,\"farm_api_token\":\"n\\\"ew\"}");
        // The gap before the neighbour is repeated after the new comma; here it is empty, while `{
        // "zz"` above has a space.
        QTest::newRow("a nested member with that key is another member")
            << QByteArray("{\"portal\": {\"farm_api_token\": \"p\"}}")
            << QByteArray("{\"farm_api_token\": \"n\\\"ew\",\"portal\": {\"farm_api_token\": \"p\"}}");
        // There is no neighbour to copy, so the member gets its own line, indented by four spaces.
        QTest::newRow("empty object") << QByteArray("{}\n") << QByteArray("{\n    \"farm_api_token\": \"n\\\"ew\"\n}\n");
    }

    void setsOneMemberInPlace() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        // The quote in the value shows that it is escaped when written.
        const Result<QByteArray> out = json::setMember(text, QStringLiteral("farm_api_token"), QStringLiteral("n\"ew"));
        QVERIFY2(out.ok(), qPrintable(out.message()));
        QCOMPARE(*out, expected);
    }

    void refusesWhatIsNotAnObject_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("array") << QByteArray("[1, 2]");
        // Text that looks like an object inside a string is still a string.
        QTest::newRow("string") << QByteArray("\"{}\"");
        QTest::newRow("cut short") << QByteArray("{\"portal\": ");
        QTest::newRow("empty") << QByteArray();
    }

    void refusesWhatIsNotAnObject() {
        QFETCH(QByteArray, text);
        QVERIFY(!json::setMember(text, QStringLiteral("k"), 1).ok());
    }
};

QTEST_GUILESS_MAIN(JsonEditTest)
#include "JsonEditTest.moc"
