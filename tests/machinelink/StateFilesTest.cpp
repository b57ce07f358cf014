#include "machinelink/MachineCredentialStore.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/SetupResume.h"
#include "machinelink/TunnelProbes.h"
#include "machinelink/TunnelTokenInstall.h"

#include "support/Fifo.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovrel;
using tovrel::test::contents;
using tovrel::test::modeOf;
using tovrel::test::put;

namespace {

const QString kCredential = QStringLiteral("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.s3cret-A");
const QString kLeftoverUuid = QStringLiteral("9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D");

// What a caller sees when it reads `file` in `root`.
QString readAs(const QString &file, const QString &root) {
    if (file == QLatin1String("credential"))
        return MachineCredentialStore::readStored(root).message();
    if (file == QLatin1String("older credential"))
        return MachineCredentialStore::readLegacy(root).message();
    if (file == QLatin1String("setup record"))
        return SetupResume::load(root).message();
    // The gate's reads take a damaged file as missing values; its writer
    // refuses to touch it.
    const QStringList gaps = OwnerBootstrap::gateGaps(root, {});
    const bool credentials = OwnerBootstrap::readPortalCredentials(root).has_value();
    return OwnerBootstrap::recordPortalHost(QStringLiteral("portal.example.com"), root).message() +
           QStringLiteral(" | ") + gaps.join(QLatin1Char(',')) + QStringLiteral(" | ") +
           (credentials ? QStringLiteral("credentials") : QStringLiteral("none"));
}

QString pathOf(const QString &file, const QString &root) {
    if (file == QLatin1String("credential"))
        return MachineCredentialStore::path(root);
    if (file == QLatin1String("older credential"))
        return MachineCredentialStore::legacyPath(root);
    if (file == QLatin1String("setup record"))
        return SetupResume::path(root);
    return OwnerBootstrap::secretsPath(root);
}

} // namespace

// The machine's small state files (credential, setup record, gate files,
// tunnel token): read without ever waiting on what stands at their path,
// written into a support folder made owner-only when it is missing, and rid
// of a crash's temp copies of a secret at their next write.
class StateFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ::umask(022); }

    // A FIFO at a file's path would hold an ordinary open (on the main
    // thread) until something writes to it. Each read returns at once with
    // the failure its caller knows. Should one block, a writer opens and
    // closes the FIFO until it lets go, and the test fails instead of hanging.
    void aFifoIsAFailureAtOnce_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("seen");
        const QString unreadable = machinecredential::sentence(MachineCredentialError::unreadable);
        QTest::newRow("credential") << "credential" << unreadable;
        QTest::newRow("older credential") << "older credential" << unreadable;
        QTest::newRow("setup record") << "setup record"
                                      << SetupResume::error(SetupResume::ErrorKind::unreadable,
                                                            QStringLiteral("not a regular file"))
                                             .message;
        QTest::newRow("secrets file") << "secrets file"
                                      << OwnerBootstrap::PortalHostError::unreadableConfig().message +
                                             " | owner_allowlist,supabase_url,supabase_anon_key,portal_host | none";
    }
    void aFifoIsAFailureAtOnce() {
        QFETCH(QString, file);
        QFETCH(QString, seen);
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString fifo = pathOf(file, root);
        QVERIFY(test::makeFifo(fifo));
        QString read;
        QVERIFY2(test::returnsAtOnce(fifo, [&] { read = readAs(file, root); }), "the read waited on the FIFO");
        QCOMPARE(read, seen);
    }

    // On a fresh account the support folder does not exist yet: the first
    // write makes it, and every folder on the way, owner-only.
    void writersMakeTheSupportFolder_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("credential") << "credential";
        QTest::newRow("setup record") << "setup record";
        QTest::newRow("tunnel token") << "tunnel token";
        QTest::newRow("fresh portal configuration") << "fresh portal configuration";
    }
    void writersMakeTheSupportFolder() {
        QFETCH(QString, file);
        QTemporaryDir dir;
        const QString root = dir.filePath("home/.local/share/Kestrelgrove");
        QString failure;
        if (file == QLatin1String("credential"))
            failure = MachineCredentialStore::save(root, kCredential).message();
        else if (file == QLatin1String("setup record"))
            failure = SetupResume::save(SetupResumeRecord{}, root).message();
        else if (file == QLatin1String("tunnel token"))
            failure = TunnelTokenInstall::writeToken(root, QStringLiteral("tok")).message();
        else
            failure = OwnerBootstrap::writeFreshConfig(root, {"https://backend.example", "anon"}, "ada@harbor.example",
                                                       std::nullopt)
                          .message();
        QCOMPARE(failure, QString());
        for (const QString &folder : {dir.filePath("home"), dir.filePath("home/.local"), root})
            QCOMPARE(modeOf(folder), 0700);
    }

    // A folder that exists keeps its mode; a file in the folder's place is
    // the writer's own failure.
    void anExistingSupportFolderStaysAsItIs() {
        QTemporaryDir dir;
        const QString root = dir.filePath("support");
        QVERIFY(QDir().mkpath(root));
        QVERIFY(::chmod(QFile::encodeName(root).constData(), 0750) == 0);
        QVERIFY(MachineCredentialStore::save(root, kCredential).ok());
        QCOMPARE(modeOf(root), 0750);

        const QString blocked = dir.filePath("blocked");
        put(blocked, "not a folder");
        QCOMPARE(MachineCredentialStore::save(blocked + "/root", kCredential).error().message,
                 machinecredential::sentence(MachineCredentialError::unwritable));
    }

    // A crash between a write's temp file and its rename leaves a copy of
    // the secret beside the file; the next write of that file removes it.
    void aCrashesLeftoversGoAtTheNextWrite_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("leftover"); // relative to the root
        QTest::newRow("credential") << "credential" << ".machine-credential.tmp-" + kLeftoverUuid;
        QTest::newRow("tunnel token") << "tunnel token" << ".cloudflared-token.tmp-" + kLeftoverUuid;
        QTest::newRow("secrets file") << "secrets file" << ".project/.secrets.local.tmp-" + kLeftoverUuid;
        QTest::newRow("setup record") << "setup record" << ".setup-state.json.tmp-" + kLeftoverUuid;
    }
    void aCrashesLeftoversGoAtTheNextWrite() {
        QFETCH(QString, file);
        QFETCH(QString, leftover);
        QTemporaryDir dir;
        const QString root = dir.path();
        put(root + "/" + leftover, "an old secret", 0600);
        bool written = false;
        if (file == QLatin1String("credential")) {
            written = MachineCredentialStore::save(root, kCredential).ok();
        } else if (file == QLatin1String("tunnel token")) {
            written = TunnelTokenInstall::writeToken(root, QStringLiteral("tok")).ok();
        } else if (file == QLatin1String("secrets file")) {
            put(OwnerBootstrap::secretsPath(root), R"({"portal_host": "old.example.com"})", 0600);
            written = OwnerBootstrap::recordPortalHost(QStringLiteral("new.example.com"), root).value();
        } else {
            written = SetupResume::save(SetupResumeRecord{}, root).ok();
        }
        QVERIFY(written);
        QVERIFY2(!QFileInfo::exists(root + "/" + leftover), qPrintable(leftover));
    }
};

QTEST_GUILESS_MAIN(StateFilesTest)
#include "StateFilesTest.moc"
