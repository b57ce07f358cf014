/*
 * Checks which notifications a Notifier passes on and with what sound, by giving it a recording
 * centre in place of the platform's and reading back what arrived. One table-driven test varies
 * the stored preference and counts posts. The other sends several posts through a single notifier
 * and compares the records by index, so the order of its calls matters.
 */
#include "farm/Notifier.h"
#include "platform/Preferences.h"
#include "platform/RecordingNotificationCenter.h"

#include <QTest>

using namespace tovrel;

class NotifierTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void preference_data() {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("posted");
        QTest::newRow("never written") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("true") << QJsonValue(true) << true;
        // Of these rows a stored false alone silences the post; an absent value and the number 0
        // both let it through.
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("not a boolean") << QJsonValue(0) << true;
    }
    void preference() {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, posted);
        Preferences prefs;
        // An Undefined row writes nothing, so the key stays absent instead of holding some empty
        // value.
        if (!stored.isUndefined())
            prefs.setValue(Notifier::enabledKey, stored);
        RecordingNotificationCenter center;
        Notifier(center, prefs).post(QStringLiteral("T"), QStringLiteral("B"), QStringLiteral("info"));
        QCOMPARE(center.posted.size(), posted ? 1 : 0);
    }

    void soundAndIdentity() {
        Preferences prefs;
        RecordingNotificationCenter center;
        Notifier notifier(center, prefs);
        notifier.requestAuthorization();
        QCOMPARE(center.authorizationRequests, 1);
        notifier.post(QStringLiteral("Device quarantined"), QStringLiteral("Alpha"), QStringLiteral("error"));
        notifier.post(QStringLiteral("Device quarantined"), QStringLiteral("Alpha"), QStringLiteral("error"));
        notifier.post(QStringLiteral("Device recovered"), QStringLiteral("Alpha"), QStringLiteral("info"));
        // The capital letter is the point: "Error" must not count as "error", so posted[3] has no
        // critical sound.
        notifier.post(QStringLiteral("Other"), QStringLiteral("Alpha"), QStringLiteral("Error"));
        QCOMPARE(center.posted.size(), 4);
        QVERIFY(center.posted[0].criticalSound);
        QVERIFY(center.posted[1].criticalSound);
        QVERIFY(!center.posted[2].criticalSound);
        QVERIFY(!center.posted[3].criticalSound);
        // Two posts with the same text still need separate ids.
        QVERIFY(center.posted[0].id != center.posted[1].id);
        QCOMPARE(center.posted[0].title, QStringLiteral("Device quarantined"));
        QCOMPARE(center.posted[0].body, QStringLiteral("Alpha"));
    }
};

QTEST_GUILESS_MAIN(NotifierTest)
#include "NotifierTest.moc"
