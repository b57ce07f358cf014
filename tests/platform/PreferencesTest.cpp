#include "platform/Preferences.h"
#include "support/Files.h"
#include "support/ProcessCounts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tovrel;

// The preferences the app keeps for the user, as they live in memory.
class PreferencesTest : public QObject {
    Q_OBJECT

    // A value of this many characters changed this many times: a Settings
    // field holding a long address, stored again at every key.
    static constexpr qsizetype kLength = 1'000'000;
    static constexpr int kChanges = 16;
    // What the heap may hold more after the changes than before them: less
    // than half a copy of the value (it measured a few kilobytes either way).
    static constexpr qint64 kGrowthBytes = kLength / 2;

private Q_SLOTS:
    // A value replaced is let go: however often a key is stored again, the
    // preferences hold one copy of each value, in memory only or backed by
    // the file, and whether the value was stored this session or read from
    // the file at start.
    void aReplacedValueIsLetGo_data() {
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("readAtStart");
        QTest::newRow("in memory") << false << false;
        QTest::newRow("backed by a file") << true << false;
        QTest::newRow("read from the file") << true << true;
    }
    void aReplacedValueIsLetGo() {
        QFETCH(bool, file);
        QFETCH(bool, readAtStart);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        const QString key = QStringLiteral("publishAPIBase");
        const auto valueOf = [](int change) { return QString(kLength, QChar(char16_t(u'a' + change % 26))); };
        if (readAtStart)
            test::put(path, QJsonDocument(QJsonObject{{key, valueOf(0)}, {QStringLiteral("appcastURL"), "https://feed.example/"}})
                                .toJson(QJsonDocument::Compact));
        const std::unique_ptr<Preferences> prefs = file ? std::make_unique<Preferences>(path) : std::make_unique<Preferences>();
        QVERIFY2(prefs->readProblem().isEmpty(), qPrintable(prefs->readProblem()));
        QSignalSpy changed(prefs.get(), &Preferences::changed);

        if (!readAtStart)
            prefs->setValue(key, valueOf(0));
        const qint64 before = test::liveHeapBytes();
        for (int change = 1; change <= kChanges; ++change)
            prefs->setValue(key, valueOf(change));
        const qint64 growth = test::liveHeapBytes() - before;

        QVERIFY2(growth < kGrowthBytes, qPrintable(QString::number(growth) + QStringLiteral(" bytes more after ") +
                                                   QString::number(kChanges) + QStringLiteral(" changes")));
        QCOMPARE(prefs->stringValue(key), std::optional<QString>(valueOf(kChanges)));
        // Stored again as it is, a value changes nothing.
        const int told = readAtStart ? kChanges : kChanges + 1;
        QCOMPARE(changed.size(), told);
        prefs->setValue(key, valueOf(kChanges));
        QCOMPARE(changed.size(), told);
        if (file) {
            QVERIFY2(prefs->lastWriteError().isEmpty(), qPrintable(prefs->lastWriteError()));
            QCOMPARE(Preferences(path).stringValue(key), std::optional<QString>(valueOf(kChanges)));
        }
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "PreferencesTest.moc"
