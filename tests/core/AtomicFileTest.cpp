#include "core/AtomicFile.h"
#include "support/Fifo.h"
#include "support/Files.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace tovrel;

class AtomicFileTest : public QObject {
    Q_OBJECT
    // Temp files of "secrets.local.json" written under the stem "secrets.local".
    static QStringList leftovers() {
        return {QStringLiteral(".secrets.local.tmp-0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"),
                QStringLiteral(".secrets.local.tmp-AAAAAAAA-4B5A-4968-8776-A5B4C3D2E1F0")};
    }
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

    // A crash between creating the temp file and the rename leaves a copy of
    // the secret beside the file; the next owner-only write of that file
    // removes it, and nothing that is not of its exact name form.
    void leftoversOfASecretGo_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("noReplace");
        QTest::addColumn<QStringList>("kept");
        const QString uuid = QStringLiteral("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
        const QStringList others{".other.tmp-" + uuid, ".secrets.local.tmp-" + uuid.toLower(),
                                 ".secrets.local.tmp-" + uuid + "x", ".secrets.local.tmp-leftover",
                                 "secrets.local.tmp-" + uuid, ".x.secrets.local.tmp-" + uuid};
        QTest::newRow("owner-only") << 0600 << false << others;
        QTest::newRow("readable by others: not a secret") << 0644 << false << (others + leftovers());
        // Writers that create a file once may race on purpose: the temp file
        // of another one must stay.
        QTest::newRow("create-once") << 0600 << true << (others + leftovers());
    }
    void leftoversOfASecretGo() {
        QFETCH(int, mode);
        QFETCH(bool, noReplace);
        QFETCH(QStringList, kept);
        QTemporaryDir dir;
        QStringList names = kept + leftovers();
        names.removeDuplicates();
        for (const QString &name : std::as_const(names))
            test::put(dir.filePath(name), "old secret", 0600);
        // A folder of the same name form is nobody's temp file.
        const QString folder = QStringLiteral(".secrets.local.tmp-BBBBBBBB-4B5A-4968-8776-A5B4C3D2E1F0");
        QVERIFY(QDir(dir.path()).mkdir(folder));

        QVERIFY(AtomicFile::write(dir.filePath("secrets.local.json"), "new", AtomicFile::Options{mode, noReplace, true}, nullptr,
                                  AtomicFile::tempName(QStringLiteral("secrets.local")))
                    .ok());
        QStringList expected = kept + QStringList{"secrets.local.json"};
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        QVERIFY(QFileInfo(dir.filePath(folder)).isDir());
    }

    // The file is read back after the rename, by its path: another program
    // that puts a FIFO there in between (nothing ever writes to it) makes the
    // check fail at once, never wait. The swaps race the writes, so the test
    // writes until one lands between a rename and its read-back. It is one
    // FIFO, linked in again and again, so that a wait on it can be ended.
    void aFifoSwappedInAfterTheRenameIsNoWait() {
        QTemporaryDir dir;
        const QByteArray target = QFile::encodeName(dir.filePath("secrets.local.json"));
        const QString fifo = dir.filePath("fifo");
        const QByteArray link = QFile::encodeName(dir.filePath("link"));
        QVERIFY(test::makeFifo(fifo));
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop) {
                ::unlink(link.constData());
                if (::link(QFile::encodeName(fifo).constData(), link.constData()) == 0)
                    ::rename(link.constData(), target.constData());
            }
        });
        int confirmFailures = 0;
        const bool atOnce = test::returnsAtOnce(fifo, [&] {
            for (int i = 0; i < 2000 && confirmFailures == 0; ++i) {
                AtomicFile::Stage stage = AtomicFile::Stage::create;
                if (!AtomicFile::write(QFile::decodeName(target), "new", AtomicFile::Options{0600, false, true}, &stage).ok() &&
                    stage == AtomicFile::Stage::confirm)
                    ++confirmFailures;
            }
        });
        stop = true;
        swapper.join();
        QVERIFY2(atOnce, "a write waited on the FIFO");
        QVERIFY2(confirmFailures > 0, "no swap landed between a rename and its read-back");
    }
};

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "AtomicFileTest.moc"
