/*
 * Drives the writes that put a machine's credential and its setup record on disk, each test in a
 * temporary root of its own. Single steps go through commitHeld, which raises the shared flag
 * Writes::registering around Writes::commit, because commit refuses while the flag is down. Paste
 * and registerGuarded are entered with the flag down, and are refused when it is already up. The
 * registerGuarded tests pass a coroutine in place of the real request, so they can look at the
 * disk before, during and after it. Results are mostly read back from disk through record() and
 * stored().
 */
#include "machinelink/MachineCredentialStore.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "machinelink/SetupResume.h"

#include "support/Await.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using tovrel::test::put;
using Writes = MachineLinkBootstrap;

namespace {

// Two different machines. Credential text in these tests is an id, a dot and a secret part, so kA
// + ".s" belongs to kA. The ids contain lower-case letters, which lets toUpper() produce another
// spelling of the same id.
const QString kA = QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");
const QString kB = QStringLiteral("8c7b6a5d-4e3f-4a1b-9c8d-7e6f5a4b3c2d");
const QString kOrg = QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b");

// A failed load and an absent record both come back as nullopt. Tests that dereference the result
// rely on an earlier step having written a record.
std::optional<SetupResumeRecord> record(const QString &root) {
    const auto loaded = SetupResume::load(root);
    return loaded ? *loaded : std::nullopt;
}

// A read error is folded into nullopt as well, so comparing with nullopt shows that no credential
// could be read, not why.
std::optional<QString> stored(const QString &root) {
    const auto read = MachineCredentialStore::readStored(root);
    return read ? *read : std::nullopt;
}

// The state an intent leaves behind: an organisation, no machine id and no saved credential. The
// guard reports it as Existing::unfinished.
SetupResumeRecord unfinished() {
    SetupResumeRecord r;
    r.orgId = kOrg;
    r.credentialSaved = false;
    return r;
}

// Like unfinished() but with a machine id, which changes the outcome: the guard reports
// Existing::machine, and a credential for a different id no longer fits.
SetupResumeRecord naming(const QString &machineId) {
    SetupResumeRecord r;
    r.orgId = kOrg;
    r.machineId = machineId;
    r.credentialSaved = false;
    return r;
}

// Runs one commit while holding the flag, as every writer does.
Result<std::optional<QString>> commitHeld(const CredentialWrite &write, const QString &root) {
    // The flag is shared by the whole process and is dropped to false afterwards, not put back to
    // its earlier value. A test that holds the flag itself must therefore not call this helper in
    // between.
    Writes::registering = true;
    Result<std::optional<QString>> out = Writes::commit(write, root);
    Writes::registering = false;
    return out;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the rows for the slot of
// the same name, and cleanup() is a hook, not a test.
class CredentialWritesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test and every data row, so a path that leaves the flag up fails in the
    // test that caused it instead of upsetting a later one.
    void cleanup() { QVERIFY(!Writes::registering); }

    void commitNeedsTheFlag() {
        QTemporaryDir root;
        // Nobody holds the flag here, yet the error kind is the one also given when another
        // registration is running. The absent record file shows that the refusal comes before any
        // write.
        const auto refused = Writes::commit(CredentialWrite::intent(kOrg, QStringLiteral("Harbor")), root.path());
        QCOMPARE(LinkError::kindOf(refused.error()), LinkError::Kind::registrationInFlight);
        QVERIFY(!QFileInfo::exists(SetupResume::path(root.path())));
    }

    // intent -> registered -> stored, every other field kept.
    void recordMovesThroughTheRegistration() {
        QTemporaryDir root;
        // Seeds values with different fates: version and tunnelHostname must survive the whole
        // sequence, while the old machineName must be cleared by the intent.
        SetupResumeRecord start;
        start.version = 3;
        start.tunnelHostname = QStringLiteral("a.example.net");
        start.machineName = QStringLiteral("stale");
        QVERIFY(SetupResume::save(start, root.path()).ok());

        QVERIFY(commitHeld(CredentialWrite::intent(kOrg, QStringLiteral("Harbor")), root.path()).ok());
        // Built from start, not from a blank record, so the full comparison also catches a field
        // the intent drops or changes by accident.
        SetupResumeRecord expected = start;
        expected.orgId = kOrg;
        expected.orgName = QStringLiteral("Harbor");
        expected.machineName.reset();
        expected.credentialSaved = false;
        QCOMPARE(record(root.path()), expected);
        QVERIFY(record(root.path())->isUnfinished());

        // The answer carries both the machine's data and its credential, but this step records
        // only the former. credentialSaved stays false until the separate credential write
        // succeeds, so an interruption in between remains visible.
        const OrgRegistration::Registration answer{kA, kOrg, QStringLiteral("studio-mac"), kA + ".secret"};
        QVERIFY(commitHeld(CredentialWrite::registered(answer, QStringLiteral("Harbor")), root.path()).ok());
        const SetupResumeRecord registered = *record(root.path());
        QCOMPARE(registered.machineId, kA);
        QCOMPARE(registered.machineName, QStringLiteral("studio-mac"));
        // Nothing passed in supplies this value; the commit fills it, so only its presence can be
        // checked.
        QVERIFY(registered.registeredAt);
        QCOMPARE(registered.credentialSaved, false);
        QCOMPARE(registered.tunnelHostname, start.tunnelHostname);

        // The id is in upper case while the record has it in lower case. Ids match regardless of
        // case, the credential is stored exactly as given, and the record is not respelled. The
        // nullopt states that the caller expects no credential on disk yet.
        const auto saved = commitHeld(CredentialWrite::credential(kA.toUpper() + ".secret", std::nullopt), root.path());
        QVERIFY2(saved.ok(), qPrintable(saved.message()));
        // Success has two forms: an empty inner optional means nothing to report, a filled one
        // carries a warning.
        QCOMPARE(*saved, std::optional<QString>());
        QCOMPARE(stored(root.path()), kA.toUpper() + ".secret");
        QCOMPARE(record(root.path())->machineId, kA); // the record's own spelling
        QCOMPARE(record(root.path())->credentialSaved, true);
        QCOMPARE(record(root.path())->version, 3);
    }

    // The credential write refuses before writing when the disk is not what
    // the caller believes, or the record belongs to another machine.
    void credentialWriteRefusals_data() {
        QTest::addColumn<QString>("storedNow"); // empty: none
        QTest::addColumn<QString>("replacing"); // empty: none
        QTest::addColumn<QString>("recordMachine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // The caller's belief is compared with the disk in both directions. Here kA.x is stored
        // but the caller claims none; in the next row the caller claims kA.x but nothing is
        // stored. Both get the same message.
        QTest::newRow("stored, caller thinks none") << kA + ".x" << QString() << QString() << kA + ".y"
                                                    << "this Mac's credential changed while it was being saved; nothing was written.";
        QTest::newRow("none, caller thinks one") << QString() << kA + ".x" << QString() << kA + ".y"
                                                 << "this Mac's credential changed while it was being saved; nothing was written.";
        // Disk and belief agree on no credential, so only the record can cause this refusal. The
        // message names kB, the machine in the record, not kA from the refused text.
        QTest::newRow("another machine") << QString() << QString() << kB << kA + ".y"
                                         << "this Mac is set up as machine " + kB +
                                                "; a credential for another machine was not saved. Its owner re-issues "
                                                "that machine's credential, or registers this Mac again in Set up this Mac.";
        // With no record and no stored credential to disagree with, the form of the text is the
        // only reason left to refuse.
        QTest::newRow("malformed") << QString() << QString() << QString() << QStringLiteral("nope")
                                   << machinecredential::sentence(MachineCredentialError::malformed);
    }
    void credentialWriteRefusals() {
        QFETCH(QString, storedNow);
        QFETCH(QString, replacing);
        QFETCH(QString, recordMachine);
        QFETCH(QString, text);
        QFETCH(QString, error);
        QTemporaryDir root;
        if (!storedNow.isEmpty())
            put(MachineCredentialStore::path(root.path()), storedNow.toUtf8());
        if (!recordMachine.isEmpty())
            QVERIFY(SetupResume::save(naming(recordMachine), root.path()).ok());
        // Taken before the attempt to show that a refusal leaves the record alone. In rows without
        // a record it is nullopt, so a refused write must not start one either.
        const auto before = record(root.path());
        // An empty column has to become nullopt: passed on as it is, it would claim that an empty
        // credential is stored.
        const auto refused = commitHeld(
            CredentialWrite::credential(text, replacing.isEmpty() ? std::nullopt : std::optional(replacing)), root.path());
        QCOMPARE(refused.message(), error);
        QCOMPARE(stored(root.path()), storedNow.isEmpty() ? std::nullopt : std::optional(storedNow));
        QCOMPARE(record(root.path()), before);
    }

    // The machine id is taken from the credential itself: kA.s gives kA. The organisation stays
    // unset, since the text does not contain it.
    void credentialWithoutRecordStartsOne() {
        QTemporaryDir root;
        QVERIFY(commitHeld(CredentialWrite::credential(kA + ".s", std::nullopt), root.path()).ok());
        SetupResumeRecord expected;
        expected.machineId = kA;
        expected.credentialSaved = true;
        QCOMPARE(record(root.path()), expected);
    }

    // Once the credential is in place a failed record update is a warning.
    void recordFailureAfterTheCredentialIsAWarning() {
        QTemporaryDir root;
        // A folder with a child occupies the record's own path, so no file can be moved there,
        // while the credential's path stays free.
        QVERIFY(QDir().mkpath(SetupResume::path(root.path()) + "/x"));
        const auto saved = commitHeld(CredentialWrite::credential(kA + ".s", std::nullopt), root.path());
        QVERIFY(saved.ok());
        QVERIFY(saved->has_value());
        // Only the beginning is compared, which leaves the reason after the last colon open.
        QVERIFY(saved->value().startsWith("the credential is stored, but the setup record could not say so: Could not "
                                          "put the setup resume record in place: "));
        QCOMPARE(stored(root.path()), kA + ".s");
    }

    // The argument is the record that stood before the intent. It replaces the current one
    // completely, so the organisation from unfinished() does not survive, and nullopt removes the
    // file instead of leaving an empty record.
    void forgetIntentRestoresOrRemoves() {
        QTemporaryDir root;
        QVERIFY(SetupResume::save(unfinished(), root.path()).ok());
        SetupResumeRecord earlier;
        earlier.tunnelHostname = QStringLiteral("h.example.net");
        QVERIFY(commitHeld(CredentialWrite::forgetIntent(earlier), root.path()).ok());
        QCOMPARE(record(root.path()), earlier);
        QVERIFY(commitHeld(CredentialWrite::forgetIntent(std::nullopt), root.path()).ok());
        QVERIFY(!QFileInfo::exists(SetupResume::path(root.path())));
    }

    // The older copy counts unless the record names another machine.
    void diskNowTakesTheOlderCopyOnlyWhenItFits_data() {
        QTest::addColumn<QString>("recordMachine"); // empty: no record; "-": a record without machine
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("credential");
        QTest::newRow("no record") << QString() << kA + ".old" << false << kA + ".old";
        QTest::newRow("record without machine") << "-" << kA + ".old" << false << kA + ".old";
        // The record has kA in upper case and the older copy in lower case, which still counts as
        // the same machine. With kB in the record, the next row ignores the copy and finds no
        // credential.
        QTest::newRow("same machine, other case") << kA.toUpper() << kA + ".old" << false << kA + ".old";
        QTest::newRow("other machine") << kB << kA + ".old" << false << QString();
        // Both files exist here, kA.old at the legacy path and kA.new at the current one, and the
        // current one is taken.
        QTest::newRow("stored wins") << QString() << kA + ".old" << true << kA + ".new";
    }
    void diskNowTakesTheOlderCopyOnlyWhenItFits() {
        QFETCH(QString, recordMachine);
        QFETCH(QString, legacy);
        // This local hides the helper stored(), so the helper cannot be called inside this test.
        QFETCH(bool, stored);
        QFETCH(QString, credential);
        QTemporaryDir root;
        // Saves a default record, so the file exists but names no machine. That differs from the
        // empty column, where there is no file at all.
        if (recordMachine == QLatin1String("-"))
            QVERIFY(SetupResume::save(SetupResumeRecord{}, root.path()).ok());
        else if (!recordMachine.isEmpty())
            QVERIFY(SetupResume::save(naming(recordMachine), root.path()).ok());
        put(MachineCredentialStore::legacyPath(root.path()), legacy.toUtf8());
        if (stored)
            put(MachineCredentialStore::path(root.path()), (kA + ".new").toUtf8());
        const auto disk = Writes::diskNow(root.path());
        QVERIFY(disk.ok());
        QCOMPARE(disk->credential.value_or(QString()), credential);
    }

    void pasteChecksTheFormFirstThenTheFlag() {
        QTemporaryDir root;
        // Both results are collected before the flag is dropped and checked only afterwards. A
        // failing QCOMPARE returns from the test at once, and placed any earlier it would leave
        // the flag up.
        Writes::registering = true;
        const auto malformed = Writes::paste(QStringLiteral("nope"), root.path(), std::nullopt);
        const auto busy = Writes::paste(kA + ".s", root.path(), std::nullopt);
        Writes::registering = false;
        // The flag was up for both calls, yet the malformed text is reported as malformed, which
        // proves that the form is checked first.
        QCOMPARE(machinecredential::errorCase(malformed.error()), MachineCredentialError::malformed);
        QCOMPARE(LinkError::kindOf(busy.error()), LinkError::Kind::registrationInFlight);

        // Surrounding spaces and the newline are trimmed before storing, so text copied with stray
        // whitespace is accepted.
        QVERIFY(Writes::paste("  " + kA + ".s\n", root.path(), std::nullopt).ok());
        // The paste that follows still claims that nothing is stored, although kA.s now is, and is
        // refused for that reason.
        QCOMPARE(stored(root.path()), kA + ".s");
        // A failed paste clears the flag too (checked in cleanup()).
        QVERIFY(!Writes::paste(kA + ".t", root.path(), std::nullopt).ok());
    }

    // True means the failure proves that no machine was created. Statuses 400 to 499 count as
    // proof, with 499 and 500 marking the upper edge. A 0, a 201 or an unreadable answer leaves
    // the question open, so those must give false.
    void definitelyNotMinted_data() {
        QTest::addColumn<Error>("error");
        QTest::addColumn<bool>("notMinted");
        QTest::newRow("bad endpoint") << OrgRegistration::badEndpoint("x") << true;
        QTest::newRow("not signed in") << OrgRegistration::notSignedIn() << true;
        QTest::newRow("400") << OrgRegistration::http(400, "x") << true;
        QTest::newRow("401") << OrgRegistration::http(401, "") << true;
        QTest::newRow("499") << OrgRegistration::http(499, "") << true;
        QTest::newRow("0") << OrgRegistration::http(0, "") << false;
        QTest::newRow("201") << OrgRegistration::http(201, "") << false;
        QTest::newRow("500") << OrgRegistration::http(500, "") << false;
        QTest::newRow("unparseable") << OrgRegistration::unparseable("x") << false;
        QTest::newRow("transport") << OrgRegistration::transport("x") << false;
        // Even a 403 gives false when it is a LinkError: the status counts only on errors of the
        // registration request.
        QTest::newRow("another kind") << LinkError::http(403) << false;
    }
    void definitelyNotMinted() {
        QFETCH(Error, error);
        QFETCH(bool, notMinted);
        QCOMPARE(Writes::definitelyNotMinted(error), notMinted);
    }

    // The guard's three refusals send nothing.
    void guardRefusesWhatTheDiskShows_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("existing");
        QTest::newRow("machine") << "machine" << int(LinkError::Existing::machine);
        QTest::newRow("unfinished") << "unfinished" << int(LinkError::Existing::unfinished);
        QTest::newRow("credential") << "credential" << int(LinkError::Existing::credential);
    }
    void guardRefusesWhatTheDiskShows() {
        QFETCH(QString, setup);
        QFETCH(int, existing);
        QTemporaryDir root;
        // naming(kB) has no saved credential either, but its machine id decides, so it is reported
        // as machine, not as unfinished. The last branch has a credential and no record, which is
        // enough for a refusal.
        if (setup == QLatin1String("machine"))
            QVERIFY(SetupResume::save(naming(kB), root.path()).ok());
        else if (setup == QLatin1String("unfinished"))
            QVERIFY(SetupResume::save(unfinished(), root.path()).ok());
        else
            put(MachineCredentialStore::path(root.path()), (kB + ".s").toUtf8());
        int sent = 0;
        // The false keeps the disk check switched on. The coroutine captures sent by reference and
        // counts its calls; a refusal must come before it runs, so its own 500 never reaches the
        // result.
        const Writes::Registered out = test::await(Writes::registerGuarded(
            kOrg, std::nullopt, root.path(), false, [&]() -> QCoro::Task<Result<OrgRegistration::Registration>> {
                ++sent;
                co_return OrgRegistration::http(500, "");
            }));
        QCOMPARE(sent, 0);
        QVERIFY(!out.registration);
        QCOMPARE(int(*LinkError::existingOf(*out.error)), existing);
        if (existing == int(LinkError::Existing::machine))
            QVERIFY(out.error->message.contains(kB));
    }

    // A failure that proves nothing was minted undoes the intent; any other
    // leaves the record unfinished.
    void guardAfterAFailedRequest_data() {
        QTest::addColumn<Error>("failure");
        QTest::addColumn<bool>("before"); // a record stood there before
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("500") << OrgRegistration::http(500, "") << false << false;
        QTest::newRow("unparseable") << OrgRegistration::unparseable("x") << false << false;
        // The earlier record is not restored here: after a transport error the request may still
        // have arrived, so the unfinished mark has to stay.
        QTest::newRow("transport") << OrgRegistration::transport("x") << true << false;
        QTest::newRow("401, none before") << OrgRegistration::http(401, "") << false << true;
        QTest::newRow("403, record before") << OrgRegistration::http(403, "") << true << true;
        QTest::newRow("409") << OrgRegistration::http(409, "") << false << true;
        QTest::newRow("422") << OrgRegistration::http(422, "") << true << true;
        QTest::newRow("bad endpoint") << OrgRegistration::badEndpoint("x") << false << true;
        QTest::newRow("not signed in") << OrgRegistration::notSignedIn() << true << true;
    }
    void guardAfterAFailedRequest() {
        QFETCH(Error, failure);
        QFETCH(bool, before);
        QFETCH(bool, forgotten);
        QTemporaryDir root;
        SetupResumeRecord earlier;
        earlier.tunnelHostname = QStringLiteral("t.example.net");
        if (before)
            QVERIFY(SetupResume::save(earlier, root.path()).ok());
        std::optional<SetupResumeRecord> during;
        const Writes::Registered out = test::await(Writes::registerGuarded(
            kOrg, QStringLiteral("Harbor"), root.path(), false,
            [&]() -> QCoro::Task<Result<OrgRegistration::Registration>> {
                // Read from inside the request, the one moment when the intent is written and not
                // yet undone or completed.
                during = record(root.path());
                co_return Error(failure); // a copy: the result is moved out

            }));
        QVERIFY(during && during->isUnfinished()); // the intent was on disk before the request
        QVERIFY(!out.registration);
        // The caller gets the request's own error, whether or not the intent was undone.
        QCOMPARE(*out.error, failure);
        // Three end states: a 500 keeps the unfinished record, a 403 with a record before brings
        // back that record with its tunnelHostname, and a 401 with none before leaves no file.
        if (!forgotten)
            QVERIFY(record(root.path())->isUnfinished());
        else if (before)
            QCOMPARE(record(root.path()), earlier);
        else
            QVERIFY(!QFileInfo::exists(SetupResume::path(root.path())));
    }

    // One call goes through intent, registration and credential. The answer has no organisation
    // name, so Harbor in the record comes from the argument, while the machine id comes from the
    // answer.
    void guardStoresWhatTheControlPlaneMinted() {
        QTemporaryDir root;
        const OrgRegistration::Registration answer{kA, kOrg, QStringLiteral("mac"), kA + ".minted"};
        const Writes::Registered out = test::await(Writes::registerGuarded(
            kOrg, QStringLiteral("Harbor"), root.path(), false,
            [&]() -> QCoro::Task<Result<OrgRegistration::Registration>> { co_return answer; }));
        QCOMPARE(out.registration, answer);
        QVERIFY(!out.error);
        QCOMPARE(stored(root.path()), kA + ".minted");
        const SetupResumeRecord r = *record(root.path());
        QCOMPARE(r.orgName, QStringLiteral("Harbor"));
        QCOMPARE(r.machineId, kA);
        QCOMPARE(r.credentialSaved, true);
    }

    // Minted but not storable: the record names the machine, no credential.
    void guardReportsACredentialItCouldNotStore() {
        QTemporaryDir root;
        // The answer names kA but its credential belongs to kB. The record already says kA when
        // the credential is written, so that write is refused as otherMachine.
        const OrgRegistration::Registration answer{kA, kOrg, QStringLiteral("mac"), kB + ".for-another"};
        const Writes::Registered out = test::await(Writes::registerGuarded(
            kOrg, std::nullopt, root.path(), false,
            [&]() -> QCoro::Task<Result<OrgRegistration::Registration>> { co_return answer; }));
        // Registration and error are both filled: the machine exists although its credential was
        // not saved, so callers must not treat the two as alternatives.
        QVERIFY(out.registration);
        QCOMPARE(LinkError::kindOf(*out.error), LinkError::Kind::otherMachine);
        QCOMPARE(record(root.path())->machineId, kA);
        QCOMPARE(record(root.path())->credentialSaved, false);
        QCOMPARE(stored(root.path()), std::nullopt);
    }

    // "Register another machine anyway" skips the disk check; the flag does not.
    void guardOverridesAndFlag() {
        QTemporaryDir root;
        QVERIFY(SetupResume::save(unfinished(), root.path()).ok());
        const OrgRegistration::Registration answer{kA, kOrg, QString(), kA + ".m"};
        auto send = [&]() -> QCoro::Task<Result<OrgRegistration::Registration>> { co_return answer; };
        // The same arguments are used twice, with only the flag changed. While it is up even the
        // override is refused; once it is down the call succeeds despite the unfinished record,
        // which would stop it without the override.
        Writes::registering = true;
        const Writes::Registered busy = test::await(Writes::registerGuarded(kOrg, std::nullopt, root.path(), true, send));
        Writes::registering = false;
        QCOMPARE(LinkError::kindOf(*busy.error), LinkError::Kind::registrationInFlight);
        const Writes::Registered anyway = test::await(Writes::registerGuarded(kOrg, std::nullopt, root.path(), true, send));
        QVERIFY(anyway.registration && !anyway.error);
        QCOMPARE(stored(root.path()), kA + ".m");
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include has to stay,
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(CredentialWritesTest)
#include "CredentialWritesTest.moc"

