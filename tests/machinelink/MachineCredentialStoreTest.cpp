#include "machinelink/MachineCredentialStore.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using tovrel::test::contents;
using tovrel::test::modeOf;
using tovrel::test::put;

namespace {

const QString kId = QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");

QStringList leftovers(const QString &dir) {
    return QDir(dir).entryList({QStringLiteral(".machine-credential.tmp-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class MachineCredentialStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalizeAndMachineId_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised"); // empty: refused
        QTest::addColumn<QString>("machineId");
        QTest::newRow("plain") << kId + ".s3cr3t" << kId + ".s3cr3t" << kId;
        QTest::newRow("blanks and newline around") << "  " + kId + ".s3cr3t\n" << kId + ".s3cr3t" << kId;
        QTest::newRow("upper-case id kept") << kId.toUpper() + ".AbC" << kId.toUpper() + ".AbC" << kId.toUpper();
        QTest::newRow("secret with more dots") << kId + ".a.b.c" << kId + ".a.b.c" << kId;
        QTest::newRow("space in secret") << kId + ".s3 cr3t" << QString() << QString();
        QTest::newRow("no-break space in secret") << kId + QStringLiteral(".s3\u00a0t") << QString() << QString();
        QTest::newRow("no full stop") << kId << QString() << QString();
        QTest::newRow("empty secret") << kId + "." << QString() << QString();
        QTest::newRow("short group") << "3f9a2c1-5b7d-4e8f-9a0b-1c2d3e4f5a6b.x" << QString() << QString();
        QTest::newRow("braced id") << "{" + kId + "}.x" << QString() << QString();
        QTest::newRow("inner newline") << kId + ".ab\ncd" << QString() << QString();
    }
    void normalizeAndMachineId() {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        QFETCH(QString, machineId);
        QCOMPARE(MachineCredentialStore::normalize(text).value_or(QString()), normalised);
        QCOMPARE(MachineCredentialStore::machineId(text).value_or(QString()), machineId);
    }

    // What lies at the path decides between a credential, none and
    // "unreadable"; only the last stops callers from writing.
    void readStored_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("credential"); // empty: none
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("nothing") << "none" << QString() << false;
        QTest::newRow("credential with newline") << "file" << kId + ".secret" << false;
        QTest::newRow("folder") << "folder" << QString() << false;
        QTest::newRow("not UTF-8") << "latin1" << QString() << false;
        QTest::newRow("another form") << "other" << QString() << false;
        QTest::newRow("link loop") << "loop" << QString() << true;
    }
    void readStored() {
        QFETCH(QString, setup);
        QFETCH(QString, credential);
        QFETCH(bool, unreadable);
        QTemporaryDir root;
        const QString path = MachineCredentialStore::path(root.path());
        if (setup == QLatin1String("file"))
            put(path, (kId + ".secret\n").toUtf8());
        else if (setup == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (setup == QLatin1String("latin1"))
            put(path, kId.toLatin1() + ".s\xe9");
        else if (setup == QLatin1String("other"))
            put(path, "hello");
        else if (setup == QLatin1String("loop"))
            QVERIFY(QFile::link(path, path));

        const Result<std::optional<QString>> read = MachineCredentialStore::readStored(root.path());
        QCOMPARE(!read.ok(), unreadable);
        if (unreadable)
            QCOMPARE(machinecredential::errorCase(read.error()), MachineCredentialError::unreadable);
        else
            QCOMPARE(read->value_or(QString()), credential);
    }

    void saveWritesTheNormalisedCredentialOwnerOnly() {
        QTemporaryDir root;
        const Result<QString> saved = MachineCredentialStore::save(root.path(), "  " + kId.toUpper() + ".s3cr3t\n");
        QVERIFY2(saved.ok(), qPrintable(saved.message()));
        QCOMPARE(*saved, MachineCredentialStore::path(root.path()));
        QCOMPARE(contents(*saved), (kId.toUpper() + ".s3cr3t").toUtf8());
        QCOMPARE(modeOf(*saved), 0600);
        QVERIFY(leftovers(root.path()).isEmpty());

        // A second save replaces the first in one rename.
        QVERIFY(MachineCredentialStore::save(root.path(), kId + ".next").ok());
        QCOMPARE(contents(*saved), (kId + ".next").toUtf8());
    }

    void saveFailures_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("error");
        QTest::newRow("malformed") << "none" << "not-a-credential" << int(MachineCredentialError::malformed);
        QTest::newRow("root cannot be made") << "noroot" << kId + ".x" << int(MachineCredentialError::unwritable);
        QTest::newRow("folder in the way") << "busy" << kId + ".x" << int(MachineCredentialError::unplaced);
    }
    void saveFailures() {
        QFETCH(QString, setup);
        QFETCH(QString, pasted);
        QFETCH(int, error);
        QTemporaryDir dir;
        QString root = dir.path();
        if (setup == QLatin1String("noroot")) {
            // A missing root is made; a file in its way stops the save.
            put(dir.filePath("blocked"), "not a folder");
            root = dir.filePath("blocked/root");
        }
        if (setup == QLatin1String("busy"))
            QVERIFY(QDir().mkpath(MachineCredentialStore::path(root) + "/inner"));
        const Result<QString> saved = MachineCredentialStore::save(root, pasted);
        QVERIFY(!saved.ok());
        QCOMPARE(int(*machinecredential::errorCase(saved.error())), error);
        QVERIFY(leftovers(dir.path()).isEmpty());
        if (setup == QLatin1String("busy"))
            QVERIFY(QFileInfo(MachineCredentialStore::path(root) + "/inner").isDir());
        else
            QVERIFY(!QFileInfo::exists(MachineCredentialStore::path(root)));
    }

    void saveRemovesTheOlderCopyOrSaysItStuck() {
        QTemporaryDir root;
        const QString legacy = MachineCredentialStore::legacyPath(root.path());
        QVERIFY(QDir().mkpath(root.filePath(".project")));
        put(legacy, (kId + ".old").toUtf8());
        QVERIFY(MachineCredentialStore::save(root.path(), kId + ".new").ok());
        QVERIFY(!QFileInfo::exists(legacy));

        // Something that cannot be deleted stays: the new file is live anyway.
        QVERIFY(QDir().mkpath(legacy + "/inner"));
        const Result<QString> stuck = MachineCredentialStore::save(root.path(), kId + ".newer");
        QCOMPARE(machinecredential::errorCase(stuck.error()), MachineCredentialError::legacyStuck);
        QCOMPARE(contents(MachineCredentialStore::path(root.path())), (kId + ".newer").toUtf8());
    }
};

QTEST_GUILESS_MAIN(MachineCredentialStoreTest)
#include "MachineCredentialStoreTest.moc"

