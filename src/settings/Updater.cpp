/*
 * Checks the release feed for a newer version and keeps the result as one state that views redraw
 * from on changed(). A check first compares the running version with the bundle on disk, then
 * fetches the feed, parses it on a worker and decides; an offer is made only if the versions match
 * and both sides are numeric. The poll loop repeats this with a sleep between checks. Because the
 * updater can be destroyed or a later check can start during a wait, coroutines look again at a
 * guarded pointer, and check() also at a generation number, before they touch the updater.
 */
#include "settings/Updater.h"

#include "core/ShownText.h"
#include "settings/Appcast.h"
#include "settings/UpdaterLog.h"

#include "core/Clock.h"
#include "core/Gate.h"
#include "platform/AppBundle.h"
#include "platform/OffThread.h"
#include "platform/Transfer.h"

#include <QPointer>

namespace tovrel {

namespace {

// Shared by the updaters that are constructed without a sleeper of their own.
Sleeper &pollSleeper() {
    static BootTimeSleeper sleeper;
    return sleeper;
}

// Opens the gate when the sleep is over; runs on by itself when the stop wins
// the race, and then opens a gate nobody waits on any more. The sleep ends with
// `owner`, so this task does not outlive the updater.
QCoro::Task<void> sleepThenOpen(Sleeper &sleeper, std::chrono::milliseconds d, const QObject *owner,
                                std::shared_ptr<Gate> gate) {
    co_await sleeper.sleep(d, owner);
    gate->open();
}

// Waits for whichever comes first, the end of the sleep or the stop. Both open the same gate, and
// the sleeping task shares its ownership, so the loser can still open it after this coroutine has
// returned.
QCoro::Task<void> sleepOrStop(Sleeper &sleeper, std::chrono::milliseconds d, const QObject *owner,
                              Updater::StopFlag stop) {
    // A stop signalled before the connection below is made would not be heard, and the wait would
    // last the whole sleep.
    if (stop->isStopped())
        co_return;
    auto gate = std::make_shared<Gate>();
    // The gate is also the connection's context, so the connection goes when the gate does; that
    // is why the lambda can hold a plain pointer without keeping the gate alive.
    QObject::connect(stop.get(), &Updater::PollStop::stopped, gate.get(), [g = gate.get()] { g->open(); });
    sleepThenOpen(sleeper, d, owner, gate);
    co_await *gate;
}

} // namespace

QUrl Updater::defaultAppcastURL() {
    QString host = QStringLiteral(TOVREL_RELEASE_FEED_HOST);
    // The variable wins whenever it is set, even to an empty value.
    if (qEnvironmentVariableIsSet("TOVREL_RELEASE_FEED_HOST"))
        host = qEnvironmentVariable("TOVREL_RELEASE_FEED_HOST").trimmed();
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(host, QUrl::StrictMode);
    url.setPath(QStringLiteral("/appcast.xml"));
    return url;
}

Updater::Updater(QUrl appcastURL, std::optional<QString> shortVersion, std::optional<QString> build,
                 std::optional<QString> installedBundlePath, Fetch fetch, Sleeper *sleeper,
                 Transfers *network, QObject *parent)
    : QObject(parent), m_appcastURL(std::move(appcastURL)), m_sleeper(sleeper ? *sleeper : pollSleeper()) {
    // The running bundle's own dictionary, as loaded at start; never re-read.
    const InfoPlist &running = AppBundle::runningInfo();
    const auto runningValue = [&](const char *key) { return running.string(QLatin1String(key)); };
    m_bundleShortVersion = shortVersion ? shortVersion : runningValue("CFBundleShortVersionString");
    // The "dev" fallback serves the feed decision and the messages. The compatibility test gets
    // m_bundleShortVersion, which stays empty for a dev build, so its verdict is undetermined
    // instead of a mismatch with "dev".
    m_shortVersion = m_bundleShortVersion.value_or(QStringLiteral("dev"));
    m_build = build ? build : runningValue("CFBundleVersion");
    m_bundleBuild = m_build;
    m_installedBundlePath = installedBundlePath.value_or(AppBundle::bundlePath());
    // A given fetch takes precedence and the network argument is then ignored. Otherwise the
    // lambda keeps a plain pointer, so the transfers must outlive this updater.
    if (fetch) {
        m_fetch = std::move(fetch);
    } else {
        Transfers *transfers = network ? network : &Transfers::of(Peer::updates);
        m_fetch = [transfers](QUrl url) { return httpFetch(*transfers, std::move(url)); };
    }
}

Updater::~Updater() = default;

void Updater::setState(State state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT changed();
}

void Updater::setDismissedVersion(std::optional<QString> version) {
    if (version == m_dismissedVersion)
        return;
    m_dismissedVersion = std::move(version);
    Q_EMIT changed();
}

void Updater::setAppcastURL(QUrl url) {
    if (url == m_appcastURL)
        return;
    m_appcastURL = std::move(url);
    Q_EMIT changed();
}

// Dismissal holds for one version: after 1.3 is dismissed the badge stays hidden for 1.3, and an
// offer of 1.4 shows it again.
bool Updater::showsUpdateBadge() const {
    return m_state.kind == State::Kind::updateAvailable && m_dismissedVersion != m_state.version;
}

// Both verdicts that withhold offers are logged as critical, at each check, even when the verdict
// has not changed.
void Updater::logVerdict(const UpdateCompat::Compatibility &verdict) const {
    using Kind = UpdateCompat::Compatibility::Kind;
    switch (verdict.kind) {
    case Kind::mismatch:
        qCCritical(updaterLog).noquote() << "install MISMATCH: this window runs" << verdict.running
                                         << "but the bundle on disk is" << verdict.installed << "at"
                                         << m_installedBundlePath << "; update offers are withheld";
        break;
    case Kind::undetermined:
        qCCritical(updaterLog).noquote() << "install match undetermined:" << verdict.reason;
        break;
    case Kind::verified:
        qCInfo(updaterLog).noquote() << "install match: the running version equals the bundle on disk at"
                                     << m_installedBundlePath;
        break;
    }
}

QCoro::Task<void> Updater::check() {
    QPointer<Updater> self(this);
    // Each check takes the next number. If check 5 is still waiting when check 6 starts, 5 no
    // longer equals m_generation and its outcome is dropped, so a slow older answer cannot
    // overwrite a newer one.
    const quint64 generation = ++m_generation;
    // The bundle is read again at each check, since an install may have replaced it while this
    // process runs.
    const UpdateCompat::InstalledRead installed = UpdateCompat::readInstalledIdentity(m_installedBundlePath);
    const UpdateCompat::Compatibility verdict =
        UpdateCompat::compatibility(m_bundleShortVersion, m_bundleBuild, installed);
    if (!(verdict == m_compatibility)) {
        m_compatibility = verdict;
        Q_EMIT changed();
    }
    logVerdict(verdict);
    setState(State::checking());

    // Local copies live in the coroutine's frame, so the callable and address last through the
    // wait even if the updater is destroyed or its address changed.
    const Fetch fetch = m_fetch;
    const QUrl url = m_appcastURL;
    QCoro::Task<Result<QByteArray>> request = fetch(url);
    const Result<QByteArray> body = co_await request;
    // Whether this check's outcome still counts after a wait.
    const auto current = [&] {
        // The pointer must be tested first: the generation lives in the updater, which may be
        // gone.
        if (!self)
            return false;
        if (generation == self->m_generation)
            return true;
        qCInfo(updaterLog) << "appcast check: a later check started meanwhile; this one's outcome is dropped";
        return false;
    };
    if (!current())
        co_return;
    // Uses the updater without a test, so call it only after current() has returned true and
    // before the next wait.
    const auto fail = [&](const QString &message) {
        qCCritical(updaterLog).noquote() << "appcast check failed:" << message;
        self->setState(State::checkFailed(message));
    };
    if (!body) {
        fail(body.error().message);
        co_return;
    }
    // A feed may be megabytes of XML: read on a worker.
    const QByteArray feed = body.value();
    QCoro::Task<Result<QList<AppcastItem>>> reading =
        offthread::read(feed.size(), [feed] { return Appcast::parse(feed); });
    const Result<QList<AppcastItem>> items = co_await std::move(reading);
    // Parsing was a second wait, so the earlier answer no longer holds.
    if (!current())
        co_return;
    if (!items) {
        fail(items.error().message);
        co_return;
    }
    // Being up to date is reported before the compatibility verdict is looked at; a mismatch
    // therefore withholds offers but does not hide that the feed has nothing newer.
    const Appcast::Decision decision = Appcast::decide(items.value(), self->m_shortVersion, self->m_build);
    if (decision.kind == Appcast::Decision::Kind::upToDate) {
        qCInfo(updaterLog).noquote() << "appcast check: up to date (running" << self->m_shortVersion << ")";
        self->setState(State::upToDate(QDateTime::currentDateTimeUtc()));
        co_return;
    }
    // Applies the verdict taken before the fetch. Undetermined withholds just as a mismatch does,
    // so a dev build is not offered updates.
    if (verdict.kind != UpdateCompat::Compatibility::Kind::verified) {
        const QString reason = UpdateCompat::withholdReason(verdict);
        qCCritical(updaterLog).noquote() << "appcast check: update" << decision.version
                                         << "WITHHELD by the compatibility gate:" << reason;
        self->setState(State::updateWithheld(decision.version, reason));
        co_return;
    }
    if (!Appcast::numericVersion(decision.version) || !Appcast::numericVersion(self->m_shortVersion)) {
        const QString reason = QStringLiteral("the feed's update item does not carry a parseable version (") +
                               ShownText::inSentence(decision.version) + QStringLiteral(" against running ") +
                               ShownText::inSentence(self->m_shortVersion) +
                               QStringLiteral(") — the offer would be decided by string order, not by a version "
                                              "comparison, so it is withheld");
        qCCritical(updaterLog).noquote() << "appcast check: update" << decision.version
                                         << "WITHHELD — undecidable offer:" << reason;
        self->setState(State::updateWithheld(decision.version, reason));
        co_return;
    }
    qCInfo(updaterLog).noquote() << "appcast check: update available" << decision.version << "at"
                                 << decision.downloadURL.toString(QUrl::FullyEncoded);
    self->setState(State::updateAvailable(decision.version, decision.downloadURL, decision.releaseNotes));
}

// Checks at once, then sleeps for pollInterval after each finished check, so the loop's own checks
// do not overlap. A stop cuts the sleep short but not a check under way, and the first check runs
// even if the stop was already given.
QCoro::Task<void> Updater::runPollLoop(StopFlag stop) {
    QPointer<Updater> self(this);
    Sleeper &sleeper = m_sleeper;
    // Nobody else holds this flag, so without a caller's flag the loop ends only when the updater
    // is destroyed.
    if (!stop)
        stop = std::make_shared<PollStop>();
    QCoro::Task<void> first = check();
    co_await first;
    for (;;) {
        if (!self || stop->isStopped())
            co_return;
        QCoro::Task<void> nap = sleepOrStop(sleeper, pollInterval, self.data(), stop);
        co_await nap;
        // The sleep also ends when the updater is destroyed, so waking does not mean it is still
        // there.
        if (!self || stop->isStopped())
            co_return;
        QCoro::Task<void> next = self->check();
        co_await next;
    }
}

QCoro::Task<Result<QByteArray>> Updater::httpFetch(Transfers &network, QUrl url, Transfer::Bounds bounds) {
    Transfer::Request request(std::move(url));
    request.redirects = Transfer::Redirects::noLessSafe;
    request.pause = std::chrono::milliseconds(fetchTimeoutMs);
    request.bounds = bounds;
    QCoro::Task<Transfer::Read> sending = network.send(std::move(request));
    // A feed cut short, stalled, past its bounds or refused a downgrading
    // redirect was not read, whatever status line came first.
    Transfer::Read read = co_await sending;
    // Something answered, but not in HTTP: there is no status to refuse,
    // and none of what came is kept, so there is no feed to read.
    if (read.notHttp())
        co_return Error(appcastNotHttpText, QStringLiteral("Appcast"));
    if (!read.ok())
        co_return Error(read.reason, QStringLiteral("Network"), read.code);
    // A complete answer can still be an error page: a 404 arrives in full and is turned away here
    // instead of being parsed as a feed.
    if (read.status < 200 || read.status > 299)
        co_return BadAppcastResponse{read.status}.error();
    co_return std::move(read.body);
}

} // namespace tovrel
