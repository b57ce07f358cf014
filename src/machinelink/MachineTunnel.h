#pragma once

#include "core/Result.h"
#include "machinelink/MachineTunnelPorts.h"
#include "platform/Transfers.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace tovrel {

// This machine's own tunnel: after each link the farm's portal, served on a
// unix socket under the support root, is made reachable through a Cloudflare
// tunnel that the control plane keeps for this machine. A pass asks for the
// tunnel with the machine credential, records its host in the setup record
// and first in the farm's portal host list, installs the connector with the
// token it was given, and restarts the farm when the portal must start
// serving. A tunnel set up another way is left alone.
//
// One pass at a time, process-wide; a call during a pass returns at once.
// The outcome is one "Remote access:" sentence, logged and kept in status().
class MachineTunnel : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        existingTunnel,
        agentsUnreadable,
        configUnreadable,
        badAPIBase,
        connectorMissing,
        unreachable,
        socketRefused,
        credentialRefused,
        cloudflareFailed,
        cloudflareUnconfigured,
        httpError,
        noAcceptableTunnel,
        recordFailed,
        portalHostFailed,
        installRefused,
        connectorElsewhere,
        on,
        onRestartFailed,
        skipped,
    };
    // The status sentence of an outcome; empty for `skipped`.
    static QString text(Outcome outcome);

    static MachineTunnel &shared();
    explicit MachineTunnel(QObject *parent = nullptr);

    // The sentence of the last finished pass; empty before the first and
    // after one that found no machine credential.
    const QString &status() const { return m_status; }
    static bool inFlight() { return s_inFlight; }

    // One pass with the live operations around the base stored now. Returns
    // the pass's sentence, or "" at once while another pass runs. Never fails.
    QCoro::Task<QString> provisionOwnTunnel(MachineTunnelEnvironment environment = {},
                                            Transfers *network = nullptr);
    // One pass with the given operations, under the same guard.
    QCoro::Task<QString> provision(MachineTunnelPorts ports);

    // The decision of one pass. Public for tests; callers use provision().
    static QCoro::Task<Outcome> decide(const MachineTunnelPorts &ports);

    // The request of a pass: POST "api/machine/tunnel" under the base, the
    // credential as bearer, {"ingress": "unix:<root>/.portal.sock"}.
    static Transfer::Request request(const TunnelBase &base, const QString &credential);
    static QByteArray requestBody(const QString &root);

    // The connector installer's run: only the exact "--add-tunnel" command of
    // the farm in use, only from a farm folder that passes the installer's
    // safety check, with the installer search path; no time limit. Fails with
    // the last four non-empty lines of its output. Blocks: run it on a worker.
    static Status runInstaller(const QStringList &argv, const MachineTunnelEnvironment &environment = {});

Q_SIGNALS:
    void statusChanged();

private:
    void setStatus(QString status);

    static inline bool s_inFlight = false;
    QString m_status;
};

} // namespace tovrel
