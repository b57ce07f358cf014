/*
 * Exercises the setup resume record against real files: strict decoding of its JSON, saving and
 * loading under a root folder, the errors each can end in, and the kind of registration resume
 * that the record and the stored credential add up to. Tests that touch the disk make their own
 * QTemporaryDir, so none depends on another's files or on test order. Malformed records and
 * blocked paths are put on disk directly. Error texts are compared in full or by anchored pattern,
 * so rewording one breaks a test here.
 */
#include "machinelink/MachineCredentialStore.h"
#include "machinelink/SetupResume.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tovrel;
using tovrel::test::contents;
using tovrel::test::put;

namespace {

// Serves as the record's machineId and, with a dot and a secret after it, as the credential file's
// content.
const QString kId = QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");

// Lists the temp files a save left in dir. The names start with a dot, so without QDir::Hidden the
// list would come back empty and the checks on it would pass for nothing.
QStringList leftovers(const QString &dir) {
    return QDir(dir).entryList({QStringLiteral(".setup-state.json.tmp-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class SetupResumeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // version is required and must be a whole number, though not a particular one: 7 passes and
    // 1.5 does not. A known key that is null counts as absent, an unknown key is ignored, and a
    // known key of the wrong type fails the whole record.
    void decode_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("version only") << QByteArray(R"({"version":1})") << true;
        QTest::newRow("nulls and unknown keys") << QByteArray(R"({"version":7,"credentialSaved":null,"orgId":null,"x":[1]})") << true;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("invalid JSON") << QByteArray("{") << false;
        QTest::newRow("no version") << QByteArray(R"({"orgId":"a"})") << false;
        QTest::newRow("version as text") << QByteArray(R"({"version":"1"})") << false;
        QTest::newRow("version 1.5") << QByteArray(R"({"version":1.5})") << false;
        QTest::newRow("credentialSaved as text") << QByteArray(R"({"version":1,"credentialSaved":"true"})") << false;
        QTest::newRow("machineId a number") << QByteArray(R"({"version":1,"machineId":5})") << false;
        QTest::newRow("an array") << QByteArray("[]") << false;
    }
    void decode() {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QCOMPARE(SetupResume::decode(json).ok(), ok);
    }

    void saveAndLoadRoundTripKeepingVersion() {
        QTemporaryDir root;
        put(SetupResume::path(root.path()), R"({"version":7,"orgId":"o","credentialSaved":null,"extra":true})");
        Result<std::optional<SetupResumeRecord>> loaded = SetupResume::load(root.path());
        // An ok Result may still hold no record, so both layers are checked before ** unwraps
        // them.
        QVERIFY(loaded.ok() && loaded->has_value());
        SetupResumeRecord record = **loaded;
        QCOMPARE(record.version, 7);
        // null loads as an unset optional, not as false; registrationResume_data has a row where
        // an explicit false means unstored.
        QCOMPARE(record.credentialSaved, std::optional<bool>());
        record.machineId = kId;
        const Result<QString> saved = SetupResume::save(record, root.path());
        QVERIFY2(saved.ok(), qPrintable(saved.message()));
        // Compact, absent fields and unknown keys gone, owner-only.
        QCOMPARE(contents(*saved), QByteArray(R"({"machineId":")" + kId.toUtf8() + R"(","orgId":"o","version":7})"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(*saved).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(SetupResume::load(root.path())->value(), record);
        // The same record twice: the same file, no leftovers.
        QVERIFY(SetupResume::save(record, root.path()).ok());
        QCOMPARE(contents(*saved), QByteArray(R"({"machineId":")" + kId.toUtf8() + R"(","orgId":"o","version":7})"));
        QVERIFY(leftovers(root.path()).isEmpty());
    }

    void loadFailuresAreUnreadable_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("detail");
        QTest::newRow("link loop") << "loop" << "Too many levels of symbolic links";
        QTest::newRow("not JSON") << "garbage" << "it is not valid JSON";
    }
    void loadFailuresAreUnreadable() {
        QFETCH(QString, setup);
        QFETCH(QString, detail);
        QTemporaryDir root;
        const QString path = SetupResume::path(root.path());
        // A link that points at itself makes the open fail with ELOOP, whose system text is the
        // expected detail.
        if (setup == QLatin1String("loop"))
            QVERIFY(QFile::link(path, path));
        else
            put(path, "nope");
        const auto loaded = SetupResume::load(root.path());
        QVERIFY(!loaded.ok());
        QCOMPARE(SetupResume::errorKind(loaded.error()), SetupResume::ErrorKind::unreadable);
        QCOMPARE(loaded.message(), QStringLiteral("The setup resume record could not be read (") + detail +
                                       QStringLiteral("). Registration state on this Mac is unknown \u2014 delete "
                                                      "setup-state.json only if you are sure no machine was registered "
                                                      "from this Mac, then run setup again."));
    }

    // A folder at the path reads as no record, and a save cannot replace it.
    void folderInPlace() {
        QTemporaryDir root;
        // Making x inside it turns the record's own path into a folder, and rename(2) cannot put a
        // regular file over a folder.
        QVERIFY(QDir().mkpath(SetupResume::path(root.path()) + "/x"));
        const auto loaded = SetupResume::load(root.path());
        QVERIFY(loaded.ok() && !loaded->has_value());
        const Result<QString> saved = SetupResume::save(SetupResumeRecord{}, root.path());
        QCOMPARE(SetupResume::errorKind(saved.error()), SetupResume::ErrorKind::unplaced);
        // The temp name ends in a fresh UUID, 36 characters of upper-case hex and dashes, so the
        // message is matched by pattern.
        QVERIFY(QRegularExpression(QStringLiteral("^Could not put the setup resume record in place: rename\\(2\\) failed "
                                                  "from \\.setup-state\\.json\\.tmp-[0-9A-F-]{36}\\. The previous "
                                                  "record is untouched\\.$"))
                    .match(saved.message())
                    .hasMatch());
        QVERIFY(QFileInfo(SetupResume::path(root.path())).isDir());
        // The failed rename must take its temp file away with it.
        QVERIFY(leftovers(root.path()).isEmpty());
    }

    // A missing root is made (see StateFilesTest); one that cannot be is
    // the record's own failure.
    void saveIntoAnUnmakeableRootIsUnwritable() {
        QTemporaryDir dir;
        // A regular file as parent blocks the folder's creation whatever the user's rights, so
        // this holds for a privileged user too.
        put(dir.filePath("blocked"), "a file where a folder would go");
        const QString root = dir.filePath("blocked/root");
        const Result<QString> saved = SetupResume::save(SetupResumeRecord{}, root);
        QCOMPARE(saved.message(),
                 QStringLiteral("Could not create a temporary file for the setup resume record: ") + root + ".");
    }

    void registrationResume_data() {
        QTest::addColumn<QByteArray>("record"); // empty: none
        QTest::addColumn<bool>("credential");
        QTest::addColumn<int>("kind");
        using K = SetupResume::RegistrationResume::Kind;
        QTest::newRow("fresh") << QByteArray() << false << int(K::fresh);
        QTest::newRow("stored, unrecorded") << QByteArray() << true << int(K::storedUnrecorded);
        QTest::newRow("registered") << QByteArray(R"({"version":1})") << true << int(K::registered);
        QTest::newRow("unstored") << QByteArray(R"({"version":1,"credentialSaved":false})") << false << int(K::unstored);
        // With a credential in place, a damaged record still gives recordUnreadable rather than
        // storedUnrecorded.
        QTest::newRow("unreadable record") << QByteArray("x") << true << int(K::recordUnreadable);
    }
    void registrationResume() {
        QFETCH(QByteArray, record);
        QFETCH(bool, credential);
        QFETCH(int, kind);
        QTemporaryDir root;
        // An empty column leaves the path without a file. Writing the empty bytes instead would
        // test a damaged record, as decode refuses them.
        if (!record.isEmpty())
            put(SetupResume::path(root.path()), record);
        if (credential)
            put(MachineCredentialStore::path(root.path()), (kId + ".s").toUtf8());
        const SetupResume::RegistrationResume resume = SetupResume::registrationResume(root.path());
        QCOMPARE(int(resume.kind), kind);
        // The record comes along for registered and unstored alone; for recordUnreadable a file
        // exists but the optional stays empty.
        QCOMPARE(resume.record.has_value(), kind == int(SetupResume::RegistrationResume::Kind::registered) ||
                                                kind == int(SetupResume::RegistrationResume::Kind::unstored));
    }

    // 2024-01-01T00:00:00Z fits; a fraction such as 00:00:00.000Z or an offset such as +00:00 does
    // not.
    void timestampIsWholeSecondsUtc() {
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(SetupResume::timestamp())
                    .hasMatch());
    }
};

QTEST_GUILESS_MAIN(SetupResumeTest)
#include "SetupResumeTest.moc"

