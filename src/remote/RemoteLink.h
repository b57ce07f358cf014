#pragma once

#include "core/Result.h"
#include "core/SingleFlight.h"
#include "machinelink/OrgRegistration.h"
#include "remote/RemoteFailure.h"
#include "remote/RemoteSending.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tovrel {

// One connection to another Mac of the user's organisation. It trades the
// user's backend access token for an operate session at the control plane,
// keeps the host and session token the control plane names, and sends every
// later request of the connection to that Mac's portal over https with the
// session token as bearer. A 401 from the Mac starts one re-exchange per
// connect, shared by every request refused at the same time, and the refused
// requests are sent once more.
//
// Lives on the main thread and is shared (std::shared_ptr): every operation
// keeps the link alive while it runs, so a replaced link finishes its
// requests quietly. Operations interleave at their network waits only.
//
// Beside the connection it holds the checks of hosts and addresses and the
// directory reads the Remote page makes before it connects (RemoteDirectory.cpp).
class RemoteLink : public std::enable_shared_from_this<RemoteLink> {
    struct Token {};

public:
    using Failure = RemoteFailure;
    // The user's current backend access token; none when signed out.
    using TokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

    // One phone as the remote Mac lists it.
    struct Phone {
        QString key;
        QString name;   // the key when the Mac gives none, or one that shows as nothing
        QString status; // empty when the Mac gives none
        bool operator==(const Phone &) const = default;
    };

    static std::shared_ptr<RemoteLink> make(QUrl apiBase, QString orgId, QString machine, TokenProvider supabaseToken,
                                            std::shared_ptr<RemoteSending> sender);
    RemoteLink(Token, QUrl apiBase, QString orgId, QString machine, TokenProvider supabaseToken,
               std::shared_ptr<RemoteSending> sender);

    const QUrl &apiBase() const { return m_apiBase; }
    const QString &orgId() const { return m_orgId; }
    const QString &machine() const { return m_machine; }
    const std::optional<QString> &host() const { return m_host; }
    // A secret: never logged or shown.
    const std::optional<QString> &farmToken() const { return m_farmToken; }
    bool reexchanged() const { return m_reexchanged; }
    bool reexchanging() const { return m_inflight.inFlight(); }

    // A new session for this Mac: the re-exchange allowance is renewed.
    QCoro::Task<Status> connect();
    // The phones of this Mac assigned to the user, in the Mac's order.
    QCoro::Task<Result<QList<Phone>>> phones();
    // One request to the Mac's portal: `path` begins with "/"; a body is
    // sent as JSON. Only 401 is handled here; every other status is the
    // caller's. No request waits behind others in flight: a lease given
    // back leaves at once.
    QCoro::Task<Result<RemoteAnswer>> call(QByteArray method, QString path, std::optional<QByteArray> body);

    // Host and address checks.
    static bool isLoopback(const QUrl &url);
    static bool secureAPI(const QUrl &url);
    static bool isPortalHostname(const QString &host);
    static bool isSessionToken(const QString &token);
    static bool isDeviceKey(const QString &key);

    // The operate-session answer: (host, session token).
    static Result<QPair<QString, QString>> readSession(int status, const QByteArray &body);
    // The 200 body of the phone list.
    static Result<QList<Phone>> readPhones(const QByteArray &body);

    // The directory reads of the Remote page, from the hosted backend with
    // its public client key and the user's token. https only.
    static QCoro::Task<Result<QList<OrgRegistration::Membership>>> fetchOrgs(QString portalURL, QString anonKey,
                                                                            QString bearer,
                                                                            std::shared_ptr<RemoteSending> sender);
    static QCoro::Task<Result<QList<OrgRegistration::MachineRow>>> fetchMacs(QString portalURL, QString anonKey,
                                                                            QString bearer, QString orgId,
                                                                            std::shared_ptr<RemoteSending> sender);

    static constexpr int kRequestTimeoutMs = 60'000;

private:
    QCoro::Task<Status> exchange();
    QCoro::Task<Result<QPair<QString, QString>>> session();
    QCoro::Task<Status> reexchange(QString stale);
    // A request to the Mac's portal with the current host and token.
    Result<Transfer::Request> portalRequest(const QString &path, bool withBody) const;
    // Sends one request. A peer that answered with what could not be read
    // (packed, or too large) fails with `unread`, which names who answered;
    // any other failed transfer is one to reach it.
    QCoro::Task<Result<RemoteAnswer>> deliver(Transfer::Request request, QByteArray method, QByteArray body,
                                              RemoteFailure::Case unread);

    const QUrl m_apiBase;
    const QString m_orgId;
    const QString m_machine;
    const TokenProvider m_supabaseToken;
    const std::shared_ptr<RemoteSending> m_sender;
    std::optional<QString> m_host;
    std::optional<QString> m_farmToken;
    bool m_reexchanged = false;
    SingleFlight<Status> m_inflight;
};

} // namespace tovrel
