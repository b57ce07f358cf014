/*
 * Checks three decisions about addresses: what becomes of a stored backend address, whether a
 * remembered project is the built-in one, and which portal address a configured text gives. The
 * migration runs from a table of rows on a Preferences object, and its callback looks into that
 * same object while migrate() is still running, so the order of report and removal is tested along
 * with the result. The other two are static calls on plain strings.
 */
#include "platform/Preferences.h"
#include "publishing/APIBase.h"
#include "publishing/LegacySupabaseSettings.h"
#include "publishing/OwnerBindingPlan.h"

#include <QTest>

using namespace tovrel;

class SettingsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void migrate_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: no preference
        QTest::addColumn<QString>("builtIn");
        QTest::addColumn<QString>("dropped"); // empty: nothing dropped
        const QString builtIn = QStringLiteral("https://proj.supabase.example");
        QTest::newRow("nothing stored") << QVariant() << builtIn << "";
        QTest::newRow("built-in host") << QVariant("https://proj.supabase.example/") << builtIn << "";
        QTest::newRow("another host") << QVariant("https://old.supabase.example") << builtIn << "old.supabase.example";
        // Capitals count here: a host that differs from the built-in one only in case is reported
        // as dropped, spelled as it was stored. ownerBinding() below expects its comparison to
        // ignore case.
        QTest::newRow("built-in host in capitals") << QVariant("https://PROJ.supabase.example") << builtIn
                                                   << "PROJ.supabase.example";
        QTest::newRow("not a url") << QVariant("not a url") << builtIn << "";
        QTest::newRow("no host") << QVariant("file:///tmp/x") << builtIn << "";
        QTest::newRow("stored as a number") << QVariant(42) << builtIn << "";
        QTest::newRow("built-in without host") << QVariant("https://old.supabase.example") << "" << "old.supabase.example";
    }
    void migrate() {
        QFETCH(QVariant, stored);
        QFETCH(QString, builtIn);
        QFETCH(QString, dropped);
        Preferences prefs;
        if (stored.isValid())
            prefs.setValue(QStringLiteral("supabaseURL"), QJsonValue::fromVariant(stored));
        // Set in every row, so its removal is checked even where no address is stored.
        prefs.setValue(QStringLiteral("supabaseAnonKey"), QStringLiteral("old-key"));
        QStringList calls;
        const auto result = LegacySupabaseSettings::migrate(prefs, builtIn, [&](const QString &host) {
            calls.append(host);
            // The drop happens before the keys go.
            QVERIFY(prefs.contains(QStringLiteral("supabaseURL")));
        });
        // A dropped host must come both as the result and as exactly one callback. With nothing
        // dropped there is no callback at all, yet both keys still go.
        QCOMPARE(result, dropped.isEmpty() ? std::optional<QString>() : std::optional<QString>(dropped));
        QCOMPARE(calls, dropped.isEmpty() ? QStringList() : QStringList{dropped});
        QVERIFY(!prefs.contains(QStringLiteral("supabaseURL")));
        QVERIFY(!prefs.contains(QStringLiteral("supabaseAnonKey")));
    }

    void ownerBinding() {
        const QString builtIn = QStringLiteral("https://proj.supabase.example");
        QCOMPARE(OwnerBindingPlan::decide(std::nullopt, builtIn).kind(), OwnerBindingPlan::noFarmProject);
        QCOMPARE(OwnerBindingPlan::decide(QStringLiteral("HTTPS://PROJ.supabase.example/x"), builtIn).kind(),
                 OwnerBindingPlan::sameProject);
        // A text without a host is named by the whole text, and counts as another project.
        const auto hostless = OwnerBindingPlan::decide(QStringLiteral("proj"), builtIn);
        QCOMPARE(hostless.kind(), OwnerBindingPlan::otherProject);
        QCOMPARE(hostless.otherHost(), QStringLiteral("proj"));
        const auto other = OwnerBindingPlan::decide(QStringLiteral("https://Other.example"), builtIn);
        QCOMPARE(other.kind(), OwnerBindingPlan::otherProject);
        QCOMPARE(other.otherHost(), QStringLiteral("other.example"));
    }

    void apiBaseDefaulted() {
        QCOMPARE(APIBase::defaulted(QString()), QStringLiteral("https://portal.example"));
        QCOMPARE(APIBase::defaulted(QStringLiteral(" \t")), QStringLiteral("https://portal.example"));
        QCOMPARE(APIBase::defaulted(QStringLiteral("  https://x.example/ ")), QStringLiteral("https://x.example/"));
        // Spaces and tabs are trimmed at the ends but a line break is not, and a scheme such as
        // ftp comes back unjudged.
        QCOMPARE(APIBase::defaulted(QStringLiteral("https://x.example\n")), QStringLiteral("https://x.example\n"));
        QCOMPARE(APIBase::defaulted(QStringLiteral("ftp://x")), QStringLiteral("ftp://x"));
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "SettingsTest.moc"
