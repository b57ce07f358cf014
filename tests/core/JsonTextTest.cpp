/*
 * Checks json::memberTexts, which splits an object's text into keys and the raw bytes of their
 * values, and json::indentedObject, which lays such raw values out again. The first is compared
 * with a list in the order of the text, the second with QJsonDocument's own output.
 */
#include "core/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tovrel;

class JsonTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void memberTextsKeepEveryValueAsWritten() {
        // A trip through a number would spoil the first two values: 12345678901234567890 is past a
        // signed 64-bit integer and 1.0 would come back as 1. The quoted comma, brace and bracket
        // must not end a value.
        const QByteArray text = " {\"big\": 12345678901234567890, \"f\":1.0,\n \"s\" : \"a,\\\"}b\", "
                                "\"o\": {\"x\": [1, \"]\"]}, \"n\":null, \"t\":true , \"e\\u00e9\":[]} ";
        const auto members = json::memberTexts(text);
        QVERIFY(members);
        QCOMPARE(*members, (QList<QPair<QString, QByteArray>>{{"big", "12345678901234567890"},
                                                             {"f", "1.0"},
                                                             {"s", "\"a,\\\"}b\""},
                                                             {"o", "{\"x\": [1, \"]\"]}"},
                                                             {"n", "null"},
                                                             {"t", "true"},
                                                             {QStringLiteral("e\u00e9"), "[]"}}));
        QCOMPARE(json::memberTexts("{}"), (QList<QPair<QString, QByteArray>>{}));
        // A failure differs from an empty object: "{}" gives a list with nothing in it, these give
        // no list.
        for (const QByteArray bad : {QByteArray("[]"), QByteArray("{"), QByteArray(""), QByteArray("{} x")})
            QVERIFY(!json::memberTexts(bad));
    }

    // Laid out exactly as QJsonDocument lays out the same object.
    void indentedObjectMatchesQtsLayout() {
        const QJsonObject object{{"b", "x\"y"}, {"a", true}, {QStringLiteral("\u00e9"), 2}};
        QMap<QString, QByteArray> members{{"b", "\"x\\\"y\""}, {"a", "true"}, {QStringLiteral("\u00e9"), "2"}};
        QCOMPARE(json::indentedObject(members), QJsonDocument(object).toJson(QJsonDocument::Indented));
        QCOMPARE(json::indentedObject({}), QJsonDocument(QJsonObject()).toJson(QJsonDocument::Indented));
    }
};

QTEST_GUILESS_MAIN(JsonTextTest)
#include "JsonTextTest.moc"
