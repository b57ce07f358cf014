/*
 * Turns the state of the farm client, publish client, updater, preferences and farm daemon into
 * the texts and flags of a settings page, and carries out its buttons. Control runs in a loop: a
 * port's signal or a finished action emits changed(), and the view then asks the getters again.
 * Slow farm work goes to a worker pool with copied inputs. Its coroutine resumes later, checks
 * that the model still exists, stores the result and emits changed(). The constructor fills in an
 * updater and a relauncher when none is given, so those two are used without a null test, while
 * the other ports may be absent.
 */
#include "settings/SettingsModel.h"

#include "settings/Appcast.h"
#include "settings/UpdateDriver.h"

#include "farm/FarmAPIProvision.h"
#include "farm/FarmAPIProvisionError.h"
#include "farm/FarmClient.h"
#include "farm/FarmToken.h"
#include "farm/FarmTokenError.h"
#include "farm/FarmTokenStore.h"
#include "core/ShownText.h"
#include "farmservice/FarmDaemon.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "platform/AppBundle.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "platform/Relauncher.h"
#include "publishing/PublishClient.h"
#include "publishing/TovrelAccount.h"

#include "platform/WorkerPools.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroFuture>

namespace tovrel {

namespace {

Q_LOGGING_CATEGORY(daemonSectionLog, "io.quorvane.kestrelgrove.settings")

QThreadPool &workers() {
    // The function-local static creates the pool at first use and shares it among all models, so a
    // job can outlast the page that started it.
    static QThreadPool &pool = WorkerPools::make(QStringLiteral("settings"), 4);
    return pool;
}

// A link to a file counts too. QFileInfo::exists() follows links, so one whose target is gone
// counts as absent.
bool isFile(const QString &path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

} // namespace

// The defaults must be in place before the connections below, or a model with its own updater
// would miss that updater's signals. The owned objects live in the unique_ptr members, and m_ports
// keeps plain pointers to them.
SettingsModel::SettingsModel(Ports ports, QObject *parent) : QObject(parent), m_ports(std::move(ports)) {
    if (!m_ports.relauncher) {
        m_ownRelauncher = std::make_unique<LiveRelauncher>();
        m_ports.relauncher = m_ownRelauncher.get();
    }
    if (!m_ports.updater) {
        m_ownUpdater = std::make_unique<Updater>(Updater::defaultAppcastURL());
        m_ports.updater = m_ownUpdater.get();
    }
    // Signals are forwarded to changed() without saying what changed, because the getters read the
    // ports afresh on each call.
    if (m_ports.farm) {
        connect(m_ports.farm, &FarmClient::connectedChanged, this, &SettingsModel::changed);
        connect(m_ports.farm, &FarmClient::devicesChanged, this, &SettingsModel::changed);
        connect(m_ports.farm, &FarmClient::lastErrorChanged, this, &SettingsModel::changed);
        connect(m_ports.farm, &FarmClient::devicesFailureChanged, this, &SettingsModel::changed);
    }
    if (m_ports.publish) {
        connect(m_ports.publish, &PublishClient::stateChanged, this, &SettingsModel::changed);
        connect(m_ports.publish, &PublishClient::apiBaseChanged, this, &SettingsModel::changed);
    }
    if (m_ports.updater)
        connect(m_ports.updater, &Updater::changed, this, &SettingsModel::changed);
    if (m_ports.preferences)
        connect(m_ports.preferences, &Preferences::changed, this, &SettingsModel::changed);
    // The bootstrap is shared rather than owned. With this model as the receiver, Qt drops the
    // connection when the model is destroyed.
    connect(&MachineLinkBootstrap::shared(), &MachineLinkBootstrap::statusChanged, this, &SettingsModel::changed);
}

// Defined here because the header only forward-declares Relauncher, and unique_ptr needs the
// complete type to delete it.
SettingsModel::~SettingsModel() = default;

// The three reads are started but not awaited. Each runs up to its first suspension and then
// finishes on its own, so their results may arrive in any order, each with its own changed().
void SettingsModel::appeared() {
    refreshFarmTokenStatus();
    loadFarmVersions();
    loadServiceStatus();
}

// ---- Account ---------------------------------------------------------------

std::optional<QString> SettingsModel::signedInAs() const {
    if (!m_ports.publish || !m_ports.publish->state().isSignedIn())
        return std::nullopt;
    const QString &email = m_ports.publish->state().email();
    // A signed-in account without an email still gets a text, because nullopt is what tells the
    // page that nobody is signed in.
    return email.isEmpty() ? QStringLiteral("your Tovrel account") : email;
}

QString SettingsModel::manageAccountTitle() const {
    return QStringLiteral("Manage your account at ") + TovrelAccount::host();
}

QUrl SettingsModel::manageAccountURL() const { return TovrelAccount::webBase(); }

void SettingsModel::openManageAccount() const {
    const QUrl url = manageAccountURL();
    // An account address with any other scheme is ignored without a message.
    if (m_ports.desktop && url.scheme() == QLatin1String("https"))
        m_ports.desktop->openUrl(url);
}

QCoro::Task<void> SettingsModel::signOut() {
    if (!m_ports.publish)
        co_return;
    QCoro::Task<void> out = m_ports.publish->signOut();
    // Nothing of the model is touched after this point, so no check that it still exists is
    // needed. The page learns of the new state through PublishClient::stateChanged.
    co_await out;
}

// ---- Farm connection ---------------------------------------------------------

bool SettingsModel::farmConnected() const {
    return m_ports.farm && m_ports.farm->connected();
}

QString SettingsModel::endpointText() const {
    return m_ports.farm ? m_ports.farm->base().toString(QUrl::FullyEncoded) : QString();
}

QString SettingsModel::devicesText() const {
    const FarmClient *farm = m_ports.farm;
    // Without a farm client all three counts are 0, so the line reads "0 ready · 0 busy · 0
    // quarantined" rather than being empty.
    const int ready = farm ? farm->readyCount() : 0;
    const int busy = farm ? farm->busyCount() : 0;
    const int quarantined = farm ? farm->quarantinedCount() : 0;
    QString text = QString::number(ready) + QStringLiteral(" ready · ") + QString::number(busy) +
                   QStringLiteral(" busy · ") + QString::number(quarantined) + QStringLiteral(" quarantined");
    // The farm's job list was read, its phone list was not: these are the
    // counts of the last phone list that could be, beside a status that
    // says connected.
    if (farmConnected() && farm->devicesFailure())
        text += QStringLiteral(" (last known)");
    return text;
}

std::optional<QString> SettingsModel::farmErrorText() const {
    if (!m_ports.farm || farmConnected())
        return std::nullopt;
    return m_ports.farm->lastError();
}

// ---- Farm API token ----------------------------------------------------------

void SettingsModel::setTokenDraft(const QString &text) {
    // Setting the same text again emits nothing, so a view that writes its field back on changed()
    // does not start an endless loop.
    if (text == m_tokenDraft)
        return;
    m_tokenDraft = text;
    Q_EMIT changed();
}

bool SettingsModel::canSaveToken() const { return !m_tokenDraft.trimmed().isEmpty(); }

// Two optionals encode four states. A known flag wins: true is bearer, false is none. With no
// flag, an error gives hidden, and neither of them gives checking, which is the state before the
// first read ends.
SettingsModel::TokenStatus SettingsModel::tokenStatus() const {
    if (m_tokenConfigured)
        return *m_tokenConfigured ? TokenStatus::bearer : TokenStatus::none;
    return m_tokenError ? TokenStatus::hidden : TokenStatus::checking;
}

// Callers fill one of the two values and pass nullopt for the other, so a new outcome replaces the
// old one whole. Nothing sets both back to empty, so a later refresh shows the previous status
// until its own result arrives.
void SettingsModel::setTokenOutcome(std::optional<bool> configured, std::optional<QString> error) {
    m_tokenConfigured = configured;
    m_tokenError = std::move(error);
    Q_EMIT changed();
}

QCoro::Task<void> SettingsModel::refreshFarmTokenStatus() {
    if (!m_ports.farmToken)
        co_return;
    // The page may be left during the wait, which destroys the model. The QPointer then turns
    // null, so it is tested after the co_await before any member is used.
    QPointer<SettingsModel> self(this);
    QCoro::Task<Result<std::optional<QString>>> reading = m_ports.farmToken->store().value();
    const Result<std::optional<QString>> stored = co_await reading;
    if (!self)
        co_return;
    // Only whether a token is there is kept; the token itself is dropped here.
    if (stored) {
        self->setTokenOutcome(stored.value().has_value(), std::nullopt);
        co_return;
    }
    // Only an error from the token store's own domain has its message shown as it is. One from
    // another domain, or with an empty message, is replaced by the fixed sentence.
    const bool described = stored.error().domain == farmtoken::errorDomain() && !stored.error().message.isEmpty();
    self->setTokenOutcome(std::nullopt, described ? stored.error().message
                                                  : QStringLiteral("The farm token status could not be read. Requests are stopped."));
}

QString SettingsModel::tokenRoot() const { return daemon().filesRoot(); }

QCoro::Task<void> SettingsModel::saveToken() {
    // The typed token leaves the field before anything can fail.
    const QString typed = m_tokenDraft;
    m_tokenDraft.clear();
    Q_EMIT changed();
    // Tested after the draft is cleared, so a draft of spaces alone is erased but leaves the
    // stored token and its status as they were.
    if (!m_ports.farmToken || typed.trimmed().isEmpty())
        co_return;
    QPointer<SettingsModel> self(this);
    QCoro::Task<Result<bool>> saving = FarmAPIProvision::provision(tokenRoot(), typed, *m_ports.farmToken);
    const Result<bool> saved = co_await saving;
    if (!self)
        co_return;
    // Success does not set the status directly. The store is read again, so the page shows what is
    // really there, and the bool inside the result is not consulted.
    if (saved) {
        QCoro::Task<void> refresh = self->refreshFarmTokenStatus();
        co_await refresh;
        co_return;
    }
    const Error &e = saved.error();
    // Provisioning has an error domain of its own besides the token's, so messages from both are
    // accepted here, while the status read accepts only the token's.
    const bool known = (e.domain == farmprovision::errorDomain() || e.domain == farmtoken::errorDomain()) &&
                       !e.message.isEmpty();
    self->setTokenOutcome(std::nullopt, known ? e.message : QStringLiteral("The farm token could not be saved. Requests are stopped."));
}

// The draft is dropped even when there is no token port, so a half-typed token does not outlive a
// press of this button.
QCoro::Task<void> SettingsModel::clearToken() {
    m_tokenDraft.clear();
    Q_EMIT changed();
    if (!m_ports.farmToken)
        co_return;
    QPointer<SettingsModel> self(this);
    QCoro::Task<Status> clearing = m_ports.farmToken->clear();
    const Status cleared = co_await clearing;
    if (!self)
        co_return;
    if (cleared) {
        QCoro::Task<void> refresh = self->refreshFarmTokenStatus();
        co_await refresh;
        co_return;
    }
    const bool known = cleared.error().domain == farmtoken::errorDomain() && !cleared.error().message.isEmpty();
    // Passing no flag turns the status to hidden: after a failed clear the page claims neither
    // that a token is stored nor that it is gone.
    self->setTokenOutcome(std::nullopt, known ? cleared.error().message
                                              : QStringLiteral("The farm token could not be cleared. Requests are stopped."));
}

// ---- Publishing API ------------------------------------------------------------

QString SettingsModel::publishAPIBase() const {
    return m_ports.preferences ? m_ports.preferences->stringOr(publishAPIBaseKey) : QString();
}

// This only stores the text. The publish client keeps its current base until applyPublishAPIBase()
// hands the stored one over.
void SettingsModel::setPublishAPIBase(const QString &text) {
    if (m_ports.preferences)
        m_ports.preferences->setValue(publishAPIBaseKey, text);
}

bool SettingsModel::canApplyPublishAPIBase() const { return !publishAPIBase().isEmpty(); }

void SettingsModel::applyPublishAPIBase() {
    if (m_ports.publish && canApplyPublishAPIBase())
        m_ports.publish->configureAPI(publishAPIBase());
}

bool SettingsModel::writesEnabled() const { return m_ports.publish && m_ports.publish->canWrite(); }

QString SettingsModel::publishBasePlaceholder() const {
    const QUrl base = TovrelAccount::webBase();
    // The path is dropped, so a base that ends in "/app" is shown without it. With no base at all,
    // the bare scheme serves as the hint.
    return base.isEmpty() ? QStringLiteral("https://") : base.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
}

// ---- Set up this Mac, Notifications --------------------------------------------

QString SettingsModel::linkStatusText() const {
    const QString status = MachineLinkBootstrap::shared().status();
    return status.isEmpty() ? QStringLiteral("Not checked yet: it runs when you sign in.") : status;
}

void SettingsModel::openSetupWizard(QWidget *parent) const {
    if (m_ports.openSetupWizard)
        m_ports.openSetupWizard(parent);
}

bool SettingsModel::notificationsEnabled() const {
    // Notifications count as on until the user turns them off: a missing preference reads as true,
    // and so does a missing preference store.
    return !m_ports.preferences || m_ports.preferences->boolOr(notificationsKey, true);
}

void SettingsModel::setNotificationsEnabled(bool on) {
    if (m_ports.preferences)
        m_ports.preferences->setValue(notificationsKey, on);
}

// ---- Updates and About -----------------------------------------------------------

bool SettingsModel::isInstallConfigured() const {
    return UpdateDriver::isConfigured(m_ports.runningInfo ? *m_ports.runningInfo : AppBundle::runningInfo());
}

QString SettingsModel::checkButtonTitle() const {
    return canCheck() ? QStringLiteral("Check for Updates") : QStringLiteral("Checking…");
}

// The state belongs to the updater, not to this model, so a check started elsewhere on the same
// updater also disables the button and makes check() return at once.
bool SettingsModel::canCheck() const { return updater().state().kind != Updater::State::Kind::checking; }

QCoro::Task<void> SettingsModel::check() {
    if (!canCheck())
        co_return;
    Updater *updater = m_ports.updater;
    QCoro::Task<void> checking = updater->check();
    co_await checking;
}

std::optional<QString> SettingsModel::badgeVersion() const {
    if (!updater().showsUpdateBadge())
        return std::nullopt;
    return updater().state().version;
}

void SettingsModel::dismissBadge() {
    // Whatever is offered at the moment of the press is what gets dismissed.
    const Updater::State &state = updater().state();
    // If the offer has gone by the time the press arrives, no version is recorded, so a later
    // offer is not hidden by mistake.
    if (state.kind == Updater::State::Kind::updateAvailable)
        updater().setDismissedVersion(state.version);
}

bool SettingsModel::canOpenDownload() const {
    const Updater::State &state = updater().state();
    // QUrl stores the scheme in lower case, so comparing with the lower-case literal also covers
    // an address written with "HTTPS".
    return state.kind == Updater::State::Kind::updateAvailable && state.downloadURL.isValid() &&
           state.downloadURL.scheme() == QLatin1String("https") && !state.downloadURL.host().isEmpty();
}

void SettingsModel::openDownload() const {
    // The condition is tested again at the press, because the updater's state may have changed
    // since the button was last drawn.
    if (canOpenDownload() && m_ports.desktop)
        m_ports.desktop->openUrl(updater().state().downloadURL);
}

void SettingsModel::promptInstall() const {
    if (m_ports.updateDriver)
        m_ports.updateDriver->promptForUpdate();
}

// Text that fits is returned untouched. Longer text is cut and joined again with "\n", with no
// mark that something is missing: 8 lines with a limit of 6 give the first 6.
QString SettingsModel::cutLines(const QString &text, int lines) {
    const QStringList all = ShownText::lines(text);
    if (all.size() <= lines)
        return text;
    return all.mid(0, lines).join(QLatin1Char('\n'));
}

std::optional<QString> SettingsModel::releaseNotesShown() const {
    const Updater::State &state = updater().state();
    if (state.kind != Updater::State::Kind::updateAvailable || !state.releaseNotes || state.releaseNotes->isEmpty())
        return std::nullopt;
    return cutLines(*state.releaseNotes, 6);
}

QString SettingsModel::appcastText() const { return updater().appcastURL().toString(QUrl::FullyEncoded); }

QString SettingsModel::appcastOverride() const {
    return m_ports.preferences ? m_ports.preferences->stringOr(appcastURLKey) : QString();
}

void SettingsModel::setAppcastOverride(const QString &text) {
    if (m_ports.preferences)
        m_ports.preferences->setValue(appcastURLKey, text);
}

namespace {
// Unlike QString::trimmed(), this leaves line breaks in place, so that parseAppcastOverride() can
// reject them. For " \tabc " start stops at 2 and end at 5, giving the 3 characters "abc". For
// text of blanks only, start reaches end and the result is empty.
QString trimSpacesAndTabs(const QString &text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}
} // namespace

// Looser than the parser on purpose of enabling the button: "abc" passes here, yet
// applyAppcastOverride() returns false for it.
bool SettingsModel::canApplyAppcastOverride() const { return !trimSpacesAndTabs(appcastOverride()).isEmpty(); }

std::optional<QUrl> SettingsModel::parseAppcastOverride(const QString &stored) {
    const QString text = trimSpacesAndTabs(stored);
    if (text.isEmpty() || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return std::nullopt;
    // StrictMode makes QUrl refuse malformed text instead of repairing it. Plain words such as
    // "abc" still parse as a relative address, which is why the scheme and the host are required
    // as well.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    const QString host = url.host();
    if (scheme == QLatin1String("https"))
        return url;
    // The host is compared without its port, so a local test server on any port passes. Other
    // spellings of the local machine, such as the IPv6 loopback, are not on the list and are
    // refused.
    if (scheme == QLatin1String("http") && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")))
        return url;
    return std::nullopt;
}

bool SettingsModel::applyAppcastOverride() {
    const std::optional<QUrl> url = parseAppcastOverride(appcastOverride());
    if (!url)
        return false;
    // Reached only with an accepted address, so a rejected override leaves the feed in use
    // unchanged.
    updater().setAppcastURL(*url);
    return true;
}

// Version "1.4" with build "27" gives "1.4 (27)"; with build "1.4", or none, it gives "1.4". If
// only the build is there, the result is "dev (27)", and an unreadable plist gives "dev".
QString SettingsModel::appVersion(const InfoPlist &info) {
    if (info.failure)
        return QStringLiteral("dev");
    const QString shortVersion = info.string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("dev"));
    const std::optional<QString> build = info.string(QStringLiteral("CFBundleVersion"));
    if (!build || *build == shortVersion)
        return shortVersion;
    return shortVersion + QStringLiteral(" (") + *build + QLatin1Char(')');
}

QString SettingsModel::appVersion() const {
    return appVersion(m_ports.runningInfo ? *m_ports.runningInfo : AppBundle::runningInfo());
}

QString SettingsModel::installedOnDiskText() const {
    const UpdateCompat::Compatibility &c = updater().compatibility();
    // Only a mismatch carries a different version to show. When the copy on disk is verified, the
    // running version stands for it. Without a default branch, compilers can warn when a new kind
    // is not handled.
    switch (c.kind) {
    case UpdateCompat::Compatibility::Kind::mismatch:
        return c.installed;
    case UpdateCompat::Compatibility::Kind::undetermined:
        return QStringLiteral("unknown — ") + c.reason;
    case UpdateCompat::Compatibility::Kind::verified:
        break;
    }
    return appVersion();
}

void SettingsModel::restartToInstalledVersion() const { m_ports.relauncher->relaunch(); }

// The macro comes from the build and must expand to a string literal, since QStringLiteral accepts
// nothing else.
QUrl SettingsModel::makerSite() { return QUrl(QStringLiteral(TOVREL_MAKER_SITE)); }

// ---- Farm daemon -------------------------------------------------------------------

const FarmDaemon &SettingsModel::daemon() const { return m_ports.daemon ? *m_ports.daemon : FarmDaemon::live(); }

QString SettingsModel::farmctlPath() const { return daemon().farmctlPath(); }

// The farmctl file is the only sign of an installed farm. It is looked up on disk at each call, so
// the blocks below follow the disk without a stored flag.
bool SettingsModel::farmPresent() const { return isFile(farmctlPath()); }

bool SettingsModel::installable() const { return daemon().isInstallable(); }

bool SettingsModel::registered() const { return daemon().isRegistered(); }

bool SettingsModel::showsInstallBlock() const {
    // The last two conditions keep the block on screen during an install and after a failed one,
    // even when the farm is already registered and its files are there.
    return installable() && (!registered() || !farmPresent() || m_installError || m_installing);
}

bool SettingsModel::showsNoFarmLine() const { return !installable() && !farmPresent(); }

bool SettingsModel::showsInstalledBlock() const { return farmPresent(); }

// Not exclusive with the blocks above: a registered service whose files are gone also shows the
// install block if the app can install, or the no-farm line if it cannot.
bool SettingsModel::showsLeftoverBlock() const { return !farmPresent() && registered(); }

QString SettingsModel::installState() const {
    if (m_installing)
        return QStringLiteral("Installing…");
    const bool present = farmPresent();
    // Registered with its files present reads as an unfinished install because, with nothing
    // running, showsInstallBlock() is then true only when an install error is set.
    if (registered())
        return present ? QStringLiteral("The last install did not finish. Everything below is what is on the Mac right now.")
                       : QStringLiteral("A farm service is registered but its files are gone. Installing puts them back.");
    return present ? QStringLiteral("The farm is on this Mac but is not registered with launchd, so it will not come back after a reboot.")
                   : QStringLiteral("No farm on this Mac yet. Installing copies it out of the app and starts it as a login service, so it comes back after a reboot.");
}

SettingsModel::VersionText SettingsModel::versionText(const std::optional<FarmVersion::ReadResult> &result) {
    // A missing result is passed on too, so FarmPhrase also supplies the text for a version not
    // read yet. Whatever is neither a version nor a failed read gets the secondary style.
    const FarmPhrase phrase = FarmPhrase::version(result);
    switch (phrase.kind) {
    case FarmPhrase::Kind::version:
        return {phrase.text(), VersionText::Style::plain};
    case FarmPhrase::Kind::readFailed:
        return {phrase.text(), VersionText::Style::failed};
    default:
        break;
    }
    return {phrase.text(), VersionText::Style::secondary};
}

bool SettingsModel::farmUpdateAvailable(const std::optional<FarmVersion::ReadResult> &bundled,
                                        const std::optional<FarmVersion::ReadResult> &installed,
                                        const std::optional<FarmVersion::CommandAvailability> &command) {
    using Kind = FarmVersion::ReadResult::Kind;
    // An update is offered only when both versions were really read and the installed farm has the
    // upgrade command. A missing or failed reading counts as no update.
    if (!bundled || !installed || bundled->kind != Kind::value || installed->kind != Kind::value)
        return false;
    if (!command || command->kind != FarmVersion::CommandAvailability::Kind::available)
        return false;
    const QString &b = bundled->text;
    const QString &i = installed->text;
    const auto nb = Appcast::numericVersion(b);
    const auto ni = Appcast::numericVersion(i);
    // Numbers decide when both versions parse: 1.10.0 beats 1.9.0, which plain string order would
    // reverse, and 1.2 equals 1.2.0 because missing positions count as 0.
    if (nb && ni)
        return Appcast::compareNumeric(*nb, *ni) == Appcast::Ordering::greater;
    // Reached when at least one version is not purely numeric. The equality test comes first so
    // that two spellings of the same text are not offered as an update.
    return !Appcast::canonicallyEqual(b, i) && Appcast::sortsBefore(i, b);
}

QString SettingsModel::farmUpdateTooltip(const std::optional<FarmVersion::ReadResult> &bundled,
                                         const std::optional<FarmVersion::ReadResult> &installed,
                                         const std::optional<FarmVersion::CommandAvailability> &command) {
    using Kind = FarmVersion::ReadResult::Kind;
    using Command = FarmVersion::CommandAvailability::Kind;
    // The first matching reason wins, so the order matters: the upgrade command, then missing
    // readings, then failed ones. The versions themselves are not compared here, so the closing
    // sentence holds only while farmUpdateAvailable() is false.
    if (!command)
        return QStringLiteral("The upgrade command has not been probed yet.");
    if (command->kind == Command::commandAbsent)
        return QStringLiteral("The installed farm is too old to update itself from here, so the button stays off.");
    if (command->kind == Command::error)
        return QStringLiteral("The upgrade command probe failed.");
    // loadFarmVersions() stores the command and the bundled version together. Once the command is
    // known, an empty bundled version therefore means there is no payload, not that it is still
    // being read.
    if (!bundled)
        return QStringLiteral("This build carries no versioned farm payload, so a newer one can't be detected.");
    if (!installed)
        return QStringLiteral("The installed farm has not been read yet.");
    if (bundled->kind == Kind::error)
        return QStringLiteral("The bundled payload's version read failed.");
    if (installed->kind == Kind::error)
        return QStringLiteral("The installed farm's version read failed.");
    if (bundled->kind == Kind::commandAbsent)
        return QStringLiteral("The bundled payload's farmctl has no version command, so its version can't be read.");
    if (installed->kind == Kind::commandAbsent)
        return QStringLiteral("The installed farm's farmctl has no version command, so its version can't be read.");
    if (bundled->kind == Kind::unknown)
        return QStringLiteral("The bundled payload reported no version.");
    if (installed->kind == Kind::unknown)
        return QStringLiteral("The installed farm reported no version.");
    return QStringLiteral("The bundled farm payload is not newer than the installed farm.");
}

bool SettingsModel::farmUpdateAvailable() const {
    return farmUpdateAvailable(m_bundledVersion, m_installedVersion, m_upgradeCommand);
}

QString SettingsModel::farmUpdateTooltip() const {
    return farmUpdateTooltip(m_bundledVersion, m_installedVersion, m_upgradeCommand);
}


namespace {
// Carries one worker run's readings back together, so they can be published with a single
// changed(). The payload stays empty when the app holds no farmctl.py to ask.
struct Versions {
    FarmVersion::ReadResult installed;
    std::optional<FarmVersion::ReadResult> payload;
    FarmVersion::ReadResult daemon;
    FarmVersion::CommandAvailability command;
};
} // namespace

QCoro::Task<void> SettingsModel::loadFarmVersions() {
    QPointer<SettingsModel> self(this);
    // The paths are taken before the job starts and captured by value, so the worker does not
    // touch the model, which may be gone before it ends.
    const QString farmctl = farmctlPath();
    const std::optional<QString> bundled = daemon().bundledFarm();
    const QString agent = daemon().agentFile();
    // Not guarded: every call reads on its own and the last to finish wins.
    QFuture<Versions> reading = QtConcurrent::run(&workers(), [farmctl, bundled, agent] {
        Versions v;
        v.installed = FarmVersion::read(farmctl);
        if (bundled && isFile(*bundled + QStringLiteral("/farmctl.py")))
            v.payload = FarmVersion::read(*bundled + QStringLiteral("/farmctl.py"));
        v.daemon = FarmVersion::daemonVersion(agent);
        // Without a farmctl file there is nothing to probe, so the command is reported absent
        // without starting a process.
        v.command = isFile(farmctl) ? FarmVersion::upgradeAvailability(farmctl)
                                    : FarmVersion::CommandAvailability::commandAbsent();
        return v;
    });
    const Versions v = co_await reading;
    if (!self)
        co_return;
    self->m_installedVersion = v.installed;
    self->m_bundledVersion = v.payload;
    self->m_daemonVersion = v.daemon;
    self->m_upgradeCommand = v.command;
    Q_EMIT self->changed();
}

QCoro::Task<void> SettingsModel::loadServiceStatus() {
    const QString farmctl = farmctlPath();
    // With no farmctl to ask, the earlier rows and the loaded flag stay as they are and changed()
    // is not emitted.
    if (!isFile(farmctl))
        co_return;
    QPointer<SettingsModel> self(this);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QFuture<std::optional<QList<FarmUnitRow>>> reading =
        QtConcurrent::run(&workers(), [farmctl, env]() -> std::optional<QList<FarmUnitRow>> {
            const std::optional<FarmVersion::Outcome> outcome =
                FarmVersion::run(farmctl, {QStringLiteral("service"), QStringLiteral("status"), QStringLiteral("--json")},
                                 env, FarmVersion::extraPythonDirectories(QDir::homePath()));
            // Empty means the command could not be run. If it did run, its output goes to the row
            // parser whatever its exit result was.
            if (!outcome)
                return std::nullopt;
            return FarmUnitRow::rows(outcome->output.toUtf8());
        });
    const std::optional<QList<FarmUnitRow>> rows = co_await reading;
    if (!self)
        co_return;
    // Set even when no rows came back, so the page can tell a failed read (loaded, no rows) from
    // one that has not ended yet.
    self->m_serviceLoaded = true;
    self->m_serviceRows = rows;
    Q_EMIT self->changed();
}

QCoro::Task<void> SettingsModel::install() {
    if (m_installing)
        co_return;
    QPointer<SettingsModel> self(this);
    // Set before the first suspension, so a second press during the install returns at the guard.
    // The previous error and moved-farm path are cleared so that they do not stand beside the new
    // run.
    m_installing = true;
    m_installError.reset();
    m_supersededPath.reset();
    Q_EMIT changed();
    // The worker holds this pointer, not the model, and may still be installing after the page is
    // left. A daemon passed in through the ports must therefore outlive the job.
    const FarmDaemon *farmDaemon = &daemon();
    QFuture<Result<std::optional<QString>>> installing =
        QtConcurrent::run(&workers(), [farmDaemon] { return farmDaemon->install(); });
    const Result<std::optional<QString>> result = co_await installing;
    if (!self)
        co_return;
    if (result) {
        // The value is where the previous farm was moved, and is empty when none was moved.
        self->m_supersededPath = result.value();
        if (result.value())
            qCInfo(daemonSectionLog).noquote()
                << "Farm daemon section, install: previous farm moved to" << *result.value();
    } else {
        qCWarning(daemonSectionLog).noquote() << "Farm daemon section, install:" << result.error().message;
        self->m_installError = FarmPhrase::install(result.error().message);
    }
    self->m_installing = false;
    Q_EMIT self->changed();
}

namespace {
QString describe(const FarmVersion::UpgradeResult &r) {
    // Indexed by the numeric value of the kind, so the order must match the UpgradeResult::Kind
    // enum. A refusal with the text "busy" is logged as "refused: busy".
    static const char *kinds[] = {"ok", "refused", "error", "commandAbsent"};
    QString text = QLatin1String(kinds[int(r.kind)]);
    if (r.text)
        text += QStringLiteral(": ") + *r.text;
    return text;
}
} // namespace

QCoro::Task<void> SettingsModel::upgradeFarm() {
    if (m_upgrading)
        co_return;
    QPointer<SettingsModel> self(this);
    m_upgrading = true;
    m_upgradeMessage.reset();
    Q_EMIT changed();
    const QString farmctl = farmctlPath();
    using Pair = std::pair<FarmVersion::UpgradeResult, FarmVersion::ReadResult>;
    QFuture<Pair> upgrading = QtConcurrent::run(&workers(), [farmctl] {
        // Both steps share one job so that the version is read strictly after the upgrade has
        // ended. It is read after a refusal or failure too, so the page shows what is installed
        // now.
        FarmVersion::UpgradeResult result = FarmVersion::upgrade(farmctl);
        return Pair(std::move(result), FarmVersion::read(farmctl));
    });
    const Pair done = co_await upgrading;
    if (!self)
        co_return;
    self->m_upgrading = false;
    self->m_installedVersion = done.second;
    qCInfo(daemonSectionLog).noquote() << "Farm daemon section, update farm:" << describe(done.first);
    using Kind = FarmVersion::UpgradeResult::Kind;
    static const FarmPhrase::Kind phrases[] = {FarmPhrase::Kind::upgraded, FarmPhrase::Kind::upgradeRefused,
                                               FarmPhrase::Kind::upgradeFailed, FarmPhrase::Kind::upgradeTooOld};
    // Pins the last index of the phrase table, so the build stops if a kind is inserted before
    // commandAbsent. Swapping the earlier kinds would not trip it, so the table must then be
    // reordered by hand.
    static_assert(int(Kind::commandAbsent) == 3);
    self->m_upgradeMessage = FarmPhrase::of(phrases[int(done.first.kind)]);
    Q_EMIT self->changed();
}

QCoro::Task<void> SettingsModel::uninstallService() {
    if (m_uninstalling)
        co_return;
    QPointer<SettingsModel> self(this);
    m_uninstalling = true;
    m_serviceAction.reset();
    Q_EMIT changed();
    const QString farmctl = farmctlPath();
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QFuture<std::optional<FarmVersion::Outcome>> running = QtConcurrent::run(&workers(), [farmctl, env] {
        // Uninstalling goes through the installed farmctl itself, so it depends on that file being
        // there and able to run.
        return FarmVersion::run(farmctl, {QStringLiteral("service"), QStringLiteral("uninstall")}, env,
                                FarmVersion::extraPythonDirectories(QDir::homePath()));
    });
    const std::optional<FarmVersion::Outcome> outcome = co_await running;
    if (!self)
        co_return;
    qCInfo(daemonSectionLog).noquote() << "Farm daemon section, uninstall:"
                                       << (outcome ? outcome->output : QStringLiteral("farmctl could not be run"));
    // Three endings are told apart: no outcome means farmctl did not run at all, while an outcome
    // is split by its ok flag into uninstalled and failed.
    self->m_serviceAction = FarmPhrase::of(!outcome       ? FarmPhrase::Kind::uninstallNotRun
                                           : outcome->ok ? FarmPhrase::Kind::uninstalled
                                                         : FarmPhrase::Kind::uninstallFailed);
    // Started but not awaited: the changed() below shows the outcome at once, and the fresh
    // service rows follow with a signal of their own when the read ends.
    self->loadServiceStatus();
    self->m_uninstalling = false;
    Q_EMIT self->changed();
}

} // namespace tovrel
