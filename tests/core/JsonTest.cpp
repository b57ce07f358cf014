#include "core/Json.h"

#include <QTest>

using namespace tovrel;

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
        QTest::newRow("camel kept") << "sessionCount" << "sessionCount";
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
        QVERIFY(!json::parse("").ok());
        QVERIFY(!json::parse("  ").ok());
        QVERIFY(!json::parse("1,2").ok());
        QVERIFY(!json::parse("<html>bad gateway</html>").ok());
        QVERIFY(json::parse("{\"a\":1}")->isObject());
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
        nullRequired.string("nothing");
        QVERIFY(!nullRequired.ok());

        json::Reader wrongType(doc.value());
        wrongType.optString("flag");
        QVERIFY(!wrongType.ok());
        // The first failure is kept.
        wrongType.string("absent");
        QVERIFY(wrongType.error().contains("flag"));
    }

    void exactKeys() {
        json::Reader r(json::parse(R"({"run_id": "x"})").value(), json::Keys::Exact);
        QCOMPARE(r.string("run_id"), QStringLiteral("x"));
        QVERIFY(!r.has("runId"));
    }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "JsonTest.moc"
