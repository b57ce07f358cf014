/*
 * Holds one signed-in identity for the publishing backend and takes it through restore, browser
 * sign-in, confirmation and sign-out, while a poll loop reloads its data. m_generation ties this
 * together: resetIdentity raises it, and the sign-in coroutines note it before waiting and drop
 * their result if it has moved. Jobs that change the stored session run through m_chain, so a
 * sign-out and a new sign-in do not interleave. After each wait a QPointer tells whether the
 * client still exists, and this must be tested before any member is touched.
 */
#include "PublishClient.h"

#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/APIBase.h"
#include "publishing/AuthClient.h"
#include "publishing/BrowserSignIn.h"
#include "publishing/DesktopAuth.h"
#include "publishing/TovrelAccount.h"
#include "platform/Transfer.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPublish, "io.quorvane.kestrelgrove.publish")

namespace tovrel {

namespace {

const QString cancelledDomain = QStringLiteral("Cancelled");
const QString publishDomain = QStringLiteral("PublishAPI");

// Result of a queued job whose identity was replaced before it could do its work. The separate
// domain lets failAfterIssue recognise it and show no message.
Error cancelled() {
    return Error(QStringLiteral("Sign-in or publishing settings changed during this action."), cancelledDomain);
}

QString emailOf(const AuthUser &user) {
    return user.email.value_or(QString());
}

} // namespace

PublishClient::PublishClient(Networks networks, SecretStore &authStorage, WebAuthSession &web, const Clock &clock,
                             Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_backend(networks.backend), m_publishing(networks.publishing), m_authStorage(authStorage),
      m_web(web), m_clock(clock), m_sleeper(sleeper) {}

// Uses one transport for both the backend and the publishing API.
PublishClient::PublishClient(Transfers &http, SecretStore &authStorage, WebAuthSession &web,
                             const Clock &clock, Sleeper &sleeper, QObject *parent)
    : PublishClient(Networks{http, http}, authStorage, web, clock, sleeper, parent) {}

PublishClient::~PublishClient() = default;

// ---- observable fields ----

void PublishClient::setState(SignInState state) {
    // The setters in this section store the new value before they emit, so a handler that reads
    // the field back sees it. An equal value emits nothing.
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void PublishClient::setUserId(std::optional<QString> id) {
    if (m_userId == id)
        return;
    m_userId = std::move(id);
    Q_EMIT userIdChanged();
}

void PublishClient::setLastError(std::optional<QString> error) {
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

void PublishClient::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void PublishClient::setRestoreSettled() {
    // Works one way: the first call announces it and later calls do nothing, so each path that
    // ends a restore or sign-in can call it freely.
    if (m_restoreSettled)
        return;
    m_restoreSettled = true;
    Q_EMIT restoreSettledChanged();
}

void PublishClient::setIdentityVerified(bool verified) {
    if (m_identityVerified == verified)
        return;
    m_identityVerified = verified;
    Q_EMIT identityVerifiedChanged();
}

// ---- configuration ----

void PublishClient::configure(const QString &url, const QString &anonKey) {
    // Repeating the same settings must do nothing, because everything below signs the user out and
    // clears what was read. The comparison is on the text as given, so it also covers settings
    // that were turned down before.
    if (m_configuredWith && m_configuredWith->first == url && m_configuredWith->second == anonKey)
        return;
    const std::shared_ptr<AuthClient> old = m_client;
    // Has to be worked out before m_configuredWith is overwritten below; it decides later whether
    // the old session is ended.
    std::optional<QString> oldHost;
    if (m_configuredWith) {
        const QUrl previous(m_configuredWith->first, QUrl::StrictMode);
        if (previous.isValid() && !previous.host().isEmpty())
            oldHost = previous.host();
    }
    m_configuredWith = std::make_pair(url, anonKey);
    m_projectRefusal.reset();

    // Zero makes the current loop leave at its next check, and ensurePollTask starts a new run if
    // a viewer is still counted.
    m_pollRun = 0;
    ensurePollTask();
    // True permits restoreSession to pick up a session stored for the new project.
    resetIdentity(true);

    const QUrl parsed(url, QUrl::StrictMode);
    // QUrl lower-cases the scheme; the address must say "https" as written.
    if (!parsed.isValid() || !url.startsWith(QLatin1String("https:")) || parsed.scheme() != QLatin1String("https") ||
        anonKey.isEmpty()) {
        // Without a client, accessToken and verifyIdentity give up at once and signInWithBrowser
        // reports that there is no project.
        if (m_client) {
            m_client.reset();
            Q_EMIT clientChanged();
        }
        return;
    }
    // The REST and auth addresses are made by appending to the project's
    // path: a query or fragment would swallow what is appended and send every
    // read to the same place.
    if (parsed.hasQuery() || parsed.hasFragment()) {
        if (m_client) {
            m_client.reset();
            Q_EMIT clientChanged();
        }
        // Kept apart from the last error, which later resets clear, so that signInWithBrowser can
        // give this reason again.
        m_projectRefusal = projectQueryMessage;
        // Has to follow resetIdentity, which clears the last error.
        setLastError(projectQueryMessage);
        return;
    }
    const std::optional<QString> newHost = parsed.host().isEmpty() ? std::nullopt : std::optional<QString>(parsed.host());
    // Only a change of host ends the old session; a new key for the same host leaves it stored for
    // the next client. The job holds its own reference to the old client, which therefore outlives
    // the replacement of m_client below.
    if (old && newHost != oldHost) {
        // Not awaited: later session jobs queue behind it anyway.
        std::function<QCoro::Task<Status>()> job = [old]() -> QCoro::Task<Status> { co_return co_await old->signOutLocal(); };
        m_chain.enqueue(std::move(job));
    }
    m_client = std::make_shared<AuthClient>(m_backend, m_authStorage, parsed, anonKey, m_clock);
    Q_EMIT clientChanged();
}

void PublishClient::configureAPI(const QString &base) {
    const std::optional<QUrl> candidate = APIBase::checked(base);
    if (candidate == m_apiBase)
        return;
    // The API address has a counter of its own, so changing it leaves the sign-in and its
    // m_generation alone.
    ++m_apiGeneration;
    m_apiBase = candidate;
    Q_EMIT apiBaseChanged();
}

void PublishClient::forgetProject(const QString &host) {
    const QString key = QStringLiteral("supabase.auth.token.") + host;
    // Fire and forget: a failure to remove it is only logged.
    [](SecretStore &store, QString key) -> QCoro::Task<void> {
        // The store and key are parameters and not captures, because parameters live in the
        // coroutine's frame while captures would go with the lambda object at the end of the
        // statement. The store is only referenced and must outlive the removal.
        const Status removed = co_await store.remove(AuthClient::storeService, key);
        if (!removed)
            qCWarning(lcPublish).noquote() << "publish: the legacy session could not be removed:" << removed.message();
    }(m_authStorage, key);
    // Announced without waiting for the removal to finish.
    if (m_droppedProjectHost != host) {
        m_droppedProjectHost = host;
        Q_EMIT droppedProjectHostChanged();
    }
}

// ---- identity ----

bool PublishClient::isRefusal(const Error &error) {
    // Tells whether the backend turned the session itself down, which is what makes the callers
    // sign the user out. A 401 does; a 429 only asks for fewer requests, and a 503 or a network
    // failure says nothing about the session, so those keep the user signed in.
    if (error.domain == AuthClient::noSessionDomain)
        return true;
    return error.domain == AuthClient::refusedDomain && error.code >= 400 && error.code <= 499 && error.code != 429;
}

void PublishClient::resetIdentity(bool allowRestore) {
    // Raised before any signal goes out, so that work started for the old identity is already
    // outdated when handlers run.
    ++m_generation;
    m_hasRead = false;
    m_sessionGate.reset();
    // False after a sign-out or a refusal, where restoreSession must not bring a stored session
    // back unasked.
    m_restoreAllowed = allowRestore;
    // A restore that this reset has outdated leaves the flag alone when it ends, so it must be
    // cleared here or no later restore could start.
    m_restoring = false;
    setState(SignInState::signedOut());
    setIdentityVerified(false);
    setUserId(std::nullopt);
    // Everything read belongs to the identity that read it: the approval
    // queue too, or the next account would be offered the last one's posts
    // to approve until its own first read came back, and for good if that
    // read failed.
    m_accounts.clear();
    Q_EMIT accountsChanged();
    m_jobs.clear();
    Q_EMIT jobsChanged();
    m_queue.clear();
    Q_EMIT queueChanged();
    if (m_queueTruncated) {
        m_queueTruncated = false;
        Q_EMIT queueTruncatedChanged();
    }
    m_alerts.clear();
    Q_EMIT alertsChanged();
    Q_EMIT identityReset();
    // Callers with something to tell the user must set their message after this call, or it is
    // wiped here.
    setLastError(std::nullopt);
    setLoading(false);
}

// Signs in from the stored session without the browser. It reads the session through the queue,
// checks that the store holds the same user, shows the user as signed in, and only then asks the
// service to confirm and loads the accounts. A network failure or unreadable answer falls back to
// the stored session with the identity left unconfirmed; other failures leave the user signed out.
QCoro::Task<void> PublishClient::restoreSession() {
    // Returns without settling, because the restore already under way will do that.
    if (m_restoring)
        co_return;
    // Nothing to restore is an outcome too, so it settles and nobody is left waiting for it.
    if (!m_client || !m_state.isSignedOut() || !m_restoreAllowed) {
        setRestoreSettled();
        co_return;
    }
    const quint64 g = m_generation;
    m_restoring = true;
    QPointer<PublishClient> self(this);
    const std::shared_ptr<AuthClient> client = m_client;
    // Clears the flag only for its own generation: after a reset the flag may already belong to a
    // newer restore.
    auto finish = [&] {
        if (m_generation == g)
            m_restoring = false;
    };
    auto outdated = [&] { return m_generation != g || !m_state.isSignedOut(); };

    // Lambdas and tasks are named locals: GCC 12 destroys temporaries of a
    // co_await expression twice.
    std::function<QCoro::Task<Result<AuthSession>>()> job = [self, g, client]() -> QCoro::Task<Result<AuthSession>> {
        // Tested when the queue reaches the job, which may be long after it was added. By then the
        // client may be gone or the identity replaced.
        if (!self || self->m_generation != g)
            co_return cancelled();
        co_return co_await client->session();
    };
    QCoro::Task<Result<AuthSession>> queued = m_chain.enqueue(std::move(job));
    const Result<AuthSession> read = co_await queued;
    if (!self)
        co_return;

    Error failure;
    if (read) {
        if (outdated())
            co_return finish();
        const Result<std::optional<AuthSession>> stored = co_await client->storedSession();
        if (!self)
            co_return;
        if (outdated())
            co_return finish();
        // The outer test says the store could be read, the second that it holds a session, and the
        // third that both belong to one user.
        if (stored && *stored && (*stored)->user.id == read->user.id) {
            // The permission is used up by the first success, so a later sign-out in this project
            // cannot be undone by another restore.
            m_restoreAllowed = false;
            setLastError(std::nullopt);
            setUserId(read->user.id);
            setState(SignInState::signedIn(emailOf(read->user)));
            // Settled before the service is asked, so a slow or absent network does not hold back
            // whoever waits for the restore.
            setRestoreSettled();
            const bool confirmed = co_await verifyIdentity();
            if (!self)
                co_return;
            if (confirmed && m_generation == g) {
                co_await loadAccounts();
                if (!self)
                    co_return;
            }
            co_return finish();
        }
        // This domain is neither of the two that allow the offline fallback below, so a mismatch
        // ends signed out.
        failure = Error(QStringLiteral("The stored session belongs to another user."), AuthClient::otherDomain);
    } else {
        failure = read.error();
    }

    if (outdated())
        co_return finish();
    setRestoreSettled();
    if (failure.domain == AuthClient::networkDomain || failure.domain == AuthClient::unreadDomain) {
        // Offline start: trust the stored session until the service can be
        // asked, or answers in a way this app reads; the identity stays
        // unconfirmed.
        const Result<std::optional<AuthSession>> stored = co_await client->storedSession();
        if (!self)
            co_return;
        if (!outdated() && stored && *stored) {
            m_restoreAllowed = false;
            setUserId((*stored)->user.id);
            setState(SignInState::signedIn(emailOf((*stored)->user)));
        }
    }
    finish();
}

QCoro::Task<Result<AuthSession>> PublishClient::fetchSession(quint64 g, std::optional<QString> u) {
    QPointer<PublishClient> self(this);
    const std::shared_ptr<AuthClient> client = m_client;
    std::function<QCoro::Task<Result<AuthSession>>()> job = [self, g, u, client]() -> QCoro::Task<Result<AuthSession>> {
        // Both values were noted by the caller and are compared again when the job starts, so a
        // queued request cannot read a session for an identity that has since been replaced.
        if (!self || self->m_generation != g || self->m_userId != u)
            co_return cancelled();
        co_return co_await client->session();
    };
    QCoro::Task<Result<AuthSession>> queued = m_chain.enqueue(std::move(job));
    co_return co_await queued;
}

// Gives a token for the identity that was current at the call, or nothing. Any failure comes back
// as nothing, and a refusal by the backend also signs the user out.
QCoro::Task<std::optional<QString>> PublishClient::accessToken() {
    if (!m_client || !m_userId || !m_state.isSignedIn())
        co_return std::nullopt;
    const quint64 g = m_generation;
    const std::optional<QString> u = m_userId;
    QPointer<PublishClient> self(this);
    std::function<QCoro::Task<Result<AuthSession>>()> fetch = [this, g, u]() { return fetchSession(g, u); };
    QCoro::Task<Result<AuthSession>> shared = m_sessionGate.resolve(std::move(fetch));
    const Result<AuthSession> fetched = co_await shared;
    if (!self)
        co_return std::nullopt;
    const bool current = m_generation == g && m_userId == u;
    // The session must belong to the user who was signed in at the start; otherwise a request
    // could run under another account's token.
    if (fetched)
        co_return current && fetched->user.id == *u ? std::optional<QString>(fetched->accessToken) : std::nullopt;
    // A late refusal meant for an earlier identity must not sign out the one that replaced it,
    // hence the test for current.
    if (current && isRefusal(fetched.error())) {
        qCInfo(lcPublish) << "publish: the backend refused the session; signed out";
        resetIdentity(false);
    }
    co_return std::nullopt;
}

// Asks the service who the token belongs to and marks the identity as confirmed when that is the
// signed-in user. False covers a refusal, an unreachable service and a different user alike, but
// only the refusal signs out.
QCoro::Task<bool> PublishClient::verifyIdentity() {
    if (!m_client || !m_userId || !m_state.isSignedIn())
        co_return false;
    const quint64 g = m_generation;
    const std::optional<QString> u = m_userId;
    QPointer<PublishClient> self(this);
    const std::shared_ptr<AuthClient> client = m_client;
    std::function<QCoro::Task<Result<AuthUser>>()> job = [self, g, u, client]() -> QCoro::Task<Result<AuthUser>> {
        if (!self || self->m_generation != g || self->m_userId != u)
            co_return cancelled();
        // Session and user are asked for within one job, so no other queued job can change the
        // session between the two.
        const Result<AuthSession> session = co_await client->session();
        if (!session)
            co_return session.error();
        const QString token = session->accessToken;
        co_return co_await client->user(token);
    };
    QCoro::Task<Result<AuthUser>> queued = m_chain.enqueue(std::move(job));
    const Result<AuthUser> user = co_await queued;
    if (!self)
        co_return false;
    const bool current = m_generation == g && m_userId == u;
    if (user) {
        if (current && user->id == *u) {
            setIdentityVerified(true);
            co_return true;
        }
        co_return false;
    }
    if (current && isRefusal(user.error())) {
        qCInfo(lcPublish) << "publish: the backend refused the session during the identity check; signed out";
        resetIdentity(false);
    }
    co_return false;
}

QCoro::Task<Status> PublishClient::revokeLocal(std::shared_ptr<AuthClient> client) {
    // Reading first refreshes an expired token, so the server can still end
    // the session; its outcome does not matter.
    (void)co_await client->session();
    co_return co_await client->signOutLocal();
}

QCoro::Task<void> PublishClient::signOut() {
    // Comes before any waiting, so the user appears signed out at once even when the server is
    // slow or cannot be reached.
    resetIdentity(false);
    setRestoreSettled();
    if (!m_client)
        co_return;
    // Read after the reset, so it stands for the signed-out state; a different number later means
    // something newer has taken over.
    const quint64 g = m_generation;
    QPointer<PublishClient> self(this);
    const std::shared_ptr<AuthClient> client = m_client;
    std::function<QCoro::Task<Status>()> job = [client]() -> QCoro::Task<Status> { co_return co_await revokeLocal(client); };
    QCoro::Task<Status> queued = m_chain.enqueue(std::move(job));
    const Status revoked = co_await queued;
    if (!self)
        co_return;
    // A session left in the store would sign the user in again at the next
    // start without asking: say so, unless a newer sign-in took over.
    if (!revoked && m_generation == g)
        setLastError(revoked.message());
}

// ---- browser sign-in ----

void PublishClient::revokeHandoff(const QString &accessToken) {
    // Ends a session by its access token alone, for tokens that were issued but could not be kept.
    // Without a configuration, or when no request can be made from it, nothing is sent.
    if (!m_configuredWith)
        return;
    std::optional<Transfer::Request> request =
        DesktopAuth::logoutRequest(m_configuredWith->first, m_configuredWith->second, accessToken);
    if (!request)
        return;
    // No body, but a POST says what it carries: the auth service's own
    // clients send this type, and libcurl would otherwise name a form type.
    request->method = QByteArrayLiteral("POST");
    request->setHeader("Content-Type", "application/json");
    // Its answer is never read; bound, it is not kept either, however much
    // of it comes, nor waited on past the deadline. The call is held until
    // it ends: let go, it would be cancelled.
    request->bounds = Transfer::Bounds{answerBytes, m_requestDeadline};
    std::shared_ptr<Transfer::Call> call = m_backend.start(std::move(*request));
    // Taken first because call is empty once it has been moved into the lambda. The connection
    // then owns the call, and the call carries the connection, so the reset on finished is what
    // breaks that circle and frees it.
    Transfer::Call *raw = call.get();
    connect(raw, &Transfer::Call::finished, raw, [held = std::move(call)]() mutable { held.reset(); });
}

// Turns a failed sign-in into the sentence to show, from the most specific cause to the most
// general. Nothing is returned when the user closed the browser sheet, since that needs no
// message.
std::optional<QString> PublishClient::signInMessage(const Error &error) {
    if (WebAuthSession::isCanceled(error))
        return std::nullopt;
    const QString host = TovrelAccount::host();
    if (const std::optional<DesktopAuth::Failure> failure = BrowserSignIn::failureOf(error)) {
        switch (*failure) {
        case DesktopAuth::Failure::malformedCallback:
        case DesktopAuth::Failure::malformedResponse:
            // An exchange answered not in HTTP is one of these too: the
            // portal answered what this app did not expect.
            return host + QStringLiteral(" answered something this app did not expect. Try again.");
        case DesktopAuth::Failure::stateMismatch:
            return QStringLiteral("The browser returned a sign-in this app did not start, so it was ignored. Try again.");
        case DesktopAuth::Failure::denied:
            return QStringLiteral("Sign-in was cancelled in the browser.");
        case DesktopAuth::Failure::rejected:
            return QStringLiteral("That sign-in expired or was already used. Try again.");
        }
    }
    // The sign-in service answered, with what this app does not read: said
    // as what it was, never as a service that could not be reached.
    if (error.domain == AuthClient::unreadDomain) {
        if (error.message == Transfer::notHttpText)
            return QStringLiteral("The sign-in service answered, but not in HTTP. Try again.");
        return QStringLiteral("The sign-in service's answer could not be read. ") + error.message +
               QStringLiteral(" Try again.");
    }
    if (error.domain == AuthClient::networkDomain)
        return QStringLiteral("Could not reach ") + host + QStringLiteral(" (") + error.message + QStringLiteral(").");
    // Any other error already carries a full message and is shown as it is.
    return error.message;
}

void PublishClient::cancelSignIn() {
    // Only asks the attempt to stop. signInWithBrowser clears m_browser itself once the attempt
    // has returned.
    if (m_browser)
        m_browser->cancel();
}

// Runs a whole sign-in: the browser attempt yields tokens, a queued job ends the previous session
// and installs the new one, and the store is read back before the user counts as signed in. Once
// tokens have been issued, every failing path revokes them as long as this client still exists, so
// no unused session stays open on the server.
QCoro::Task<void> PublishClient::signInWithBrowser() {
    if (!m_client) {
        // Prefers the specific reason that configure recorded over the general one.
        setLastError(m_projectRefusal.value_or(noProjectMessage));
        co_return;
    }
    // One attempt at a time. This must precede the reset, which would otherwise outdate the
    // attempt that is already running.
    if (m_browser)
        co_return;
    resetIdentity(false);
    const quint64 g = m_generation;
    setState(SignInState::working());
    setLastError(std::nullopt);
    // The attempt is a child of this client and is deleted with it, so it is held by a pointer
    // that turns null.
    QPointer<BrowserSignIn> attempt = new BrowserSignIn(m_web, this);
    m_browser = attempt;
    QPointer<PublishClient> self(this);
    const std::shared_ptr<AuthClient> client = m_client;

    // Releases m_browser only while it still points to this attempt. The attempt is deleted later
    // and not on the spot, because control may just have come out of its own run.
    auto endAttempt = [&] {
        if (self && m_browser == attempt)
            m_browser = nullptr;
        if (attempt)
            attempt->deleteLater();
    };
    // Failures after tokens were issued: the tokens are revoked first.
    auto failAfterIssue = [&](const Error &error) {
        // After a reset the state and message belong to whatever caused it, so nothing is shown
        // here.
        if (m_generation != g)
            return;
        setState(SignInState::signedOut());
        setRestoreSettled();
        setLastError(error.domain == cancelledDomain ? std::nullopt : signInMessage(error));
    };

    const Result<DesktopAuth::Session> exchanged = co_await attempt->run(m_backend, m_requestDeadline);
    if (!self)
        co_return;
    // No tokens exist yet on this path, so there is nothing to revoke.
    if (!exchanged) {
        if (m_generation == g) {
            setState(SignInState::signedOut());
            setRestoreSettled();
            setLastError(signInMessage(exchanged.error()));
        }
        co_return endAttempt();
    }
    const DesktopAuth::Session issued = *exchanged;
    if (m_generation != g) {
        revokeHandoff(issued.accessToken);
        co_return endAttempt();
    }

    // Clearing, checking and installing form a single job, so no other queued session job can slip
    // in between and put an older session back.
    std::function<QCoro::Task<Result<AuthSession>>()> install =
        [self, g, client, issued]() -> QCoro::Task<Result<AuthSession>> {
            if (!self || self->m_generation != g)
                co_return cancelled();
            const Status cleared = co_await revokeLocal(client);
            if (!cleared)
                co_return cleared.error();
            // Checked again because revoking may have waited on the network, and the user may have
            // signed out or changed the settings meanwhile.
            if (!self || self->m_generation != g)
                co_return cancelled();
            const Result<std::optional<AuthSession>> still = co_await client->storedSession();
            // A store that cannot be read counts the same as one that still holds a session: in
            // neither case is it known to be empty, so the new session is not written over it.
            if (!still || *still)
                co_return Error(previousNotClearedMessage, publishDomain);
            co_return co_await client->setSession(issued.accessToken, issued.refreshToken, issued.expiresIn);
        };
    QCoro::Task<Result<AuthSession>> installing = m_chain.enqueue(std::move(install));
    const Result<AuthSession> installed = co_await installing;
    if (!self)
        co_return;
    if (!installed) {
        revokeHandoff(issued.accessToken);
        failAfterIssue(installed.error());
        co_return endAttempt();
    }
    if (m_generation != g) {
        revokeHandoff(issued.accessToken);
        co_return endAttempt();
    }

    // Read back to find out whether the new session really reached the store; without that the
    // sign-in would be lost at the next start.
    const Result<std::optional<AuthSession>> stored = co_await client->storedSession();
    if (!self)
        co_return;
    if (m_generation != g) {
        revokeHandoff(issued.accessToken);
        co_return endAttempt();
    }
    // Three ids must agree: the one issued with the tokens, the one in the installed session and
    // the one now in the store.
    const bool sameUser = installed->user.id == issued.userId && stored && *stored &&
                          (*stored)->user.id == installed->user.id;
    if (!sameUser) {
        // The session was installed by now, so it is also taken out of the store through the
        // queue. That is not waited for, and the message appears right away.
        std::function<QCoro::Task<Status>()> job = [client]() -> QCoro::Task<Status> { co_return co_await revokeLocal(client); };
        m_chain.enqueue(std::move(job));
        revokeHandoff(issued.accessToken);
        failAfterIssue(Error(sessionNotSavedMessage, publishDomain));
        co_return endAttempt();
    }

    // The id is set before the state, so a handler that reacts to the signed-in state can already
    // ask for an access token, which needs both.
    setUserId(issued.userId);
    setState(SignInState::signedIn(installed->user.email.value_or(issued.email)));
    // No separate check is needed, since the ids have just been compared.
    setIdentityVerified(true);
    setRestoreSettled();
    // m_browser stays set during this first load, so another sign-in request is ignored until it
    // has finished.
    co_await loadAccounts();
    if (!self)
        co_return;
    endAttempt();
}

// ---- poll ----

QCoro::Task<void> PublishClient::loadAccounts() {
    if (m_dataLoader) {
        if (!m_client)
            co_return;
        // Copied to a local so that the function stays alive while it is awaited, even if the
        // member is replaced meanwhile.
        auto loader = m_dataLoader;
        co_await loader();
        co_return;
    }
    QCoro::Task<void> pass = readPass();
    co_await pass;
}

// Calls are counted and each needs a matching stopPolling. A new interval applies from the next
// run on; a loop already running keeps its own.
void PublishClient::startPolling(double seconds) {
    m_pollInterval = seconds;
    ++m_viewers;
    ensurePollTask();
}

void PublishClient::stopPolling() {
    // Held at zero so that one stop too many does not swallow the next start.
    m_viewers = std::max(0, m_viewers - 1);
    if (m_viewers == 0)
        m_pollRun = 0;
}

void PublishClient::ensurePollTask() {
    if (m_pollRun != 0 || m_viewers < 1)
        return;
    // Run numbers are not reused. If polling stops and starts again while run 1 sleeps, run 2
    // begins, and run 1 wakes, sees 2 and ends, so two loops do not go on side by side.
    m_pollRun = ++m_pollRuns;
    pollLoop(m_pollRun, std::chrono::milliseconds(qint64(m_pollInterval * 1000.0)));
}

// Loads first and sleeps afterwards, so a new viewer gets data without waiting for the interval.
// It ends when the client is gone or m_pollRun no longer holds its number.
QCoro::Task<void> PublishClient::pollLoop(quint64 run, std::chrono::milliseconds interval) {
    QPointer<PublishClient> self(this);
    Sleeper &sleeper = m_sleeper;
    while (self && m_pollRun == run) {
        co_await loadAccounts();
        // Loading can take long enough for the client to be destroyed or the run replaced, so both
        // are tested again before sleeping.
        if (!self || m_pollRun != run)
            break;
        co_await sleeper.sleep(interval, self.data());
    }
}

} // namespace tovrel
