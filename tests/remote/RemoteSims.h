/*
 * Runs the portalsim and farmsim programs as child processes and signs a real PublishClient in
 * against them, so that tests can use remote control over actual connections. start() has a fixed
 * order: portalsim first, then the Mac registered with it, then farmsim with the certificate and
 * key from that registration, and the sign-in last. After that, ports() and route() supply what
 * the code under test needs, and the remaining helpers read back what the simulators recorded.
 */
#pragma once

#include "RemoteFakes.h"

#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "portalsim/PortalSimProcess.h"
#include "publishing/PublishClient.h"
#include "remote/RemotePorts.h"
#include "remote/URLSessionSender.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

namespace tovrel::test {

// The two peers of remote control on loopback: portalsim as control plane
// and backend (ada of Harbor Farm signed in), with one Mac "Studio Mac" whose
// portal is farmsim's https front under "mac-a.sim.test", reached through a
// route. Start with start() inside a test function (QVERIFY(sims.start())).
struct RemoteSims {
    static inline const QString kHarbor = QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b");
    static inline const QString kHost = QStringLiteral("mac-a.sim.test");
    // Given to both simulators, so that they agree on the tokens.
    static inline const QStringList kTokens{QStringLiteral("tok-a1"), QStringLiteral("tok-a2"), QStringLiteral("tok-a3")};

    QProcess portalsim;
    QProcess farmsim;
    QString base;
    QString ca;
    QString machineId;
    quint16 farmPort = 0;
    quint16 portalPort = 0;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    // Declared after net and base because members are initialised in that order. base is still
    // empty here; start() fills it before the first request through control.
    PortalSimControl control{net, base};
    MemorySecretStore store;
    ScriptedWebAuthSession browser;
    // Null until start() creates it. It stands after the transfers, store and browser it is given,
    // and so is destroyed before them.
    std::unique_ptr<PublishClient> client;
    ParkingSleeper sleeper;
    // More arguments for farmsim (its --long-names, say).
    QStringList farmArguments;

    // Asks each running program to end, allows it 3 seconds and then kills it. The last wait
    // collects a killed process before its QProcess is destroyed.
    ~RemoteSims() {
        for (QProcess *p : {&farmsim, &portalsim}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(1000);
        }
    }

    // Returns false with a logged reason at the first step that fails; later steps depend on the
    // earlier ones.
    bool start() {
        // Port 0 lets the system pick a free port, so the real one has to be read from the first
        // line of output. No line counts as an empty one, which fails the match.
        startProgram(portalsim, QStringLiteral(PORTALSIM_PATH), {QStringLiteral("--port"), QStringLiteral("0")});
        const auto p = QRegularExpression(QStringLiteral("^portalsim listening on (https://127\\.0\\.0\\.1:\\d+) ca=(.+)$"))
                           .match(nextLine(portalsim).value_or(QString()));
        if (!p.hasMatch())
            return fail("portalsim did not start");
        base = p.captured(1);
        ca = p.captured(2);
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        // Must come before the first request through control, which already uses https with a
        // certificate from this CA.
        if (!ExtraCaCertificates::trust(ca))
            return fail("the CA was not trusted");

        // The answer holds the Mac's id and also the certificate and key that farmsim is started
        // with below.
        const QJsonObject mac = control.post(
            QStringLiteral("/_sim/remote"),
            QJsonDocument(QJsonObject{{"orgId", kHarbor}, {"name", "Studio Mac"}, {"host", kHost},
                                      {"tokens", QJsonArray::fromStringList(kTokens)}})
                .toJson());
        machineId = mac.value("machineId").toString();
        if (machineId.isEmpty())
            return fail("no remote Mac");

        const QStringList farmArgs{"--port", "0", "--phones", "3", "--no-churn", "--portal-port", "0", "--portal-host", kHost,
                                   "--portal-cert", mac.value("cert").toString(), "--portal-key", mac.value("key").toString(),
                                   "--portal-tokens", kTokens.join(QLatin1Char(','))};
        // farmArguments go last and are read only here, so a test has to set them before start().
        startProgram(farmsim, QStringLiteral(FARMSIM_PATH), farmArgs + farmArguments);
        const auto f = QRegularExpression(QStringLiteral("^farmsim listening on 127\\.0\\.0\\.1:(\\d+)$"))
                           .match(nextLine(farmsim).value_or(QString()));
        // farmsim prints its farm line first and its portal line second; each call to nextLine
        // takes one, so the two matches must stay in this order.
        const auto g = QRegularExpression(QStringLiteral("^farmsim portal listening on 127\\.0\\.0\\.1:(\\d+) host=(.+)$"))
                           .match(nextLine(farmsim).value_or(QString()));
        if (!f.hasMatch() || !g.hasMatch())
            return fail("farmsim did not start: " + farmsim.readAllStandardError());
        farmPort = quint16(f.captured(1).toUInt());
        portalPort = quint16(g.captured(1).toUInt());

        // Takes the place of a person at the browser: the sign-in address goes to portalsim, which
        // authorizes it for ada.
        browser.script = [this](QUrl url) { return control.authorize(std::move(url), QStringLiteral("ada@harbor.example")); };
        client = std::make_unique<PublishClient>(transfers, store, browser);
        client->configure(base, QStringLiteral("portalsim-anon-key"));
        client->configureAPI(base);
        QCoro::waitFor(client->signInWithBrowser());
        return client->userId().has_value() || fail("ada did not sign in: " + client->lastError().value_or(QString()));
    }

    // Always returns false, so that callers can log and leave in one statement, or use it after ||
    // as the sign-in check does.
    static bool fail(const QString &why) {
        qWarning("%s", qPrintable(why));
        return false;
    }

    // Leads the Mac's made-up host name to the port farmsim chose, which is 0 until start() has
    // read it.
    RemoteRoute route() const { return RemoteRoute({{kHost, portalPort}}); }

    // The live ports with only the sleeper exchanged. Call it after start(), since it dereferences
    // client, and keep this object alive as long as the ports, which point to its sleeper.
    RemotePorts ports() {
        RemotePorts ports = RemotePorts::live(*client, base, QStringLiteral("portalsim-anon-key"), route());
        ports.sleeper = &sleeper;
        return ports;
    }

    QString accessToken() { return QCoro::waitFor(client->accessToken()).value_or(QString()); }

    // farmsim's farm API and its portal controls.
    QJsonObject farm(const QByteArray &method, const QString &path, const QJsonObject &body = {}) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(farmPort) + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = net.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QCoro::waitFor(qCoro(reply).waitForFinished());
        // Only queues the deletion, so the reply can still be read on the next line.
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }
    // An empty body means reading the state with GET; any other body is posted.
    QJsonObject portal(const QJsonObject &body = {}) {
        return farm(body.isEmpty() ? "GET" : "POST", QStringLiteral("_sim/portal"), body);
    }
    // The portal's requests whose path ends with `ending`.
    QList<QJsonObject> portalRequests(const QString &ending) {
        QList<QJsonObject> out;
        for (const QJsonValue &r : portal().value("requests").toArray())
            if (r.toObject().value("path").toString().endsWith(ending))
                out.append(r.toObject());
        return out;
    }
    // The operate-session requests portalsim received.
    QJsonArray operateRequests() { return control.get(QStringLiteral("/_sim/remote")).value("requests").toArray(); }
    QJsonArray touches(const QString &key) {
        return farm("GET", QStringLiteral("_sim/touches?device=") + key).value("touches").toArray();
    }
};

} // namespace tovrel::test
