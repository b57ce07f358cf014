/*
 * Runs the stages of the setup wizard and keeps what their cards show. A stage is mostly a
 * coroutine with one shape: it holds the model alive, raises a busy flag, calls touch(), awaits a
 * worker or a network request, stores a result or a phrase, lowers the flag and calls touch()
 * again. Raw failure texts go to the log, while the cards mostly get a WizardPhrase. The
 * registration stage rests on m_resume and m_pasteBase, which refreshRegistrationResume reads from
 * disk and which must be read again after each attempt to register or paste. The outside world is
 * reached mainly through SetupWizardPorts, whose daemon pointer must be set.
 */
#include "setup/SetupWizardModel.h"

#include "core/ShownText.h"
#include "design/Icons.h"
#include "design/Theme.h"
#include "farmservice/AutoFix.h"
#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmVersion.h"
#include "farmservice/FixAction.h"
#include "farmservice/KeepAwake.h"
#include "farmservice/WizardFix.h"
#include "machinelink/MachineCredentialStore.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "machinelink/MachineTunnel.h"
#include "machinelink/OwnerAllowlist.h"
#include "machinelink/OwnerSetupChanges.h"
#include "publishing/PublishClient.h"
#include "publishing/TovrelAccount.h"
#include "setup/WizardTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroFuture>

#include <type_traits>

Q_LOGGING_CATEGORY(lcSetup, "io.quorvane.kestrelgrove.setup")

namespace tovrel {

namespace {

using K = WizardPhrase::Kind;
using R = WizardPhrase::Refusal::Kind;

// For the log only: noquote keeps Qt from putting quotes around the line and escaping what is in
// it.
void say(const QString &line) { qCInfo(lcSetup).noquote() << line; }

// Copies, installs, repairs and process runs never block the main thread:
// each runs on the shared pool and only its result comes back.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> onWorker(F fn) {
    using T = std::invoke_result_t<F>;
    // The function is moved into the job, so whatever it captured lives as long as the job does.
    // Callers capture copies or long-lived pointers, never the model, because the job runs on
    // another thread while the main thread may be changing the model's fields.
    QFuture<std::optional<T>> running =
        QtConcurrent::run(QThreadPool::globalInstance(), [fn = std::move(fn)]() -> std::optional<T> { return fn(); });
    std::optional<T> out = co_await running;
    // The job wraps the value of fn in the optional before returning, so a finished run has one to
    // move out.
    co_return std::move(*out);
}

} // namespace

// Two kinds of values are mixed here. The environment, host name, home, farm roots and built-in
// backend are read once, now, and stay as they are for the life of these ports. The backend and
// the tunnel's provisioning are functions, asked again at each use. The pointers are borrowed:
// nothing here owns what they point to, and publish may be null while network may not.
SetupWizardPorts SetupWizardPorts::live(PublishClient *publish, Transfers &network) {
    SetupWizardPorts p;
    p.daemon = &FarmDaemon::live();
    p.fixRunner = FixRunner::live();
    p.environment = QProcessEnvironment::systemEnvironment();
    p.hostName = QSysInfo::machineHostName();
    p.home = QDir::homePath();
    p.farmRoots = AutoFix::farmRoots();
    p.builtIn = {TovrelAccount::builtBackendURL(), TovrelAccount::builtBackendAnonKey()};
    p.backend = [] { return OwnerBootstrap::PortalConfig{TovrelAccount::backendURL(), TovrelAccount::backendAnonKey()}; };
    p.publish = publish;
    p.network = &network;
    p.tunnel = &MachineTunnel::shared();
    p.provisionTunnel = [] { return MachineTunnel::shared().provisionOwnTunnel(); };
    return p;
}

// Models have to be created here: the stage coroutines call shared_from_this(), which throws
// std::bad_weak_ptr on an object that no shared_ptr owns.
std::shared_ptr<SetupWizardModel> SetupWizardModel::make(SetupWizardPorts ports) {
    // Deleted through the event loop: the last holder may be a job whose
    // frame is being torn down inside one of the model's own signals.
    return std::shared_ptr<SetupWizardModel>(new SetupWizardModel(std::move(ports)),
                                             [](SetupWizardModel *model) { model->deleteLater(); });
}

SetupWizardModel::SetupWizardModel(SetupWizardPorts ports) : m_ports(std::move(ports)) {
    // The fresh configuration's own runs and those of stage 3's section (and
    // of the Settings page's) alike: the strip, the owner stage and the fresh
    // card read the same files and must agree.
    connect(&OwnerSetupChanges::shared(), &OwnerSetupChanges::changed, this, &SetupWizardModel::changed);
    // The tunnel and the publish client are optional ports. Without one its signal is not
    // connected, and the methods that need it fall back: tunnelStatus to a fixed sentence,
    // sessionToken to no token.
    if (m_ports.tunnel)
        connect(m_ports.tunnel, &MachineTunnel::statusChanged, this, &SetupWizardModel::changed);
    if (m_ports.publish)
        connect(m_ports.publish, &PublishClient::stateChanged, this, &SetupWizardModel::changed);
}

// These are asked of the daemon at each call and not cached, so a file that appears during a stage
// is seen by the next look.
QString SetupWizardModel::root() const { return m_ports.daemon->filesRoot(); }
QString SetupWizardModel::supportRoot() const { return m_ports.daemon->supportRoot(); }
QString SetupWizardModel::farmctl() const { return m_ports.daemon->farmctlPath(); }
bool SetupWizardModel::installable() const { return m_ports.daemon->isInstallable(); }

// ---- the strip ----

QList<SetupWizardModel::StripRow> SetupWizardModel::stripRows() const {
    QList<StripRow> rows;
    // Rows that look at the disk do so at every call, so the strip shows what is there now. The
    // registration row is the exception: it follows m_resume, which moves only when
    // refreshRegistrationResume runs.
    const bool staged = WizardTools::staged(supportRoot());
    rows.append({QStringLiteral("Bundled tools staged or installed"), staged,
                 staged ? std::nullopt : std::optional<QString>(QStringLiteral("not yet"))});

    const bool signedIn = m_ports.publish && m_ports.publish->state().isSignedIn();
    rows.append({QStringLiteral("Portal account"), signedIn,
                 signedIn ? std::optional<QString>(m_ports.publish->state().email()) : std::nullopt});

    using RK = SetupResume::RegistrationResume::Kind;
    // This stands both for a resume state not read yet and for a fresh machine, so the two look
    // the same in the strip.
    StripRow registration{QStringLiteral("Machine registration"), false, QStringLiteral("not yet")};
    if (m_resume) {
        const std::optional<SetupResumeRecord> &record = m_resume->record;
        switch (m_resume->kind) {
        case RK::fresh:
            break;
        case RK::registered:
            // The organisation's name is preferred and its id is the fallback. A record with
            // neither leaves the row ticked but without a detail.
            registration = {QStringLiteral("Machine registered"), true, std::nullopt};
            if (record && record->orgName)
                registration.detail = QStringLiteral("into ") + ShownText::inSentence(*record->orgName);
            else if (record && record->orgId)
                registration.detail = QStringLiteral("into ") + ShownText::inSentence(*record->orgId);
            break;
        case RK::unstored:
            // Not ticked although the portal knows the machine: without the stored credential the
            // registration is of no use here, so the detail names the machine for the operator to
            // find.
            registration = {QStringLiteral("Machine registered, credential NOT stored"), false,
                            record && record->machineId ? *record->machineId : QStringLiteral("unknown machine")};
            break;
        case RK::storedUnrecorded:
            // With no record to take the machine from, its id is read out of the stored
            // credential. It may be empty, and then the row has no detail.
            registration = {QStringLiteral("Credential stored (no resume record)"), false, storedMachineId()};
            break;
        case RK::recordUnreadable:
            registration = {QStringLiteral("Resume record unreadable"), false, std::nullopt};
            break;
        }
    }
    rows.append(registration);

    const bool allowlist = OwnerBootstrap::isBootstrapped(root());
    rows.append({QStringLiteral("Operator allowlist written"), allowlist,
                 allowlist ? std::nullopt : std::optional<QString>(QStringLiteral("missing"))});
    const bool installed = FarmDaemon::isInstalled(supportRoot());
    rows.append({QStringLiteral("Farm daemon installed"), installed,
                 installed ? std::nullopt : std::optional<QString>(QStringLiteral("not installed"))});
    return rows;
}

// ---- stage 1 ----

QCoro::Task<SetupWizardModel::StagingAttempt> SetupWizardModel::stageFromBundle() {
    const FarmDaemon *daemon = m_ports.daemon;
    QCoro::Task<Result<ToolStaging::Report>> staging = onWorker([daemon]() -> Result<ToolStaging::Report> {
        const std::optional<QString> payload = daemon->bundledFarm();
        if (!payload)
            return ToolStaging::StagingError{ToolStaging::StagingError::Kind::noBundlePayload,
                                             QStringLiteral("(no bundle: the executable was built on its own)"),
                                             {},
                                             {}}
                .toError();
        std::optional<QByteArray> manifest;
        const std::optional<QString> manifestPath = daemon->bundledManifest();
        // A bundle without a manifest is still staged, and ToolStaging::stage is then given an
        // empty optional. A manifest that exists but cannot be opened refuses the whole staging,
        // so that it is not mistaken for a missing one.
        if (manifestPath && QFileInfo::exists(*manifestPath)) {
            QFile file(*manifestPath);
            if (!file.open(QIODevice::ReadOnly))
                return ToolStaging::StagingError{ToolStaging::StagingError::Kind::unreadableManifest, {}, {}, {}}.toError();
            manifest = file.readAll();
        }
        return ToolStaging::stage(daemon->supportRoot(), *payload, manifest);
    });
    const Result<ToolStaging::Report> staged = co_await staging;
    if (!staged) {
        say(QStringLiteral("Set up this Mac, staging refused: ") + staged.message());
        co_return StagingAttempt{std::nullopt, WizardPhrase::staging(staged.error())};
    }
    if (staged->mcp.supersededAt)
        say(QStringLiteral("Set up this Mac, staging moved an incomplete mcp to ") + *staged->mcp.supersededAt);
    // The phrase only fills the second field: callers look at the report first and read the
    // refusal just when there is none.
    co_return StagingAttempt{*staged, WizardPhrase::of(K::stageFailed)};
}

// Shared by stageTools and probe, so that staging done on the way to a probe updates the staging
// card too. It clears the last staging error, since a success makes that out of date.
void SetupWizardModel::applyStaged(const ToolStaging::Report &report) {
    const auto [copied, check] = WizardPhrase::staging(report);
    m_stagingResult = copied;
    m_stagingCheck = check;
    m_stagingError.reset();
}

QCoro::Task<void> SetupWizardModel::stageTools() {
    // Keeps the model alive until the coroutine ends. Without it the wizard could drop its last
    // reference during the await, and the lines after it would write to a deleted object.
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    m_stagingError.reset();
    m_staging = true;
    touch();
    QCoro::Task<StagingAttempt> attempt = stageFromBundle();
    const StagingAttempt done = co_await attempt;
    m_staging = false;
    if (done.report)
        applyStaged(*done.report);
    else
        m_stagingError = done.refusal;
    touch();
}

// ---- stage 2 ----

bool SetupWizardModel::probeOffered() const { return QFileInfo::exists(farmctl()) || installable(); }

// Stages the tools if that is needed, runs the farm's prerequisites check on a worker and keeps
// its parsed answer. Each way out that yields no report clears m_doctor and sets m_doctorNote, and
// a readable report does the reverse, so the card never shows an old report beside a new failure.
// Every exit must also lower m_probing.
QCoro::Task<void> SetupWizardModel::probe() {
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    m_probing = true;
    touch();
    const bool present = QFileInfo::exists(farmctl());
    // Staging comes first in two cases: there is no farmctl, or there is one but the tools are not
    // staged and this daemon is installable. With farmctl present and installable() false, the
    // existing script is used as it stands.
    if (!present || (installable() && !WizardTools::staged(supportRoot()))) {
        QCoro::Task<StagingAttempt> attempt = stageFromBundle();
        const StagingAttempt done = co_await attempt;
        if (!done.report) {
            m_stagingError = done.refusal;
            m_doctor.reset();
            m_doctorNote = WizardPhrase::of(K::probeNotRunStaging);
            m_probing = false;
            touch();
            co_return;
        }
        applyStaged(*done.report);
        touch();
    }
    // Looked up after the staging, which may have only just put the script there. Staging that
    // succeeds is no proof of the script, so its presence is tested again.
    const QString script = farmctl();
    if (!QFileInfo::exists(script)) {
        m_doctor.reset();
        m_doctorNote = WizardPhrase::of(K::probeNoFarm);
        m_probing = false;
        touch();
        co_return;
    }
    // The worker gets copies made on the main thread, so it reads nothing from the model while it
    // runs.
    const QProcessEnvironment environment = m_ports.environment;
    const QStringList extra = FarmVersion::extraPythonDirectories(m_ports.home);
    QCoro::Task<std::optional<FarmVersion::Outcome>> running = onWorker([script, environment, extra] {
        return FarmVersion::run(script, {QStringLiteral("doctor"), QStringLiteral("--prereqs"), QStringLiteral("--json")},
                                environment, extra);
    });
    const std::optional<FarmVersion::Outcome> outcome = co_await running;
    // No outcome means the check gave no answer to read, which is told apart from an answer that
    // cannot be parsed: the first ends in probeCouldNotRun, the second in probeUnreadable.
    if (!outcome) {
        m_doctor.reset();
        m_doctorNote = WizardPhrase::of(K::probeCouldNotRun);
        m_probing = false;
        touch();
        co_return;
    }
    // Only the answer counts: the check exits non-zero whenever an item failed.
    m_doctor = FarmDoctorReport::parse(outcome->output.toUtf8());
    if (m_doctor)
        m_doctorNote.reset();
    else
        m_doctorNote = WizardPhrase::of(K::probeUnreadable);
    // An answer that could not be parsed is logged whole, as the log is then the only place it can
    // be seen. A parsed one is logged item by item.
    if (!m_doctor)
        say(QStringLiteral("Set up this Mac, prerequisites answer: ") + outcome->output);
    else
        for (const FarmDoctorReport::Item &item : m_doctor->items)
            say(QStringLiteral("Set up this Mac, prerequisite %1 (%2): %3").arg(item.name, item.state, item.detail));
    m_probing = false;
    touch();
}

// Performs the fix for one failed item and then measures everything again. The item is taken by
// value because the probe at the end replaces m_doctor: a reference into the old report would be
// left dangling. m_fixing keeps the item's name from the press until the new measurement is in.
QCoro::Task<void> SetupWizardModel::runFix(FarmDoctorReport::Item item) {
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    m_fixing = item.name;
    touch();
    const FixRunner runner = m_ports.fixRunner;
    const QString home = m_ports.home;
    const QStringList roots = m_ports.farmRoots;
    QCoro::Task<WizardFix::Outcome> fixing = onWorker([item, runner, home, roots] {
        // Worked out inside the worker along with the repair. An item with no known action becomes
        // the unsupported action, so it still passes through AutoFix::perform and comes back as an
        // ordinary outcome with a message.
        const FixAction action = FixAction::forItem(item, home).value_or(FixAction::unsupported());
        const FixOutcome outcome = AutoFix::perform(action, runner, home, roots);
        return WizardFix::Outcome{outcome.message, outcome.ok};
    });
    const WizardFix::Outcome outcome = co_await fixing;
    say(QStringLiteral("Set up this Mac, fix: ") + item.name + QStringLiteral(": ") + outcome.output);
    m_fixNote = WizardPhrase::of(outcome.ok ? K::fixFinished : K::fixDidNotFinish);
    touch();
    // Measured again whatever the verdict; the buttons stay off meanwhile.
    QCoro::Task<void> measuring = probe();
    co_await measuring;
    m_fixing.reset();
    touch();
}

// Sorts states into the same three groups as color(), and the two must be changed together. For
// example \"offpath\" gives the warning triangle here and the restarting colour there, while a
// state neither knows gets a question mark in the secondary text colour.
QString SetupWizardModel::symbol(const QString &state) {
    if (state == QLatin1String("ok"))
        return QStringLiteral(SYM("checkmark.circle.fill"));
    if (state == QLatin1String("missing") || state == QLatin1String("offpath") || state == QLatin1String("fail"))
        return QStringLiteral(SYM("exclamationmark.triangle.fill"));
    return QStringLiteral(SYM("questionmark.circle"));
}

QColor SetupWizardModel::color(const QString &state) {
    if (state == QLatin1String("ok"))
        return Theme::ready;
    if (state == QLatin1String("missing") || state == QLatin1String("offpath") || state == QLatin1String("fail"))
        return Theme::restarting;
    return Theme::textSecondary;
}

// ---- stage 4 ----

void SetupWizardModel::setMachineName(const QString &name) {
    // An unchanged name ends here without touch(), so a field that writes back the text it was
    // just given starts no further round of updates.
    if (name == m_machineName)
        return;
    m_machineName = name;
    touch();
}

void SetupWizardModel::toggleAnotherMachine() {
    m_allowAnother = !m_allowAnother;
    touch();
}

// Tells whether a resume state should stop a new registration, which could leave the portal with a
// second machine for this Mac. An unread state does not block. An unreadable record does, since an
// earlier registration cannot be ruled out.
bool SetupWizardModel::blocks(const std::optional<SetupResume::RegistrationResume> &resume) {
    using RK = SetupResume::RegistrationResume::Kind;
    if (!resume)
        return false;
    switch (resume->kind) {
    case RK::fresh:
        return false;
    case RK::unstored: {
        const std::optional<SetupResumeRecord> &record = resume->record;
        // Without a stored credential the record itself decides: it blocks if it names a machine
        // or says that a credential was not saved. A record with neither shows no finished
        // registration, so a new one may go ahead.
        return record && (record->machineId || record->credentialSaved == false);
    }
    case RK::registered:
    case RK::storedUnrecorded:
    case RK::recordUnreadable:
        return true;
    }
    // Reached only with a kind outside the enumerators, and it blocks, as the unreadable record
    // does.
    return true;
}

// The switch for another machine lifts the block but leaves m_resume alone. registerMachine turns
// the switch off again, so it covers a single attempt.
bool SetupWizardModel::registrationBlocked() const { return blocks(m_resume) && !m_allowAnother; }

void SetupWizardModel::setMachineCredential(const QString &text) {
    if (text == m_machineCredential)
        return;
    m_machineCredential = text;
    touch();
}

// Only asks whether the text can be read as a credential. The field keeps what was typed, and
// saveMachineCredential passes on that raw text.
bool SetupWizardModel::pasteEnabled() const { return MachineCredentialStore::normalize(m_machineCredential).has_value(); }

std::optional<QString> SetupWizardModel::storedMachineId() const {
    const Result<std::optional<QString>> stored = MachineCredentialStore::readStored(root());
    // The first test is for a failed read, the second for a read that found no credential. Both
    // give an empty id, so callers cannot tell them apart.
    if (!stored || !*stored)
        return std::nullopt;
    return MachineCredentialStore::machineId(**stored);
}

// Reads the resume record and the stored credential and derives from the two what the registration
// stage shows. It also sets m_pasteBase, the credential as it stood at this read, which the next
// paste is given to compare or work with. Any failed read clears that base and marks the state
// unreadable.
void SetupWizardModel::refreshRegistrationResume() {
    const QString root = this->root();
    const Result<std::optional<SetupResumeRecord>> record = SetupResume::load(root);
    // The credential is read only if the record could be; otherwise an empty success stands in, so
    // the reason reported below is the record's own.
    const Result<std::optional<QString>> stored =
        record ? MachineCredentialStore::readStored(root) : Result<std::optional<QString>>(std::nullopt);
    if (!record || !stored) {
        const QString reason = !record ? record.message() : stored.message();
        say(QStringLiteral("Set up this Mac, setup resume record: ") + reason);
        m_pasteBase.reset();
        SetupResume::RegistrationResume unreadable;
        unreadable.kind = SetupResume::RegistrationResume::Kind::recordUnreadable;
        unreadable.reason = reason;
        m_resume = unreadable;
        touch();
        return;
    }
    m_pasteBase = *stored;
    // The credential alone decides between registered and unstored.
    SetupResume::RegistrationResume resume;
    using RK = SetupResume::RegistrationResume::Kind;
    // The four cases: record and credential give registered, a record alone gives unstored, a
    // credential alone gives storedUnrecorded, and neither gives fresh.
    if (*record) {
        resume.kind = *stored ? RK::registered : RK::unstored;
        resume.record = *record;
    } else {
        resume.kind = *stored ? RK::storedUnrecorded : RK::fresh;
    }
    m_resume = resume;
    touch();
}

// An empty token covers both a missing publish client and a client that has none to give. A caller
// that gets a token therefore knows m_ports.publish is not null, which registerMachine relies on.
QCoro::Task<std::optional<QString>> SetupWizardModel::sessionToken() {
    if (!m_ports.publish)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> asking = m_ports.publish->accessToken();
    co_return co_await asking;
}

QCoro::Task<void> SetupWizardModel::appear() {
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    refreshRegistrationResume();
    QCoro::Task<std::optional<QString>> asking = sessionToken();
    const std::optional<QString> token = co_await asking;
    // Opening the stage without a session ends quietly here. Calling checkMemberships anyway would
    // greet the operator with its sign-in refusal before anything was pressed.
    if (!token)
        co_return;
    QCoro::Task<void> reading = checkMemberships();
    co_await reading;
}

QCoro::Task<void> SetupWizardModel::checkMemberships() {
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    m_checkingMemberships = true;
    m_membershipError.reset();
    touch();
    QCoro::Task<std::optional<QString>> asking = sessionToken();
    const std::optional<QString> token = co_await asking;
    if (!token) {
        // A failed reading drops the earlier list as well, so the card does not offer
        // organisations from a previous session beside an error.
        m_memberships.reset();
        m_membershipError = WizardPhrase::refusing(K::membershipsUnread, WizardPhrase::Refusal::of(R::signInFirst));
        m_checkingMemberships = false;
        touch();
        co_return;
    }
    // Asked for after the token has arrived, so the request goes to the backend in force at that
    // moment.
    const OwnerBootstrap::PortalConfig backend = m_ports.backend();
    QCoro::Task<Result<QList<OrgRegistration::Membership>>> reading =
        OrgRegistration::fetchMemberships(backend.url, backend.anonKey, *token, *m_ports.network);
    const Result<QList<OrgRegistration::Membership>> read = co_await reading;
    if (read) {
        m_memberships = *read;
    } else {
        say(QStringLiteral("Set up this Mac, memberships: ") + read.message());
        m_memberships.reset();
        m_membershipError = WizardPhrase::refusing(K::membershipsUnread, WizardPhrase::Refusal::of(read.error()));
    }
    m_checkingMemberships = false;
    touch();
}

QCoro::Task<void> SetupWizardModel::registerMachine(QString orgId, std::optional<QString> orgName) {
    // A second press while one attempt is under way is dropped before it can clear the notes or
    // send another registration.
    if (m_registering)
        co_return;
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    m_registering = true;
    m_registrationNote.reset();
    m_issuedCredential.reset();
    touch();
    // What the press was made with: the name and the switch can change while
    // the session is asked for.
    const bool another = m_allowAnother;
    // Sent as typed: the registration call itself refuses a blank name.
    const QString name = m_machineName.isEmpty() ? m_ports.hostName : m_machineName;

    QCoro::Task<std::optional<QString>> asking = sessionToken();
    const std::optional<QString> token = co_await asking;
    if (!token) {
        m_registrationNote = WizardPhrase::refusing(K::notRegistered, WizardPhrase::Refusal::of(R::signInFirst));
        m_registering = false;
        touch();
        co_return;
    }
    // The client is not null here, because sessionToken gives a token only when there is one.
    const std::optional<QUrl> apiBase = m_ports.publish->apiBase();
    if (!apiBase) {
        m_registrationNote = WizardPhrase::of(K::notRegisteredNoAPIBase);
        m_registering = false;
        touch();
        co_return;
    }
    const QString base = apiBase->toString();
    // The switch this attempt was pressed with is consumed by it, whatever
    // follows; one turned on while the session was asked for is left on.
    if (another)
        m_allowAnother = false;
    const QString root = this->root();
    Transfers *network = m_ports.network;
    const QString bearer = *token;
    // The request is handed over as a function and carries its own copies of the text it needs.
    // registerGuarded thereby decides when it is sent, and nothing in it points into this frame.
    MachineLinkBootstrap::RegisterRequest send = [base, bearer, orgId, name, network] {
        return OrgRegistration::registerMachine(base, bearer, orgId, name, *network);
    };
    QCoro::Task<MachineLinkBootstrap::Registered> guarded =
        MachineLinkBootstrap::registerGuarded(orgId, orgName, root, another, std::move(send));
    const MachineLinkBootstrap::Registered out = co_await guarded;

    if (!out.registration) {
        const Error error = out.error.value_or(Error());
        say(QStringLiteral("Set up this Mac, not registered: ") + error.message);
        m_registrationNote = WizardPhrase::refusing(K::notRegistered, WizardPhrase::Refusal::of(error));
        // Read again after a failure too, so the card shows what the attempt left on disk and not
        // what was there before it.
        refreshRegistrationResume();
        m_registering = false;
        touch();
        co_return;
    }
    // Shown once: if it could not be stored this is the only copy left.
    m_issuedCredential = out.registration->credential;
    std::optional<QString> recordNote;
    // A record that failed outright takes precedence over a mere warning; both end in the same
    // phrase and differ only in the logged text.
    if (out.recordError)
        recordNote = out.recordError->message;
    else if (out.warning)
        recordNote = *out.warning;
    // There is a registration at this point, so an error means the credential could not be stored.
    // That outranks a problem with the record: with both present the card says
    // registeredNotStored.
    if (out.error) {
        say(QStringLiteral("Set up this Mac, credential not stored: ") + out.error->message);
        m_registrationNote = WizardPhrase::of(K::registeredNotStored);
    } else if (recordNote) {
        say(QStringLiteral("Set up this Mac, resume record not written: ") + *recordNote);
        m_registrationNote = WizardPhrase::of(K::registeredUnrecorded);
    } else {
        m_registrationNote = WizardPhrase::of(K::registered);
    }
    refreshRegistrationResume();
    m_registering = false;
    touch();
}

void SetupWizardModel::saveMachineCredential() {
    m_machineMessage.reset();
    const QString root = this->root();
    // The paste must come before the refresh: it needs the base from the last reading, and the
    // refresh replaces that base with what is stored now.
    const Result<std::optional<QString>> saved = MachineLinkBootstrap::paste(m_machineCredential, root, m_pasteBase);
    refreshRegistrationResume();
    if (!saved) {
        say(QStringLiteral("Set up this Mac, pasted credential not saved: ") + saved.message());
        m_machineMessage = WizardPhrase::refusing(K::notSaved, WizardPhrase::Refusal::of(saved.error()));
    } else if (*saved) {
        // Here the paste succeeded but returned a text, which is a note about the resume record:
        // the credential is saved and the card says the record is not. An empty optional means
        // there was nothing to add.
        say(QStringLiteral("Set up this Mac, pasted credential: ") + **saved);
        m_machineMessage = WizardPhrase::of(K::savedUnrecorded);
    } else {
        m_machineMessage = WizardPhrase::of(K::saved);
    }
    touch();
}

QCoro::Task<void> SetupWizardModel::verifyStoredRegistration() {
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    m_verifying = true;
    m_verificationNote.reset();
    m_verifiedMachine.reset();
    touch();
    // Read from disk before the session is asked for, so a Mac with nothing stored gets
    // nothingToVerify even when nobody is signed in.
    const std::optional<QString> machineId = storedMachineId();
    if (!machineId) {
        m_verificationNote = WizardPhrase::of(K::nothingToVerify);
        m_verifying = false;
        touch();
        co_return;
    }
    QCoro::Task<std::optional<QString>> asking = sessionToken();
    const std::optional<QString> token = co_await asking;
    if (!token) {
        m_verificationNote = WizardPhrase::refusing(K::notVerified, WizardPhrase::Refusal::of(R::signInFirst));
        m_verifying = false;
        touch();
        co_return;
    }
    const OwnerBootstrap::PortalConfig backend = m_ports.backend();
    QCoro::Task<Result<std::optional<OrgRegistration::MachineRow>>> reading =
        OrgRegistration::fetchMachine(backend.url, backend.anonKey, *token, *machineId, *m_ports.network);
    const Result<std::optional<OrgRegistration::MachineRow>> row = co_await reading;
    // Three answers are told apart: the request failed, it succeeded but the portal has no such
    // machine, or it returned the machine's row. Only the second is reported as gone, so a network
    // failure is not mistaken for a removed machine.
    if (!row) {
        say(QStringLiteral("Set up this Mac, verification: ") + row.message());
        m_verificationNote = WizardPhrase::refusing(K::notVerified, WizardPhrase::Refusal::of(row.error()));
    } else if (!*row) {
        m_verificationNote = WizardPhrase::of(K::verifiedGone);
    } else {
        m_verifiedMachine = **row;
    }
    m_verifying = false;
    touch();
}

// ---- stage 5 ----

QString SetupWizardModel::tunnelStatus() const {
    // A missing tunnel and an empty status end in the same sentence.
    const QString status = m_ports.tunnel ? m_ports.tunnel->status() : QString();
    return status.isEmpty() ? QStringLiteral("Not checked yet: it runs once this Mac is linked.") : status;
}

QCoro::Task<void> SetupWizardModel::retryTunnel() {
    if (!m_ports.provisionTunnel)
        co_return;
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    QCoro::Task<QString> provisioning = m_ports.provisionTunnel();
    // The returned text is not used: the card reads tunnelStatus(), and the tunnel's statusChanged
    // signal is what makes it look again.
    co_await provisioning;
}

// ---- stage 6 ----

void SetupWizardModel::setFreshEmail(const QString &email) {
    if (email == m_freshEmail)
        return;
    m_freshEmail = email;
    touch();
}

bool SetupWizardModel::freshButtonEnabled() const {
    // The button is off while a run is busy, whatever the field holds.
    if (m_fresh.stage().busy())
        return false;
    // Spaces and tabs only: an address of line breaks is refused by the write.
    QString trimmed = m_freshEmail;
    while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
        trimmed.chop(1);
    return !trimmed.isEmpty();
}

// Builds the card in two steps: the stage of the last run gives a status, then the files on disk
// decide what goes with it. Without an allowlist the form is shown together with that status, so a
// failed write can be tried again. With one, the form is gone.
SetupWizardModel::FreshCard SetupWizardModel::freshCard() const {
    using SK = OwnerBootstrapStage::Kind;
    const OwnerBootstrapStage &stage = m_fresh.stage();
    FreshCard card;
    switch (stage.kind) {
    case SK::idle:
        card.status = FreshStatus::none;
        break;
    case SK::restartingFarm:
        card.status = FreshStatus::restarting;
        break;
    case SK::creatingAccount:
    case SK::writingAllowlist:
        card.status = FreshStatus::writing;
        break;
    case SK::awaitingPortalSignUp:
        card.status = FreshStatus::awaitingSignUp;
        break;
    case SK::failed:
        // A failure after the files were written is a failed restart: saying
        // "not written" then would send the operator to write them again.
        card.status = m_fresh.boundEmail() ? FreshStatus::restartFailed : FreshStatus::notWritten;
        break;
    case SK::awaitingEmailConfirmation:
    case SK::done:
    case SK::emailExists:
        card.status = FreshStatus::otherStage;
        break;
    }
    if (!OwnerBootstrap::isBootstrapped(root())) {
        card.form = true;
        return card;
    }
    // The write refused because an allowlist was already there, which is recognised by comparing
    // the message text. As the file exists, the card treats this like an untouched stage and shows
    // the check line instead of a failure.
    const bool refusedExisting =
        stage.kind == SK::failed && stage.text == OwnerAllowlistWriteError::alreadyExists().message;
    if (stage.kind == SK::idle || refusedExisting) {
        card.checkLine = true;
        card.status = FreshStatus::none;
    }
    return card;
}

// The address the run was bound to wins over the field, which can be edited after the write.
QString SetupWizardModel::freshAddress() const { return m_fresh.boundEmail().value_or(m_freshEmail); }

QCoro::Task<void> SetupWizardModel::runFreshConfig() {
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    const QString root = this->root();
    const QString email = m_freshEmail.trimmed();
    const FarmDaemon *daemon = m_ports.daemon;
    // The stage object keeps the progress and the result of this run, so nothing is returned here
    // and freshCard reads them from m_fresh. The restart is passed in as a function for the stage
    // to call.
    QCoro::Task<void> writing = m_fresh.writeFreshAndRestart(root, m_ports.builtIn, email, std::nullopt,
                                                            [daemon] { return daemon->restartFarmd(); });
    co_await writing;
    if (m_fresh.stage().kind == OwnerBootstrapStage::Kind::failed)
        say(QStringLiteral("Set up this Mac, fresh config: ") + m_fresh.stage().text);
}

// ---- stage 7 ----

bool SetupWizardModel::installEnabled() const {
    // Goes false as soon as installDaemon raises its flag, so the button cannot be pressed again
    // during an install.
    return !m_installing && WizardTools::installEnabled(installable(), supportRoot());
}

QCoro::Task<void> SetupWizardModel::installDaemon() {
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    // The message and the failure are two fields for one card, and both are cleared before a run.
    // Install and restart share them, so the outcome of one does not stay on show beside the
    // other.
    m_daemonMessage.reset();
    m_installFailure.reset();
    m_installing = true;
    touch();
    const FarmDaemon *daemon = m_ports.daemon;
    QCoro::Task<Result<std::optional<QString>>> installing = onWorker([daemon] { return daemon->install(); });
    const Result<std::optional<QString>> installed = co_await installing;
    if (!installed) {
        say(QStringLiteral("Set up this Mac, install: ") + installed.message());
        m_installFailure = FarmPhrase::install(installed.message());
    } else {
        // A successful install may carry the path to which it moved an earlier farm. The path goes
        // to the log and the card only says that something was moved aside.
        if (*installed)
            say(QStringLiteral("Set up this Mac, install moved a previous farm to ") + **installed);
        m_daemonMessage = WizardPhrase::of(*installed ? K::installedMovedAside : K::installed);
    }
    m_installing = false;
    touch();
}

QCoro::Task<void> SetupWizardModel::restartDaemon() {
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    m_daemonMessage.reset();
    m_installFailure.reset();
    m_restarting = true;
    touch();
    const FarmDaemon *daemon = m_ports.daemon;
    QCoro::Task<Status> restarting = onWorker([daemon] { return daemon->restartFarmd(); });
    const Status restarted = co_await restarting;
    if (!restarted)
        say(QStringLiteral("Set up this Mac, restart: ") + restarted.message());
    // A failed restart is a message too, not an m_installFailure, which is kept for installs.
    m_daemonMessage = WizardPhrase::of(restarted ? K::restarted : K::restartFailed);
    m_restarting = false;
    touch();
}

// ---- stage 10 ----

QCoro::Task<void> SetupWizardModel::setKeepAwake() {
    // Changes the sleep setting on a worker, notes the outcome and then reads the setting back
    // through probeKeepAwake. The note is set before that reading, which may replace it.
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    m_settingKeepAwake = true;
    touch();
    const FixRunner runner = m_ports.fixRunner;
    const KeepAwakePress press;
    QCoro::Task<FixOutcome> setting = onWorker([press, runner] { return KeepAwake::set(press, runner); });
    const FixOutcome outcome = co_await setting;
    say(QStringLiteral("Set up this Mac, keep awake: ") + outcome.message);
    // A cancelled prompt is told from a real failure only by its exact message, so this sentence
    // must stay the same as the one KeepAwake::set returns. If they differ, a cancel is shown as
    // keepAwakeFailed.
    if (outcome.ok)
        m_keepAwakeNote = WizardPhrase::of(K::keepAwakeSet);
    else if (outcome.message == QLatin1String("The administrator prompt was cancelled, so nothing changed."))
        m_keepAwakeNote = WizardPhrase::of(K::keepAwakeCancelled);
    else
        m_keepAwakeNote = WizardPhrase::of(K::keepAwakeFailed);
    m_settingKeepAwake = false;
    touch();
    // The card always shows the setting as read back after a change.
    QCoro::Task<void> reading = probeKeepAwake();
    co_await reading;
}

QCoro::Task<void> SetupWizardModel::probeKeepAwake() {
    const std::shared_ptr<SetupWizardModel> hold = shared_from_this();
    m_probingKeepAwake = true;
    touch();
    const FixRunner runner = m_ports.fixRunner;
    QCoro::Task<FixOutcome> reading = onWorker([runner] { return KeepAwake::read(runner); });
    const FixOutcome outcome = co_await reading;
    if (outcome.ok) {
        // A good reading removes only the note about a failed reading. Notes about the last
        // change, such as set or cancelled, stay on the card.
        if (m_keepAwakeNote == WizardPhrase::of(K::keepAwakeReadFailed))
            m_keepAwakeNote.reset();
        // The state is found by searching the output: one containing \"disablesleep 1\" gives
        // protected, and anything else, such as \"disablesleep 0\" or no such line, gives
        // unprotected.
        m_keepAwake = outcome.message.contains(QLatin1String("disablesleep 1")) ? QStringLiteral("protected")
                                                                               : QStringLiteral("unprotected");
    } else {
        say(QStringLiteral("Set up this Mac, keep awake read: ") + outcome.message);
        m_keepAwake.reset();
        // A failed reading takes the place of no note or of keepAwakeSet, since the change can no
        // longer be confirmed. A cancelled or failed change keeps its own note, which tells the
        // operator more.
        if (!m_keepAwakeNote || *m_keepAwakeNote == WizardPhrase::of(K::keepAwakeSet))
            m_keepAwakeNote = WizardPhrase::of(K::keepAwakeReadFailed);
    }
    // Set after a failed reading as well: it records that a reading has finished, not that it
    // succeeded.
    m_keepAwakeReadBefore = true;
    m_probingKeepAwake = false;
    touch();
}

} // namespace tovrel
