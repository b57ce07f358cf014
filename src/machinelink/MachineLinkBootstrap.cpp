/*
 * Links this Mac to the control plane: a pass finds or obtains the machine credential, runs the
 * installer if needed, asks for the tunnel and reports each outcome as a status line. run() admits
 * one pass at a time, and decideAndAct() picks the path from the setup record and the credential
 * on disk. Passes, pasted credentials and registrations share the `registering` flag, which
 * commit() requires before it writes. Work is suspended at each co_await, so the members of the
 * object may be used afterwards only once a QPointer shows that it still exists. The last
 * functions talk to the credential endpoint and check its answers.
 */
#include "machinelink/MachineLinkBootstrap.h"

#include "core/Json.h"
#include "core/ShownText.h"
#include "farmservice/FarmDaemon.h"
#include "machinelink/ControlPlaneHttp.h"
#include "machinelink/MachineCredentialStore.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/OwnerSetupChanges.h"
#include "machinelink/SetupResume.h"
#include "platform/ServiceManager.h"
#include "publishing/PublishAPI.h"
#include "publishing/TovrelAccount.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>

namespace tovrel {

namespace {

const QString kNotLinked = QStringLiteral("Not linked: ");

// Clears the registration flag on every way out of the scope that set it.
struct FlagRelease {
    // In a coroutine this runs at co_return or when the suspended frame is destroyed, so the flag
    // stays set across every co_await in between. Create one only after finding the flag clear and
    // setting it; otherwise it would clear a flag that someone else holds.
    ~FlagRelease() { MachineLinkBootstrap::registering = false; }
};

// For machine ids, which are UUIDs: their hex digits mean the same in either case, so "AB12" and
// "ab12" must match.
bool sameIgnoringCase(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A missing record becomes a blank one, but a failed load stays an error. If it became blank too,
// the next commit would save over a record it had not been able to load.
Result<SetupResumeRecord> loadOrNew(const QString &root) {
    Result<std::optional<SetupResumeRecord>> loaded = SetupResume::load(root);
    if (!loaded)
        return loaded.error();
    return std::move(loaded).value().value_or(SetupResumeRecord{});
}

// commit() has three outcomes: an error, success with a warning text, and plain success, which is
// this empty optional.
Result<std::optional<QString>> noWarning() {
    return std::optional<QString>();
}

} // namespace

MachineLinkBootstrap &MachineLinkBootstrap::shared() {
    // Parented to the application so it goes with it, on the main thread.
    static QPointer<MachineLinkBootstrap> instance;
    // The QPointer turns null when the application deletes the object, so this test never hands
    // out a dangling reference.
    if (!instance)
        instance = new MachineLinkBootstrap(QCoreApplication::instance());
    return *instance;
}

// The new text is stored before the signal goes out, so a slot that reads the status sees the new
// one. Saying the same text twice emits nothing.
void MachineLinkBootstrap::setStatus(QString status) {
    if (status == m_status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

void MachineLinkBootstrap::setRunning(bool running) {
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
}

// ---- the pass ----

QCoro::Task<void> MachineLinkBootstrap::run(MachineLinkPorts ports) {
    // A call during a pass returns at once and is not queued. The flag is set before the first
    // co_await, so a second call cannot slip in while this one is suspended.
    if (m_running)
        co_return;
    // `ports` was taken by value and lives in this frame until both looks are over. The coroutines
    // started from here hold it by reference and depend on that.
    QPointer<MachineLinkBootstrap> self(this);
    setRunning(true);
    m_redecide = false;
    QCoro::Task<void> first = decideAndAct(ports);
    co_await first;
    if (!self)
        co_return;
    // A re-issue that found the disk changed asks for exactly one more look.
    if (m_redecide) {
        // The second look may set this again, but nothing reads it after that and the next pass
        // clears it, so a disk that keeps changing cannot make the pass loop.
        m_redecide = false;
        QCoro::Task<void> second = decideAndAct(ports);
        co_await second;
        if (!self)
            co_return;
    }
    setRunning(false);
}

// Matches backticks, "$(", a "$ " prompt, a pipe into a shell, options, known tools followed by a
// blank, and some script names. An option's dash must start the text or follow a blank, so "
// --force" matches and "re-issued" does not. In the same way "git pull" matches, but "git" at the
// very end of a sentence does not.
bool MachineLinkBootstrap::looksLikeCommand(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("`|\\$\\(|(^|\\s)\\$\\s|\\|\\s*(ba|z)?sh\\b|(^|\\s)--?[A-Za-z]|"
                       "\\b(sudo|chmod|chown|launchctl|curl|wget|brew|npm|npx|pip3?|uv|python3?|git|xcode-select|farmctl)\\s|"
                       "\\b(un)?install\\.sh\\b|\\bplists\\.sh\\b|/bin/(ba|z)?sh\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

// The report port gets the text unchanged even when the status is replaced, so the full wording is
// kept there.
void MachineLinkBootstrap::say(const QString &text, const MachineLinkPorts &ports) {
    ports.report(text);
    // What the installer printed may be a command to paste; the screen shows
    // a pointer to the log instead.
    setStatus(looksLikeCommand(text) ? installerRefusedStatus : text);
}

// Tests the token, the address and the farm before it looks at the disk; each refusal says why and
// ends the pass. After that a stored credential leads to the tunnel or the installer, a record
// that names a machine without a credential leads to a re-issue, and an unfinished record stops
// the pass. Only when none of these applies is a registration tried.
QCoro::Task<void> MachineLinkBootstrap::decideAndAct(const MachineLinkPorts &ports) {
    QPointer<MachineLinkBootstrap> self(this);
    QCoro::Task<std::optional<QString>> asking = ports.accessToken();
    const std::optional<QString> bearer = co_await asking;
    if (!self)
        co_return;
    if (!bearer || bearer->isEmpty()) {
        say(noTokenStatus, ports);
        co_return;
    }
    const std::optional<QUrl> base = ports.apiBase();
    if (!base || !base->isValid()) {
        say(noBaseStatus, ports);
        co_return;
    }
    if (!ports.farmInstalled()) {
        say(notInstalledStatus, ports);
        co_return;
    }
    // An address without a host is shown whole, so that the status does not read "Linked to ."
    // with nothing in it.
    const QString host = base->host().isEmpty() ? base->toString() : base->host();
    const QString root = ports.root();

    Result<std::optional<SetupResumeRecord>> record = SetupResume::load(root);
    if (!record) {
        say(kNotLinked + record.message(), ports);
        co_return;
    }
    Result<std::optional<QString>> stored = MachineCredentialStore::readStored(root);
    // A failed read must not count as "no credential": the pass would go on to re-issue or
    // register for a Mac that may still hold one.
    if (!stored) {
        say(kNotLinked + stored.message(), ports);
        co_return;
    }

    // An older installation kept the credential in the farm's project folder.
    if (!stored->has_value() && !(record->has_value() && (*record)->isUnfinished())) {
        // Not reached while the record is unfinished. Moving the old credential then would write
        // its machine into that record and mark it saved, and the registration of unknown outcome
        // would be forgotten.
        const Result<std::optional<QString>> legacy = legacyCredential(root);
        if (!legacy) {
            say(kNotLinked + legacy.message(), ports);
            co_return;
        }
        if (legacy->has_value()) {
            // Starts out as the in-flight error, so a flag held elsewhere takes the same way out
            // below as a move that failed.
            Result<std::optional<QString>> moved = LinkError::registrationInFlight();
            if (!registering) {
                registering = true;
                // Clears the flag at the end of this block, before rotate() or registerGuarded()
                // further down has to take it.
                FlagRelease release;
                moved = commit(CredentialWrite::credential(**legacy, std::nullopt), root);
            }
            const std::optional<LinkError::Kind> kind = moved ? std::nullopt : LinkError::kindOf(moved.error());
            // These two refusals do not end the pass. With otherMachine the old copy belongs to a
            // machine other than the recorded one, and with changedUnderfoot the stored credential
            // is no longer the absent one seen above. In both cases commit() has written nothing,
            // and the fresh read below decides what happens next.
            if (!moved && kind != LinkError::Kind::otherMachine && kind != LinkError::Kind::changedUnderfoot) {
                say(QStringLiteral("Not linked: this Mac's earlier credential could not be moved into place: ") +
                        moved.message(),
                    ports);
                co_return;
            }
        }
    }

    // The move may have changed both files, so both are read again. With the earlier copies, a
    // credential that had just been moved would still look missing and be re-issued or registered
    // anew.
    record = SetupResume::load(root);
    if (!record) {
        say(kNotLinked + record.message(), ports);
        co_return;
    }
    stored = MachineCredentialStore::readStored(root);
    if (!stored) {
        say(kNotLinked + stored.message(), ports);
        co_return;
    }

    QString unfinishedNote, portalNote;
    if (record->has_value()) {
        const SetupResumeRecord &r = **record;
        if (r.tunnelHostname) {
            // A failure here only adds a note to the status line, because the link itself does not
            // depend on the portal host.
            const Result<bool> recorded = OwnerBootstrap::recordPortalHost(*r.tunnelHostname, root);
            if (!recorded)
                portalNote = QStringLiteral(" Portal host not recorded: ") + recorded.message();
            else if (*recorded)
                Q_EMIT OwnerSetupChanges::shared().changed();
        }
        // While the flag is set, an unfinished record may simply belong to a registration that is
        // still waiting for its answer, so the warning is held back.
        if (r.isUnfinished() && !registering)
            unfinishedNote = QStringLiteral(" A registration from this Mac did not finish and its outcome is unknown: "
                                            "check the machines on ") +
                             TovrelAccount::host() + QStringLiteral(" for one this Mac does not use.");
    }
    const QString linked = QStringLiteral("Linked to ") + host + QLatin1Char('.') + unfinishedNote + portalNote;

    if (stored->has_value()) {
        QCoro::Task<bool> checking = ports.labelLoaded();
        const bool loaded = co_await checking;
        if (!self)
            co_return;
        // Only the chosen coroutine is created. It keeps `ports` by reference, which holds because
        // this frame stays alive while it awaits the task.
        QCoro::Task<void> next = loaded ? linkedThenTunnel(linked, *base, ports) : install(linked, *base, ports);
        co_await next;
        co_return;
    }
    // The machine is known and only its credential is gone, so a new one is issued for the same
    // machine instead of registering a second. On false, rotate() has already given the reason or
    // asked for another look.
    if (record->has_value() && (*record)->namesMachine()) {
        QCoro::Task<bool> reissuing = rotate(**record, *bearer, *base, host, root, ports);
        const bool reissued = co_await reissuing;
        if (!self || !reissued)
            co_return;
        QCoro::Task<void> installing = install(linked, *base, ports);
        co_await installing;
        co_return;
    }
    // The earlier request may have succeeded without its answer arriving, so another could mint a
    // second machine. If the flag is set, the record may belong to a registration still under way,
    // and registerGuarded() makes the final check.
    if (record->has_value() && (*record)->isUnfinished() && !registering) {
        say(kNotLinked + LinkError::alreadyRegistered(Existing::unfinished).message, ports);
        co_return;
    }
    QCoro::Task<bool> registeringThis = registerIfSoleOwner(*bearer, *base, root, ports);
    const bool registered = co_await registeringThis;
    if (!self)
        co_return;
    if (!registered) {
        // The wizard may have stored one meanwhile.
        const Result<std::optional<QString>> now = MachineCredentialStore::readStored(root);
        // A failed read counts as none here, which leaves the reason given by
        // registerIfSoleOwner() on the screen.
        if (!now || !now->has_value())
            co_return;
    }
    QCoro::Task<void> installing = install(linked, *base, ports);
    co_await installing;
}

QCoro::Task<void> MachineLinkBootstrap::linkedThenTunnel(QString linked, QUrl base, const MachineLinkPorts &ports) {
    QPointer<MachineLinkBootstrap> self(this);
    // Said before the tunnel is asked for, so the screen shows the link while that request runs.
    // An empty tunnel text leaves this line as the last word; any other text is appended to it.
    say(linked, ports);
    QCoro::Task<QString> provisioning = ports.tunnel(base);
    const QString tunnel = co_await provisioning;
    if (!self)
        co_return;
    if (!tunnel.isEmpty())
        say(linked + QLatin1Char(' ') + tunnel, ports);
}

QCoro::Task<void> MachineLinkBootstrap::install(QString linked, QUrl base, const MachineLinkPorts &ports) {
    QPointer<MachineLinkBootstrap> self(this);
    const std::optional<QString> farm = ports.farm();
    // Tested again although the pass already asked farmInstalled(), because there may have been
    // several awaits since and the farm may be gone.
    if (!farm) {
        say(notInstalledStatus, ports);
        co_return;
    }
    QCoro::Task<Status> installing = ports.runInstaller(FarmDaemon::machineLinkInstallCommand(*farm));
    const Status installed = co_await installing;
    if (!self)
        co_return;
    if (installed) {
        QCoro::Task<void> next = linkedThenTunnel(linked, base, ports);
        co_await next;
        co_return;
    }
    const QString description = installed.message();
    // Only the last line that is not empty reaches the status: "copying" followed by "no
    // permission" gives "Not linked: no permission". A message without such a line is used whole.
    const QStringList lines = ShownText::lines(description, Qt::SkipEmptyParts);
    say(kNotLinked + (lines.isEmpty() ? description : lines.last()), ports);
}

// Gives true only once a new credential is stored. It checks ownership, looks at the disk again,
// reads the credential's version, asks for a re-issue of exactly that version and commits the
// result. On false it has said why or set m_redecide, unless the object itself is gone.
QCoro::Task<bool> MachineLinkBootstrap::rotate(SetupResumeRecord record, QString bearer, QUrl base, QString host,
                                               QString root, const MachineLinkPorts &ports) {
    QPointer<MachineLinkBootstrap> self(this);
    if (!record.machineId || !record.orgId) {
        say(QStringLiteral("Not linked: this Mac's credential is missing and its setup record names no org \u2014 an "
                           "owner re-links it in Set up this Mac."),
            ports);
        co_return false;
    }
    if (registering) {
        say(kNotLinked + LinkError::registrationInFlight().message, ports);
        co_return false;
    }
    // Held across all the requests below, so that neither paste() nor registerGuarded() can write
    // a credential between the look at the disk and the save.
    registering = true;
    FlagRelease release;
    const QString orgId = *record.orgId;
    const QString machineId = *record.machineId;

    QCoro::Task<Result<QList<OrgRegistration::Membership>>> reading = ports.memberships(bearer);
    const Result<QList<OrgRegistration::Membership>> memberships = co_await reading;
    if (!self)
        co_return false;
    if (!memberships) {
        say(kNotLinked + memberships.message(), ports);
        co_return false;
    }
    // Ownership must be of the org in the record: an owner of another org who is only a member of
    // this one does not count.
    const bool owner = std::any_of(memberships->cbegin(), memberships->cend(), [&](const auto &m) {
        return m.orgId == orgId && m.role == QLatin1String("owner");
    });

    const Result<Disk> disk = diskNow(root);
    if (!disk) {
        say(kNotLinked + disk.message(), ports);
        co_return false;
    }
    const std::optional<SetupResumeRecord> &now = disk->record;
    // The disk may have changed while the memberships were being read. A credential that has
    // turned up must stop the re-issue, which would end its secret, and a different machine or org
    // makes the ids in hand stale. No status is given, since the second look will give one.
    if (!now || now->machineId != machineId || now->orgId != orgId || disk->credential) {
        m_redecide = true;
        co_return false;
    }
    // Tested after the disk, because the message says that the credential is missing and that must
    // still be true when it is shown.
    if (!owner) {
        say(QStringLiteral("Not linked: this Mac's credential is missing \u2014 the org's owner re-issues it."), ports);
        co_return false;
    }

    // The version read here goes along with the re-issue. If this reads 4 and someone else
    // re-issues before the next request, the control plane can refuse the outdated 4 with a 409
    // instead of replacing the newer credential.
    QCoro::Task<Result<CredentialState>> asking = ports.credentialVersion(base, bearer, orgId, machineId);
    const Result<CredentialState> state = co_await asking;
    if (!self)
        co_return false;
    if (!state) {
        say(kNotLinked + state.message(), ports);
        co_return false;
    }
    if (state->revoked) {
        say(QStringLiteral("Not linked: this Mac's machine was revoked on ") + host +
                QStringLiteral(" \u2014 register it again in Set up this Mac."),
            ports);
        co_return false;
    }
    QCoro::Task<Result<QString>> reissuing = ports.rotate(base, bearer, orgId, machineId, state->version);
    const Result<QString> credential = co_await reissuing;
    if (!self)
        co_return false;
    if (!credential) {
        say(kNotLinked + credential.message(), ports);
        co_return false;
    }
    // The nullopt states that no credential file is expected. If one has appeared since the last
    // look, commit() answers changedUnderfoot and leaves it alone.
    const Result<std::optional<QString>> saved = commit(CredentialWrite::credential(*credential, std::nullopt), root);
    if (!saved) {
        say(kNotLinked + saved.message(), ports);
        co_return false;
    }
    co_return true;
}

// Registers without asking only when there is no choice to make, that is, when exactly one org is
// owned. Roles of owner and member in two orgs go on with the first; two owner roles stop here and
// send the user to the setup window; no owner role stops too.
QCoro::Task<bool> MachineLinkBootstrap::registerIfSoleOwner(QString bearer, QUrl base, QString root,
                                                            const MachineLinkPorts &ports) {
    QPointer<MachineLinkBootstrap> self(this);
    QCoro::Task<Result<QList<OrgRegistration::Membership>>> reading = ports.memberships(bearer);
    const Result<QList<OrgRegistration::Membership>> memberships = co_await reading;
    if (!self)
        co_return false;
    if (!memberships) {
        say(QStringLiteral("Not linked: could not read your organizations: ") + memberships.message(), ports);
        co_return false;
    }
    QList<OrgRegistration::Membership> owned;
    for (const OrgRegistration::Membership &m : *memberships)
        if (m.role == QLatin1String("owner"))
            owned.append(m);
    if (owned.isEmpty()) {
        say(QStringLiteral("Not linked: only an org owner can register this Mac \u2014 your owner issues its credential."),
            ports);
        co_return false;
    }
    if (owned.size() > 1) {
        say(QStringLiteral("Not linked: you own ") + QString::number(owned.size()) +
                QStringLiteral(" organizations \u2014 choose one in Set up this Mac."),
            ports);
        co_return false;
    }

    const OrgRegistration::Membership org = owned.first();
    const QString baseText = base.toString(QUrl::FullyEncoded);
    const QString name = ports.hostName();
    // Captures `ports` by reference and the rest by copy. The reference holds because the
    // registration that calls this is awaited below, before this frame ends.
    RegisterRequest send = [&ports, baseText, bearer, orgId = org.orgId, name] {
        return ports.registerPOST(baseText, bearer, orgId, name);
    };
    QCoro::Task<Registered> guarded = registerGuarded(org.orgId, org.orgName, root, false, std::move(send));
    const Registered outcome = co_await guarded;
    if (!self)
        co_return false;
    // Without a registration there is no confirmed machine, so the status is "Not linked". A
    // registration together with an error means that the machine exists at the control plane and
    // only its credential was not stored, which needs the other wording below.
    if (!outcome.registration) {
        say(kNotLinked + outcome.error.value_or(Error()).message, ports);
        co_return false;
    }
    if (outcome.error) {
        say(QStringLiteral("Registered, but the credential could not be stored: ") + outcome.error->message, ports);
        co_return false;
    }
    co_return true;
}

// ---- credential writes ----

Result<std::optional<QString>> MachineLinkBootstrap::legacyCredential(const QString &root) {
    return MachineCredentialStore::readLegacy(root);
}

// Every change this class makes to the credential or the setup record goes through here. The
// caller must have set the flag; without it nothing is touched. Intent, registered and credential
// writes load the record, change some fields and save it, so fields they do not name, such as the
// tunnel host name, are kept.
Result<std::optional<QString>> MachineLinkBootstrap::commit(const CredentialWrite &write, const QString &root) {
    if (!registering)
        return LinkError::registrationInFlight();
    switch (write.kind) {
    case CredentialWrite::Kind::intent: {
        Result<SetupResumeRecord> record = loadOrNew(root);
        if (!record)
            return record.error();
        record->orgId = write.orgId;
        record->orgName = write.orgName;
        // Clearing the machine leaves a record with an org but no machine. If the program stops
        // before the answer comes, this is what tells later passes that a registration was begun
        // and its outcome is unknown.
        record->machineId.reset();
        record->machineName.reset();
        record->registeredAt.reset();
        record->credentialSaved = false;
        const Result<QString> saved = SetupResume::save(*record, root);
        if (!saved)
            return saved.error();
        return noWarning();
    }
    case CredentialWrite::Kind::registered: {
        Result<SetupResumeRecord> record = loadOrNew(root);
        if (!record)
            return record.error();
        record->orgId = write.registration.orgId;
        record->orgName = write.orgName;
        // The machine is recorded before its credential is stored. If that second write fails, the
        // record still names the machine, and a later pass can re-issue for it instead of
        // registering again.
        record->machineId = write.registration.machineId;
        record->machineName = write.registration.name;
        record->registeredAt = SetupResume::timestamp();
        record->credentialSaved = false;
        const Result<QString> saved = SetupResume::save(*record, root);
        if (!saved)
            return saved.error();
        return noWarning();
    }
    case CredentialWrite::Kind::credential: {
        const std::optional<QString> machineId = MachineCredentialStore::machineId(write.text);
        if (!machineId)
            return machinecredential::error(MachineCredentialError::malformed);
        const Result<std::optional<QString>> stored = MachineCredentialStore::readStored(root);
        if (!stored)
            return stored.error();
        // `replacing` is the credential the caller believes is stored, with nullopt for none. If
        // the caller saw A and the file now holds B, nothing is written and B stays.
        if (*stored != write.replacing)
            return LinkError::changedUnderfoot();
        const Result<std::optional<SetupResumeRecord>> before = SetupResume::load(root);
        if (!before)
            return before.error();
        std::optional<QString> recorded;
        if (before->has_value())
            recorded = (*before)->machineId;
        // A recorded machine accepts only its own credential. A record without a machine, as an
        // intent leaves it, accepts any and takes the id from it below.
        if (recorded && !sameIgnoringCase(*recorded, *machineId))
            return LinkError::otherMachine(*recorded);
        const Result<QString> saved = MachineCredentialStore::save(root, write.text);
        if (!saved)
            return saved.error();

        Result<SetupResumeRecord> after = loadOrNew(root);
        // The credential is on disk from here on, so trouble with the record becomes a warning. An
        // error would tell the caller that nothing had been stored.
        Status marked = after ? Status() : Status(after.error());
        if (after) {
            // Keeps the spelling already in the record: with "AB12" recorded and "ab12" in the
            // credential, "AB12" stays.
            after->machineId = recorded ? *recorded : *machineId;
            after->credentialSaved = true;
            const Result<QString> savedRecord = SetupResume::save(*after, root);
            if (!savedRecord)
                marked = savedRecord.error();
        }
        if (!marked)
            return std::optional<QString>(QStringLiteral("the credential is stored, but the setup record could not say so: ") +
                                          marked.message());
        return noWarning();
    }
    case CredentialWrite::Kind::forgetIntent:
        // Undoes an intent. The record from before it is put back, or, if there was none, the file
        // is removed so that no unfinished registration seems to remain.
        if (write.restoring) {
            const Result<QString> saved = SetupResume::save(*write.restoring, root);
            if (!saved)
                return saved.error();
        } else {
            QFile::remove(SetupResume::path(root));
        }
        return noWarning();
    }
    return noWarning();
}

Result<MachineLinkBootstrap::Disk> MachineLinkBootstrap::diskNow(const QString &root) {
    Result<std::optional<SetupResumeRecord>> record = SetupResume::load(root);
    if (!record)
        return record.error();
    const Result<std::optional<QString>> legacy = legacyCredential(root);
    if (!legacy)
        return legacy.error();
    // The old copy counts when the record names no machine, or names the same one. If the record
    // names A and the old copy is for B, this Mac counts as having no credential, so a re-issue
    // for A is not held up by it.
    bool legacyCounts = legacy->has_value();
    if (legacyCounts && record->has_value() && (*record)->machineId) {
        const std::optional<QString> legacyMachine = MachineCredentialStore::machineId(**legacy);
        legacyCounts = legacyMachine && sameIgnoringCase(*legacyMachine, *(*record)->machineId);
    }
    const Result<std::optional<QString>> stored = MachineCredentialStore::readStored(root);
    if (!stored)
        return stored.error();
    Disk disk;
    disk.record = std::move(record).value();
    // The live file wins; the old copy is used only when there is no live one and it counts.
    disk.credential = stored->has_value() ? *stored : (legacyCounts ? *legacy : std::nullopt);
    return disk;
}

// Decides whether an intent may be undone, so every doubt must give false. A 403 is a clear
// refusal and gives true. A 500 may come after the machine was made, a broken connection may have
// lost only the answer, and an unreadable answer may have been a success. An error that is not
// from the registration gives false as well.
bool MachineLinkBootstrap::definitelyNotMinted(const Error &error) {
    const std::optional<OrgRegistration::ErrorKind> kind = OrgRegistration::errorKind(error);
    if (!kind)
        return false;
    switch (*kind) {
    case OrgRegistration::ErrorKind::badEndpoint:
    case OrgRegistration::ErrorKind::notSignedIn:
        return true;
    case OrgRegistration::ErrorKind::http:
        return error.code >= 400 && error.code <= 499;
    case OrgRegistration::ErrorKind::unparseable:
    case OrgRegistration::ErrorKind::transport:
        break;
    }
    return false;
}

Result<std::optional<QString>> MachineLinkBootstrap::paste(const QString &text, const QString &root,
                                                           const std::optional<QString> &replacing) {
    // The form is checked before the flag, so text that is no credential is reported as malformed
    // even while a registration runs.
    const std::optional<QString> credential = MachineCredentialStore::normalize(text);
    if (!credential)
        return machinecredential::error(MachineCredentialError::malformed);
    if (registering)
        return LinkError::registrationInFlight();
    registering = true;
    FlagRelease release;
    return commit(CredentialWrite::credential(*credential, replacing), root);
}

QCoro::Task<MachineLinkBootstrap::Registered> MachineLinkBootstrap::registerGuarded(QString orgId,
                                                                                   std::optional<QString> orgName,
                                                                                   QString root, bool anotherMachine,
                                                                                   RegisterRequest send) {
    // The parts of the result are read together: `registration` means a machine was minted,
    // `error` beside it that its credential was not stored, `recordError` that the record could
    // not name the machine, and `warning` that the credential is stored but the record does not
    // say so.
    Registered out;
    if (registering) {
        out.error = LinkError::registrationInFlight();
        co_return out;
    }
    // There is no co_await between the test and this line, so two callers cannot both get past it.
    // The flag then stays set until the credential is committed.
    registering = true;
    FlagRelease release;

    const Result<Disk> disk = diskNow(root);
    if (!disk) {
        out.error = disk.error();
        co_return out;
    }
    // The order decides which reason is given: a Mac with both a recorded machine and a credential
    // is told about the machine, whose id the message can name. `anotherMachine` skips all three
    // tests.
    if (!anotherMachine) {
        const std::optional<SetupResumeRecord> &record = disk->record;
        if (record && record->machineId)
            out.error = LinkError::alreadyRegistered(Existing::machine, *record->machineId);
        else if (record && record->isUnfinished())
            out.error = LinkError::alreadyRegistered(Existing::unfinished);
        else if (disk->credential)
            out.error = LinkError::alreadyRegistered(Existing::credential);
        if (out.error)
            co_return out;
    }
    // Read from the live file and not taken from disk->credential, which may be the old copy.
    // commit() compares with the live file, so an old copy passed as the expected value would be
    // refused as changed. Reading it before the request also protects a credential that arrives
    // during the wait.
    const Result<std::optional<QString>> expected = MachineCredentialStore::readStored(root);
    if (!expected) {
        out.error = expected.error();
        co_return out;
    }
    // Must be on disk before the request goes out, or a stop during the wait would leave no trace
    // of it. If it cannot be saved, nothing is sent.
    const Result<std::optional<QString>> intent = commit(CredentialWrite::intent(orgId, orgName), root);
    if (!intent) {
        out.error = intent.error();
        co_return out;
    }

    QCoro::Task<Result<OrgRegistration::Registration>> sending = send();
    const Result<OrgRegistration::Registration> answer = co_await sending;
    // disk->record was read before the intent, so undoing with it also brings back an earlier
    // machine id that the intent had cleared.
    if (!answer) {
        // Only a failure that proves nothing was minted may undo the intent;
        // otherwise the record stays unfinished and no pass registers again.
        if (definitelyNotMinted(answer.error()))
            commit(CredentialWrite::forgetIntent(disk->record), root);
        out.error = answer.error();
        co_return out;
    }
    out.registration = *answer;
    // A failure here does not stop the next write. The record then still holds the intent without
    // a machine, so the credential can be accepted and its commit fills in the machine id itself.
    const Result<std::optional<QString>> recorded = commit(CredentialWrite::registered(*answer, orgName), root);
    if (!recorded)
        out.recordError = recorded.error();
    const Result<std::optional<QString>> stored =
        commit(CredentialWrite::credential(answer->credential, *expected), root);
    if (stored)
        out.warning = *stored;
    else
        out.error = stored.error();
    co_return out;
}

// ---- the credential endpoint ----

namespace {

QUrl credentialAddress(const QUrl &apiBase, const QList<QPair<QString, QString>> &query) {
    return PublishAPI::address(apiBase, QStringLiteral("api/machine/credential"), query);
}

// An answer that is too large did arrive, so it counts as unreadable and not as a failed
// connection. Status 0 is tested before the comparison with 200, as it would otherwise be reported
// as "HTTP 0". Only 200 passes; even a 204 is a refusal.
Result<QByteArray> credentialAnswer(const Result<ControlPlaneHttp::Answer> &answer) {
    if (!answer)
        return ControlPlaneHttp::isTooLarge(answer.error()) ? LinkError::unparseable(answer.message())
                                                             : LinkError::transport(answer.message());
    if (answer->status == 0)
        return LinkError::notHttp();
    if (answer->status != 200)
        return LinkError::http(answer->status);
    return answer->body;
}

// A JSON number holding a whole value of at least 1 that a double carries exactly.
std::optional<qint64> versionNumber(const QJsonValue &value) {
    if (!value.isDouble())
        return std::nullopt;
    // The range is tested before the conversion, because converting a double that does not fit
    // into qint64 is undefined. So 3 passes, while 0 and 3.5 are refused, as is the string "3"
    // above.
    const double d = value.toDouble();
    if (d < 1 || d > 9007199254740992.0 || std::floor(d) != d)
        return std::nullopt;
    return qint64(d);
}

} // namespace

QCoro::Task<Result<CredentialState>> MachineLinkBootstrap::fetchCredentialState(QUrl apiBase, QString bearer,
                                                                                QString orgId, QString machineId,
                                                                                Transfers &session) {
    // Every character but the unreserved ones is encoded, '+' and '%' too:
    // the server reads a '+' as a blank.
    const QUrl url = credentialAddress(apiBase, {{QStringLiteral("orgId"), orgId}, {QStringLiteral("machineId"), machineId}});
    if (!url.isValid())
        co_return LinkError::unparseable(QStringLiteral("the credential URL"));
    // `session` is held by reference across the await, so the caller must keep it alive until the
    // task ends; the other arguments are copies in this frame.
    Transfer::Request request = ControlPlaneHttp::request(url);
    request.setHeader("authorization", "Bearer " + bearer.toUtf8());
    QCoro::Task<Result<ControlPlaneHttp::Answer>> sending =
        ControlPlaneHttp::send(session, request, QByteArrayLiteral("GET"), QByteArray());
    const Result<ControlPlaneHttp::Answer> answer = co_await sending;
    const Result<QByteArray> body = credentialAnswer(answer);
    if (!body)
        co_return body.error();
    co_return parseCredentialState(*body, machineId);
}

QCoro::Task<Result<QString>> MachineLinkBootstrap::rotateCredential(QUrl apiBase, QString bearer, QString orgId,
                                                                   QString machineId, qint64 expectedVersion,
                                                                   Transfers &session) {
    // No query here: the ids travel in the JSON body, together with the version that the control
    // plane is to compare before it replaces the secret.
    const QUrl url = credentialAddress(apiBase, {});
    if (!url.isValid())
        co_return LinkError::unparseable(QStringLiteral("the credential URL"));
    Transfer::Request request = ControlPlaneHttp::request(url);
    request.setHeader("content-type", "application/json");
    request.setHeader("authorization", "Bearer " + bearer.toUtf8());
    // overlapSeconds 0: the old secret stops working at once.
    const QByteArray body = json::compact(QJsonObject{{QStringLiteral("orgId"), orgId},
                                                      {QStringLiteral("machineId"), machineId},
                                                      {QStringLiteral("expectedCredentialVersion"), expectedVersion},
                                                      {QStringLiteral("overlapSeconds"), 0}});
    QCoro::Task<Result<ControlPlaneHttp::Answer>> sending =
        ControlPlaneHttp::send(session, request, QByteArrayLiteral("POST"), body);
    const Result<ControlPlaneHttp::Answer> answer = co_await sending;
    const Result<QByteArray> reply = credentialAnswer(answer);
    if (!reply)
        co_return reply.error();
    co_return parseRotation(*reply, machineId);
}

Result<CredentialState> MachineLinkBootstrap::parseCredentialState(const QByteArray &body, const QString &machineId) {
    const Error refused = LinkError::unparseable(QStringLiteral("no credentialVersion/revoked for this machine"));
    const Result<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return refused;
    const QJsonObject object = parsed->toObject();
    const QJsonValue id = object.value(QLatin1String("machineId"));
    const std::optional<qint64> version = versionNumber(object.value(QLatin1String("credentialVersion")));
    const QJsonValue revoked = object.value(QLatin1String("revoked"));
    // The id must match, so that an answer about another machine is not taken for this one's.
    // `revoked` must be a real boolean: if a missing field were read as false, a revoked machine
    // would go on to a re-issue.
    if (!id.isString() || !sameIgnoringCase(id.toString(), machineId) || !version || !revoked.isBool())
        return refused;
    return CredentialState{*version, revoked.toBool()};
}

Result<QString> MachineLinkBootstrap::parseRotation(const QByteArray &body, const QString &machineId) {
    const Error refused = LinkError::unparseable(QStringLiteral("no credential for this machine"));
    const Result<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return refused;
    const QJsonObject object = parsed->toObject();
    const QJsonValue id = object.value(QLatin1String("machineId"));
    const QJsonValue credential = object.value(QLatin1String("credential"));
    if (!id.isString() || !sameIgnoringCase(id.toString(), machineId) || !credential.isString())
        return refused;
    const QString text = credential.toString();
    // The machine is checked twice, in the answer's own field and in the part of the credential
    // before the first full stop. An answer that names A but carries a credential for B is refused
    // here. The full form of the credential is left to commit().
    if (!sameIgnoringCase(text.section(QLatin1Char('.'), 0, 0), machineId))
        return refused;
    return text;
}

bool MachineLinkBootstrap::isLabelLoaded(ServiceManager &services) {
    return services.loaded(label);
}

} // namespace tovrel
