#pragma once

#include "HostileValues.h"
#include "SimData.h"
#include "SimFaults.h"
#include "SimHttp.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// The maker's portal (browser sign-in and its token exchange) and the hosted
// backend's auth service, in memory. Routes are registered by method and
// path; the database interface (SimDatabase) and the publishing API with its
// storage (SimPublishApi) register theirs here.
class PortalSim {
public:
    struct Options {
        QString anonKey = QStringLiteral("portalsim-anon-key");
        QString defaultUser; // id or e-mail; empty: the first user
        int tokenLifetime = 3600;   // seconds
        int codeLifetime = 300;     // seconds
        // The authorize page offers every user as a button, as a browser
        // shows it, unless the address names one ("user=..."); otherwise
        // it signs in the default user at once.
        bool signInPage = false;
    };

    using Route = std::function<SimResponse(const SimRequest &)>;

    explicit PortalSim(Options options, SimData data = SimData::standard());

    SimResponse handle(const SimRequest &request);
    void route(const QByteArray &method, const QString &path, Route handler);
    // For paths that carry an id: every path under `prefix` that no exact
    // route takes.
    void routePrefix(const QByteArray &method, const QString &prefix, Route handler);
    // The user a request's bearer token belongs to; null when the token is
    // unknown or expired.
    const SimUser *userForBearer(const SimRequest &request) const;
    // The user a live access token belongs to, wherever the request carried it.
    const SimUser *userForAccessToken(const QString &token) const;
    bool apikeyOk(const SimRequest &request) const;
    // From now on the sentences of every answer are hostile (SimHostile.cpp).
    void setHostile(const HostileValues &values) { m_hostile = values; }
    SimFaults &faults() { return m_faults; }
    const SimData &data() const { return m_data; }

    // The signed-in sessions, to be kept across runs: a restarted simulator
    // accepts the tokens the app stored. restoreSessions() skips what it
    // cannot read.
    QJsonArray sessionsState() const;
    void restoreSessions(const QJsonArray &sessions);

private:
    struct Grant {
        QString challenge;
        QString userId;
        qint64 expiresAt = 0;
    };
    struct Session {
        QString userId;
        QString accessToken;
        QString refreshToken;
        qint64 expiresAt = 0;
    };

    SimResponse dispatch(const SimRequest &request);
    void makeHostile(const SimRequest &request, SimResponse &response) const;
    SimResponse authorize(const SimRequest &request);
    SimResponse signInPage(const SimRequest &request) const;
    SimResponse exchange(const SimRequest &request);
    SimResponse refresh(const SimRequest &request);
    SimResponse user(const SimRequest &request);
    SimResponse logout(const SimRequest &request);
    SimResponse faultsControl(const SimRequest &request);

    Session issue(const QString &userId);
    QJsonObject sessionJson(const Session &session) const;
    QJsonObject userJson(const SimUser &user) const;
    const Session *sessionForAccessToken(const QString &token) const;

    Options m_options;
    SimData m_data;
    SimFaults m_faults;
    QMap<QPair<QByteArray, QString>, Route> m_routes;
    QList<QPair<QPair<QByteArray, QString>, Route>> m_prefixRoutes;
    QHash<QString, Grant> m_grants;        // by code
    QHash<QString, Session> m_sessions;    // by refresh token
    QList<QPair<QByteArray, QString>> m_log; // method and path of recent requests
    std::optional<HostileValues> m_hostile;
};
