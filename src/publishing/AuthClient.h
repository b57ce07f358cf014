#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "platform/Transfers.h"
#include "publishing/AuthSession.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tovrel {

class SecretStore;

// A thin client of the hosted backend's auth service for one backend project.
// It keeps that project's session in the secret store under its storage key,
// refreshes it only when a caller asks for it and it has expired (no timer),
// and never follows redirects. Tokens never reach the log.
//
// Failures are Errors whose domain tells them apart: refusedDomain (code = the
// HTTP status the service answered with), noSessionDomain, networkDomain
// (transport failures and time-outs), unreadDomain (the service answered with
// what this app does not read: packed, too large, not in HTTP; the message is
// the transport's sentence for it) and otherDomain.
class AuthClient : public std::enable_shared_from_this<AuthClient> {
public:
    static inline const QString storeService = QStringLiteral("io.quorvane.kestrelgrove.auth");
    static inline const QString refusedDomain = QStringLiteral("AuthRefused");
    static inline const QString noSessionDomain = QStringLiteral("AuthNoSession");
    static inline const QString networkDomain = QStringLiteral("Network");
    static inline const QString unreadDomain = QStringLiteral("AuthUnread");
    static inline const QString otherDomain = QStringLiteral("Auth");

    // The user is told this when sign-out could not remove the stored
    // session, because the next start would otherwise sign them in again.
    static inline const QString removalFailedMessage = QStringLiteral(
        "Signing out could not remove the saved sign-in from this computer's keyring, so the next start may sign "
        "you in again. Sign out again, or remove it with your keyring manager.");

    // "supabase.auth.token." + the project's host ("default" without one).
    static QString storageKey(const QUrl &projectUrl);

    AuthClient(Transfers &http, SecretStore &store, QUrl projectUrl, QString anonKey,
               const Clock &clock = Clock::system());

    QUrl authBase() const { return m_authBase; }
    QString key() const { return m_storageKey; }

    // The stored session, refreshed first when it has expired (and stored
    // again). noSessionDomain when nothing is stored.
    QCoro::Task<Result<AuthSession>> session();
    // What the store holds now; no network, no refresh.
    QCoro::Task<Result<std::optional<AuthSession>>> storedSession();
    // Takes over a session issued elsewhere: learns its user from the auth
    // service and stores it.
    QCoro::Task<Result<AuthSession>> setSession(QString accessToken, QString refreshToken, qint64 expiresIn);
    // The user the token belongs to.
    QCoro::Task<Result<AuthUser>> user(QString accessToken);
    // Forgets the session on this computer first, then asks the auth service
    // to end it (scope "local"), ignoring the service's answer. Fails only
    // when the store still holds a session afterwards.
    QCoro::Task<Status> signOutLocal();

    // Margin before expiry at which a session counts as expired.
    static constexpr double expiryMarginSeconds = 30;

    // What one answer may cost: a session or a user is a few kilobytes, and
    // the whole request ends within the 30 s any pause of it may last. The
    // deadline is settable for tests.
    static constexpr qint64 answerBytes = 1 * Transfer::mib;
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

private:
    Transfer::Request request(const QString &path, const QString &bearer) const;
    QCoro::Task<Result<QByteArray>> send(Transfer::Request request, QByteArray verb, QByteArray body);
    QCoro::Task<Status> store(const AuthSession &session);
    Result<AuthSession> sessionFromAnswer(const QByteArray &body) const;

    Transfers &m_http;
    SecretStore &m_store;
    QUrl m_authBase;
    QString m_anonKey;
    QString m_storageKey;
    const Clock &m_clock;
    std::chrono::milliseconds m_deadline = std::chrono::seconds(30);
};

} // namespace tovrel
