/*
 * Checks that saving a farm API token writes the farm's secrets file first and this Mac's Keychain
 * second. A preference flag marks the time between the two, and the tests record how many Keychain
 * writes had happened at each change of it. Failures on the farm side must leave file, Keychain
 * and flag as they were, while a Keychain that does not read back must leave the flag set. Every
 * test works in a temporary folder with an in-memory secret store.
 */
#include "farm/FarmAPIProvision.h"
#include "farm/FarmToken.h"
#include "farm/FarmTokenError.h"
#include "farm/SecretFarmTokenItem.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "support/Await.h"
#include "support/Fifo.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace tovrel;

namespace {
// Has to equal the key used by the token code: with a different one, flagChanges would stay empty.
const QString pending = QStringLiteral("farmAPITokenChangePending");
} // namespace

class FarmAPIProvisionTest : public QObject {
    Q_OBJECT

    QTemporaryDir *root = nullptr;
    // Stands in for the Keychain. It counts writes and can be told to ignore them.
    MemorySecretStore *secrets = nullptr;
    Preferences *prefs = nullptr;
    FarmToken *token = nullptr;
    // How many Keychain writes had happened when the pending flag was set and
    // when it was removed.
    QList<QPair<bool, int>> flagChanges;

    QString project() const { return root->filePath(QStringLiteral(".project")); }
    // Asks the tested class for the path, so the tests look at the same file it writes.
    QString secretsFile() const { return FarmAPIProvision::secretsPath(root->path()); }
    // nullopt means there is no item at all, which differs from an item holding an empty token.
    std::optional<QByteArray> keychain() const {
        const auto it = secrets->items.constFind(
            MemorySecretStore::key(SecretFarmTokenItem::defaultService, SecretFarmTokenItem::defaultAccount));
        return it == secrets->items.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    // Waits for the asynchronous save and returns its result. The bool inside tells whether the
    // farm's file was written too; false means only this Mac was saved.
    Result<bool> provision(const QString &raw) {
        return test::await(FarmAPIProvision::provision(root->path(), raw, *token));
    }

private Q_SLOTS:
    // Runs before each test function and again before each data row, so write counts start at zero
    // and no file carries over.
    void init() {
        root = new QTemporaryDir;
        QVERIFY(root->isValid());
        secrets = new MemorySecretStore;
        prefs = new Preferences;
        token = new FarmToken(*secrets, *prefs);
        // The list belongs to the test object, which outlives the row, so it has to be emptied by
        // hand.
        flagChanges.clear();
        // Notes the state at the moment of the change: whether the flag is there now, and how many
        // Keychain writes came before. That is what lets a test check the order of steps that are
        // over by the time provision returns.
        connect(prefs, &Preferences::changed, this, [this](const QString &key) {
            if (key == pending)
                flagChanges.append({prefs->contains(pending), secrets->writes});
        });
    }
    // The token holds references to the store and the preferences, so it goes first.
    void cleanup() {
        delete token;
        delete prefs;
        delete secrets;
        delete root;
    }

    void writesFarmThenMac_data() {
        QTest::addColumn<QByteArray>("existing"); // empty: no file yet
        QTest::addColumn<int>("existingMode");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("no file yet") << QByteArray() << 0 << QByteArray("{\n    \"farm_api_token\": \"new-token\"\n}\n");
        // The portal identity and everything else keep their exact text:
        // the farm's own reader may tell 1.0 from 1, and a 64-bit id must not round.
        QTest::newRow("replaced among others, wider mode")
            << QByteArray(R"({"zeta": 18446744073709551615, "portal": {"machine_id": "m-1", "key": "k"}, "rate": 1.0,
 "farm_api_token": "old", "alpha": [1, 2.50, null, true]})")
            << 0644
            << QByteArray(R"({"zeta": 18446744073709551615, "portal": {"machine_id": "m-1", "key": "k"}, "rate": 1.0,
 "farm_api_token": "new-token", "alpha": [1, 2.50, null, true]})");
        // The new key goes between "alpha" and "portal" and takes over the file's two-space
        // indent. The id is 2^53 + 1; read as a double it would come back as 9007199254740992, so
        // the file cannot simply be parsed and written out again.
        QTest::newRow("added in sorted place")
            << QByteArray("{\n  \"alpha\": 1.0,\n  \"portal\": {\"id\": 9007199254740993}\n}\n") << 0600
            << QByteArray("{\n  \"alpha\": 1.0,\n  \"farm_api_token\": \"new-token\",\n  \"portal\": {\"id\": 9007199254740993}\n}\n");
    }

    void writesFarmThenMac() {
        QFETCH(QByteArray, existing);
        QFETCH(int, existingMode);
        QFETCH(QByteArray, expected);
        QVERIFY(QDir(root->path()).mkdir(QStringLiteral(".project")));
        // An empty value means the file is not created, and the row's mode is then unused.
        if (!existing.isEmpty())
            test::put(secretsFile(), existing, existingMode);

        // Starts as an error, so the check below fails if the lambda is never run.
        Result<bool> r = Error(QStringLiteral("not run"));
        // The token is padded with spaces and a line break; the file and the Keychain must both
        // get it trimmed. The helper reports names created while the lambda runs, which catches
        // the temporary file even though it is gone afterwards.
        const QStringList created = test::filesCreatedDuring(project(), [&] { r = provision(QStringLiteral("  new-token \n")); });
        QVERIFY2(r.ok(), qPrintable(r.message()));
        QCOMPARE(*r, true);

        // Compared byte for byte, not as parsed JSON, because spacing and number spelling have to
        // survive.
        QCOMPARE(test::contents(secretsFile()), expected);
        // The farm's tools know this temp name: nothing else is created beside its secrets.
        QCOMPARE(created.size(), 1);
        // The suffix is an upper-case UUID: 36 characters with its dashes.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\.secrets\\.local\\.tmp-[0-9A-F-]{36}$")).match(created[0]).hasMatch(),
                 qPrintable(created[0]));
        // Also holds for the row that starts at 0644: replacing the file narrows it to its owner.
        QCOMPARE(test::modeOf(secretsFile()), 0600);
        // The temporary file has become the secrets file, so one name is left in the folder.
        QCOMPARE(QDir(project()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("secrets.local.json")});

        QCOMPARE(keychain(), std::optional<QByteArray>("new-token"));
        // Set before the Keychain was written, removed once it read back.
        const QList<QPair<bool, int>> flag{{true, 0}, {false, 1}};
        // The pairs read as flag set after 0 writes, then removed after 1. A flag set too late
        // would show as {true, 1}.
        QCOMPARE(flagChanges, flag);
        QVERIFY(!prefs->contains(pending));
    }

    void noProjectFolderSavesOnlyThisMac() {
        const Result<bool> r = provision(QStringLiteral("tok"));
        QVERIFY(r.ok());
        // Success with false: without a .project folder there is no farm to write to, and the save
        // must not create one.
        QCOMPARE(*r, false);
        QCOMPARE(keychain(), std::optional<QByteArray>("tok"));
        QVERIFY(!QFileInfo::exists(project()));
    }

    void farmSideFailuresChangeNothing_data() {
        // Three values of setup are markers: "folder", "mode 000" and "project file". Any other
        // text is written to the secrets file as it stands, and an empty one leaves the file out.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<FarmAPIProvisionError>("failure");
        QTest::newRow("blank token") << QString() << QStringLiteral(" \n\t ") << FarmAPIProvisionError::empty;
        QTest::newRow("a JSON array") << QStringLiteral("[1, 2]") << QStringLiteral("tok") << FarmAPIProvisionError::unreadable;
        QTest::newRow("not JSON") << QStringLiteral("{\"portal\": ") << QStringLiteral("tok") << FarmAPIProvisionError::unreadable;
        QTest::newRow("a folder in its place") << QStringLiteral("folder") << QStringLiteral("tok") << FarmAPIProvisionError::unreadable;
        QTest::newRow("no read permission") << QStringLiteral("mode 000") << QStringLiteral("tok") << FarmAPIProvisionError::unreadable;
        QTest::newRow("project is a file") << QStringLiteral("project file") << QStringLiteral("tok") << FarmAPIProvisionError::unwritable;
    }

    void farmSideFailuresChangeNothing() {
        QFETCH(QString, setup);
        QFETCH(QString, raw);
        QFETCH(FarmAPIProvisionError, failure);
        // With .project itself a file there is nothing to read and no folder to write in, so this
        // case gives unwritable where the others with a token give unreadable.
        if (setup == QLatin1String("project file")) {
            test::put(project(), "not a folder", 0644);
        } else {
            QVERIFY(QDir(root->path()).mkdir(QStringLiteral(".project")));
            if (setup == QLatin1String("folder")) {
                QVERIFY(QDir(project()).mkdir(QStringLiteral("secrets.local.json")));
            } else if (setup == QLatin1String("mode 000")) {
                if (::geteuid() == 0)
                    QSKIP("root reads any file");
                test::put(secretsFile(), R"({"portal": "p"})", 0);
            } else if (!setup.isEmpty()) {
                test::put(secretsFile(), setup.toUtf8(), 0644);
            }
        }
        const QByteArray before = test::contents(secretsFile());
        // A second look at these names after the save shows that no temporary file was left
        // behind.
        const QStringList filesBefore = QDir(project()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const Result<bool> r = provision(raw);
        QVERIFY(!r.ok());
        QCOMPARE(farmprovision::errorCase(r.error()), failure);
        QCOMPARE(r.error().message, farmprovision::sentence(failure));
        QCOMPARE(test::contents(secretsFile()), before);
        QCOMPARE(QDir(project()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), filesBefore);
        // The farm side comes first, so its failure has to stop the save before the flag is set or
        // the Keychain is touched.
        QCOMPARE(secrets->writes, 0);
        QVERIFY(flagChanges.isEmpty());
    }

    // Whatever the farm's secrets file is, Save answers at once: a FIFO in its
    // place (nothing ever writes to it) or a file far larger than any the
    // farm writes is not waited on or taken in, and nothing is written.
    void aSecretsFileThatIsNoSmallFileIsRefusedAtOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("larger than a mebibyte") << "large";
    }
    void aSecretsFileThatIsNoSmallFileIsRefusedAtOnce() {
        QFETCH(QString, kind);
        QVERIFY(QDir(root->path()).mkdir(QStringLiteral(".project")));
        // The large file is valid JSON: 2^20 filler bytes and 14 around them, 1048590 in all. Only
        // its size can make it unreadable.
        if (kind == QLatin1String("fifo"))
            QVERIFY(test::makeFifo(secretsFile()));
        else
            test::put(secretsFile(), "{\"portal\": \"" + QByteArray(1 << 20, 'p') + "\"}", 0600);
        Status written;
        // Calls the farm side directly, not through provision, so the time measured is that of the
        // file work alone.
        QVERIFY2(test::returnsAtOnce(secretsFile(), [&] { written = FarmAPIProvision::writeFarmSide(root->path(), "tok"); }),
                 "the save waited on the FIFO");
        QCOMPARE(farmprovision::errorCase(written.error()), FarmAPIProvisionError::unreadable);
        // isFile is false for a FIFO, so this shows that the FIFO was not replaced by a regular
        // file.
        QCOMPARE(QFileInfo(secretsFile()).isFile(), kind == QLatin1String("large"));
        // QDir::System is needed here: without it a FIFO would not be listed.
        QCOMPARE(QDir(project()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("secrets.local.json")});
    }

    // The farm already holds the new token; the flag stays until a save verifies.
    void unverifiedKeychainKeepsFlag() {
        QVERIFY(QDir(root->path()).mkdir(QStringLiteral(".project")));
        // The store ignores the write, so reading the token back cannot confirm it.
        secrets->ignoreWrites = true;
        const Result<bool> r = provision(QStringLiteral("tok"));
        QVERIFY(!r.ok());
        QCOMPARE(farmtoken::errorCase(r.error()), FarmTokenError::unverified);
        // The file is not rolled back when the Keychain fails, so the two sides now differ, and
        // the flag checked below is what records that.
        QCOMPARE(QJsonDocument::fromJson(test::contents(secretsFile())).object().value(QStringLiteral("farm_api_token")),
                 QJsonValue(QStringLiteral("tok")));
        QVERIFY(prefs->contains(pending));
    }

    void writeFailureSentences_data() {
        QTest::addColumn<AtomicFile::Stage>("stage");
        QTest::addColumn<QString>("sentence");
        const QString unwritable = QStringLiteral(
            "Could not create a temporary file beside the farm's secrets.local.json. Nothing was changed.");
        // Failing to create the temporary file and failing to fill it share one sentence, since
        // the old file is untouched either way.
        QTest::newRow("create") << AtomicFile::Stage::create << unwritable;
        QTest::newRow("write") << AtomicFile::Stage::write << unwritable;
        QTest::newRow("check") << AtomicFile::Stage::check
                               << QStringLiteral("The updated secrets file could not be verified after writing. Nothing was replaced.");
        QTest::newRow("replace") << AtomicFile::Stage::replace
                                 << QStringLiteral("Could not put the updated secrets file in place. The previous file is untouched.");
        // The new file is in place by then: the sentence must not say otherwise.
        QTest::newRow("confirm") << AtomicFile::Stage::confirm
                                 << QStringLiteral("The farm's secrets.local.json was replaced, but the new file could not be "
                                                   "verified. This Mac still uses its previous token \u2014 check that file, "
                                                   "then save the token again.");
    }

    void writeFailureSentences() {
        QFETCH(AtomicFile::Stage, stage);
        QFETCH(QString, sentence);
        // Goes through both steps, from file stage to provisioning error and from there to the
        // sentence, so a wrong mapping in either one shows.
        QCOMPARE(farmprovision::sentence(FarmAPIProvision::writeFailure(stage)), sentence);
    }

    void fixedSentences() {
        QCOMPARE(farmprovision::sentence(FarmAPIProvisionError::empty), QStringLiteral("Enter a nonempty farm API token."));
        QCOMPARE(farmprovision::sentence(FarmAPIProvisionError::unreadable),
                 QStringLiteral("The farm's secrets.local.json could not be read as JSON. Nothing was written \u2014 "
                                "repair or remove that file first; it may hold the portal identity."));
    }
};


QTEST_GUILESS_MAIN(FarmAPIProvisionTest)
#include "FarmAPIProvisionTest.moc"
