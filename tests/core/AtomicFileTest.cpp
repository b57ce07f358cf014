#include "core/AtomicFile.h"
#include "support/Files.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tovrel;

class AtomicFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesWithModeAndLeavesNoTemp() {
        QTemporaryDir dir;
        const QString path = dir.filePath("secret");
        QVERIFY(AtomicFile::writeSecret(path, "token").ok());
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("token"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void replacesUnlessNoReplace() {
        QTemporaryDir dir;
        const QString path = dir.filePath("f.json");
        QVERIFY(AtomicFile::write(path, "one").ok());
        QVERIFY(AtomicFile::write(path, "two").ok());
        const Status refused = AtomicFile::write(path, "three", AtomicFile::Options{0644, true, false});
        QVERIFY(!refused.ok());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("two"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Other programs look for their own temp names beside their files, so the
    // owner of a file decides the stem; the UUID part is always upper case.
    void tempFileNameFollowsStem_data() {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default") << QString() << QStringLiteral("^\\.f\\.json\\.tmp-");
        QTest::newRow("the owner's stem") << QStringLiteral("secrets.local") << QStringLiteral("^\\.secrets\\.local\\.tmp-");
    }

    void tempFileNameFollowsStem() {
        QFETCH(QString, stem);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QStringList created = test::filesCreatedDuring(dir.path(), [&] {
            if (stem.isEmpty())
                QVERIFY(AtomicFile::write(dir.filePath("f.json"), "x").ok());
            else
                QVERIFY(AtomicFile::write(dir.filePath("f.json"), "x", AtomicFile::Options{}, nullptr,
                                          AtomicFile::tempName(stem)).ok());
        });
        QCOMPARE(created.size(), 1);
        const QRegularExpression name(expected + QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY2(name.match(created[0]).hasMatch(), qPrintable(created[0]));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("f.json")});
    }

    void missingFolderFails() {
        QTemporaryDir dir;
        QVERIFY(!AtomicFile::write(dir.filePath("no/such/f"), "x").ok());
    }

    // Callers tell "nothing changed" from "the new file is in place" by the stage.
    void failureNamesItsStage() {
        QTemporaryDir dir;
        AtomicFile::Stage stage = AtomicFile::Stage::confirm;
        QVERIFY(!AtomicFile::write(dir.filePath("no/such/f"), "x", AtomicFile::Options{0600, false, true}, &stage).ok());
        QCOMPARE(stage, AtomicFile::Stage::create);

        // A non-empty folder in the way cannot be renamed over.
        QVERIFY(QDir(dir.path()).mkpath("busy/inner"));
        stage = AtomicFile::Stage::confirm;
        QVERIFY(!AtomicFile::write(dir.filePath("busy"), "x", AtomicFile::Options{0600, false, true}, &stage).ok());
        QCOMPARE(stage, AtomicFile::Stage::replace);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }
};

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "AtomicFileTest.moc"
