#pragma once

#include "core/Clock.h"
#include "core/Json.h"
#include "core/Result.h"
#include "farm/Alert.h"
#include "platform/Transfers.h"
#include "publishing/AuthChain.h"
#include "publishing/AuthSession.h"
#include "publishing/BrowserSignIn.h"
#include "publishing/PublishAPIError.h"
#include "publishing/PublishAccount.h"
#include "publishing/PublishJob.h"
#include "publishing/SessionGate.h"
#include "publishing/SignInState.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tovrel {

class AuthClient;
class BrowserSignIn;
class SecretStore;
class WebAuthSession;

// The application's one client of the hosted backend and the maker's
// publishing API: the backend project, the session (restore, access token,
// identity check, sign-out), the browser sign-in, the publishing API base and
// the poll; the publishing data the views show (accounts, jobs, approval
// queue, publish alerts), read from the database in one pass; and every write
// to the publishing API (job actions, hand-off, rescheduling, media upload).
//
// Everything runs on the main thread. Every action that waits reads
// `generation` before its first wait and applies nothing when it moved; an
// identity reset (new project, sign-out, new sign-in, refused session) moves
// it.
class PublishClient : public QObject {
    Q_OBJECT
public:
    // The two peers it reads from, each through transfers of its own: the
    // hosted backend (its auth service and database, and the portal's
    // sign-in), and the publishing API with its media storage.
    struct Networks {
        Transfers &backend;
        Transfers &publishing;
    };
    PublishClient(Networks networks, SecretStore &authStorage, WebAuthSession &web,
                  const Clock &clock = Clock::system(), Sleeper &sleeper = Sleeper::system(), QObject *parent = nullptr);
    // Both peers through one set of transfers (tests).
    PublishClient(Transfers &http, SecretStore &authStorage, WebAuthSession &web,
                  const Clock &clock = Clock::system(), Sleeper &sleeper = Sleeper::system(), QObject *parent = nullptr);
    ~PublishClient() override;

    // Sign-in state.
    const SignInState &state() const { return m_state; }
    const std::optional<QString> &userId() const { return m_userId; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    void setLastError(std::optional<QString> error);
    bool isLoading() const { return m_isLoading; }
    void setLoading(bool loading);
    // Whether a read pass has ended, with the lists or with a failure, since
    // the last identity reset: before that, empty lists mean "not read yet".
    bool hasRead() const { return m_hasRead; }
    bool restoreSettled() const { return m_restoreSettled; }
    bool identityVerified() const { return m_identityVerified; }
    const std::optional<QString> &droppedProjectHost() const { return m_droppedProjectHost; }
    // The auth client of the configured backend project; null when none is usable.
    AuthClient *client() const { return m_client.get(); }
    const std::optional<QUrl> &apiBase() const { return m_apiBase; }
    bool canWrite() const { return m_apiBase.has_value(); }

    // Configuration.
    void configure(const QString &url, const QString &anonKey);
    void configureAPI(const QString &base);
    void forgetProject(const QString &host);

    // Session.
    QCoro::Task<void> restoreSession();
    QCoro::Task<std::optional<QString>> accessToken();
    QCoro::Task<bool> verifyIdentity();
    QCoro::Task<void> signOut();

    // Browser sign-in.
    QCoro::Task<void> signInWithBrowser();
    // Ends a sign-in that waits for the browser, as if the browser was closed.
    void cancelSignIn();
    bool signInRunning() const { return m_browser != nullptr; }
    // The sentence the sign-in card shows for a failure; nothing for a
    // cancelled sign-in.
    static std::optional<QString> signInMessage(const Error &error);

    // True for the auth service's refusal of the session (HTTP 400-499 except
    // 429) and for "no session stored"; other failures pass.
    static bool isRefusal(const Error &error);

    // Poll: each viewer registers while on screen.
    void startPolling(double seconds);
    void stopPolling();
    int viewers() const { return m_viewers; }
    bool polling() const { return m_pollRun != 0; }

    // Publishing data, replaced together by each successful read pass.
    const QList<PublishAccount> &accounts() const { return m_accounts; }
    const QList<PublishJob> &jobs() const { return m_jobs; }
    const QList<PublishJob> &queue() const { return m_queue; }
    bool queueTruncated() const { return m_queueTruncated; }
    const QList<Alert> &alerts() const { return m_alerts; }

    // One read pass: six database reads at once, then every list in one
    // step. Dropped while signed out or while a pass runs; failures land in
    // lastError(). Never fails.
    QCoro::Task<void> loadAccounts();
    // Tests put their own pass in place of the database reads; it runs while
    // a project is configured.
    void setDataLoader(std::function<QCoro::Task<void>()> loader) { m_dataLoader = std::move(loader); }
    // The first 500 rows of a queue read.
    static QList<PublishJob> dropProbe(QList<PublishJob> rows);

    // The fence of a publishing action: both counters as they were when it
    // began. An action that finds either moved fails with
    // PublishAPIError::changed and changes nothing.
    struct Context {
        quint64 generation = 0;
        quint64 apiGeneration = 0;
        bool operator==(const Context &) const = default;
    };
    Context context() const { return {m_generation, m_apiGeneration}; }

    // The one routine of every write to the publishing API: `path` relative
    // to apiBase() (outside values made safe with PublishAPI::segment), the
    // bearer token of the session, no retry, one sentence per failure, and a
    // reload of the publishing data after every answered request. T is a
    // reply record of PublishReplies.
    template <typename T>
    QCoro::Task<Result<T>> send(QString path, QByteArray method, QList<QPair<QString, QString>> query, QByteArray body,
                                QString contentType, Context context) {
        QCoro::Task<Result<QByteArray>> sending =
            sendRequest(std::move(path), std::move(method), std::move(query), std::move(body), std::move(contentType), context);
        const Result<QByteArray> answer = co_await sending;
        if (!answer)
            co_return answer.error();
        const Result<QJsonValue> parsed = json::parse(*answer);
        if (!parsed)
            co_return parsed.error();
        co_return T::read(*parsed);
    }

    // Job actions: "submit", "approve", "reject".
    QCoro::Task<Status> decide(QString jobId, QString action);
    QCoro::Task<Status> publishHandoff(QString jobId);
    // No time: the job becomes unscheduled. Seconds since 1970.
    QCoro::Task<Status> reschedule(QString jobId, std::optional<double> to);

    // Sign, put, finalise; the media reference the finalise step answers.
    // The sign request carries the one query item (the compose page passes
    // "device" and the phone's key).
    QCoro::Task<Result<QString>> uploadMedia(QString queryName, QString queryValue, QString kind, QByteArray bytes,
                                             QString mime, Context context);
    // One PUT of the bytes to the signed https address, with their content
    // type and no credentials of ours.
    QCoro::Task<Status> putToSignedURL(QString url, QByteArray bytes, QString mime, Context context);

    // What one answer of the publishing API, the storage or the portal's
    // token exchange may cost: a few hundred bytes of JSON as a rule. Each
    // request also ends within its deadline (30 s, counted for an upload
    // from the end of the file sent), besides its 60 s pause timeout: a
    // trickling answer must not hold a decision or a sign-in for good. The
    // deadline is settable for tests.
    static constexpr qint64 answerBytes = 1 * Transfer::mib;
    void setRequestDeadline(std::chrono::milliseconds deadline) { m_requestDeadline = deadline; }
    std::chrono::milliseconds requestDeadline() const { return m_requestDeadline; }

    // For the data reads and publishing requests: the fences.
    quint64 generation() const { return m_generation; }
    quint64 apiGeneration() const { return m_apiGeneration; }
    // Jobs on the serial auth chain that have not finished.
    int pendingAuthJobs() const { return m_chain.pending(); }

    static inline const QString noProjectMessage = QStringLiteral("This build has no Tovrel project configured.");
    static inline const QString projectQueryMessage =
        QStringLiteral("The backend project address has a query or a fragment (\u201C?\u2026\u201D or \u201C#\u2026\u201D), "
                       "so nothing is sent to it. Give the project address without them.");
    static inline const QString sessionNotSavedMessage = QStringLiteral("The session could not be saved. Sign in again.");
    static inline const QString previousNotClearedMessage =
        QStringLiteral("The previous session could not be cleared. Sign out and try again.");

Q_SIGNALS:
    void stateChanged();
    void userIdChanged();
    void lastErrorChanged();
    void isLoadingChanged();
    void restoreSettledChanged();
    void identityVerifiedChanged();
    void droppedProjectHostChanged();
    void clientChanged();
    void apiBaseChanged();
    // The record lists notify on every assignment.
    void accountsChanged();
    void jobsChanged();
    void queueChanged();
    void queueTruncatedChanged();
    void alertsChanged();
    // Emitted by every identity reset after the sign-in fields were cleared,
    // so the publishing lists can be emptied with them.
    void identityReset();

private:
    void setState(SignInState state);
    void setUserId(std::optional<QString> id);
    void setRestoreSettled();
    void setIdentityVerified(bool verified);
    void resetIdentity(bool allowRestore);
    void ensurePollTask();
    QCoro::Task<void> pollLoop(quint64 run, std::chrono::milliseconds interval);
    QCoro::Task<Result<AuthSession>> fetchSession(quint64 generation, std::optional<QString> userId);
    void revokeHandoff(const QString &accessToken);
    static QCoro::Task<Status> revokeLocal(std::shared_ptr<AuthClient> client);
    QCoro::Task<void> readPass();
    QCoro::Task<Result<QByteArray>> sendRequest(QString path, QByteArray method, QList<QPair<QString, QString>> query,
                                                QByteArray body, QString contentType, Context context);
    void deferReload(Context context);

    Transfers &m_backend;
    Transfers &m_publishing;
    SecretStore &m_authStorage;
    WebAuthSession &m_web;
    const Clock &m_clock;
    Sleeper &m_sleeper;

    SignInState m_state = SignInState::signedOut();
    std::optional<QString> m_userId;
    std::optional<QString> m_lastError;
    bool m_isLoading = false;
    bool m_hasRead = false;
    bool m_restoring = false;
    bool m_restoreAllowed = true;
    bool m_restoreSettled = false;
    bool m_identityVerified = false;
    std::optional<QString> m_droppedProjectHost;
    QPointer<BrowserSignIn> m_browser;
    quint64 m_generation = 0;
    quint64 m_apiGeneration = 0;
    std::shared_ptr<AuthClient> m_client;
    AuthChain m_chain;
    std::optional<QUrl> m_apiBase;
    quint64 m_pollRun = 0; // the running loop's number; 0 when none runs
    quint64 m_pollRuns = 0;
    int m_viewers = 0;
    double m_pollInterval = 5.0;
    std::optional<std::pair<QString, QString>> m_configuredWith;
    // Why the configured project was refused, when a sentence says more than
    // "no project".
    std::optional<QString> m_projectRefusal;
    SessionGate<Result<AuthSession>> m_sessionGate;
    std::function<QCoro::Task<void>()> m_dataLoader;
    QList<PublishAccount> m_accounts;
    QList<PublishJob> m_jobs;
    QList<PublishJob> m_queue;
    bool m_queueTruncated = false;
    QList<Alert> m_alerts;
    std::chrono::milliseconds m_requestDeadline = std::chrono::seconds(30);
};

} // namespace tovrel
