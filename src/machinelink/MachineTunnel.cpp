/*
 * Gives a linked machine its tunnel in one pass and turns the outcome into a sentence for the
 * status line. A pass reads the stored credential, leaves a tunnel set up another way alone, asks
 * the control plane for a host, records that host, writes it to the farm config, installs the
 * connector if needed and restarts the farm if its portal is not yet answering. A process-wide
 * flag lets one pass run at a time. Each step returns its own outcome on failure, and what earlier
 * steps stored stays in place, so a later pass starts again from the top.
 */
#include "machinelink/MachineTunnel.h"

#include "core/Json.h"
#include "core/ShownText.h"
#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmInstallerCheck.h"
#include "machinelink/MachineCredentialStore.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/OwnerSetupChanges.h"
#include "machinelink/SetupResume.h"
#include "machinelink/TunnelTokenInstall.h"
#include "platform/Transfers.h"
#include "platform/ProcessRunner.h"
#include "publishing/PublishAPI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

namespace tovrel {

// Same category name as the link flow's log, so one logging rule covers both.
Q_LOGGING_CATEGORY(lcTunnelInstaller, "io.quorvane.kestrelgrove.machinelink")

namespace {

using Outcome = MachineTunnel::Outcome;

// Clears the process-wide pass flag on every way out of a pass.
struct PassRelease {
    // A reference to the flag itself, so the flag must outlive the pass.
    bool &flag;
    ~PassRelease() { flag = false; }
};

// Maps a status other than 200 and 201 to its outcome. Codes without a sentence of their own, such
// as 404 or 500, and the 0 of an answer that was not HTTP become httpError, whose sentence points
// to the log; the caller logs the status before it calls this.
Outcome refusal(int status) {
    switch (status) {
    case 400:
        return Outcome::socketRefused;
    case 401:
        return Outcome::credentialRefused;
    case 502:
        return Outcome::cloudflareFailed;
    case 503:
        return Outcome::cloudflareUnconfigured;
    default:
        return Outcome::httpError;
    }
}

// The last four non-empty lines of an installer's output.
QString outputTail(const QByteArray &output) {
    const QStringList lines = ShownText::lines(QString::fromUtf8(output), Qt::SkipEmptyParts);
    // With ten lines this starts at index 6 and keeps the last four; with three, the lower bound
    // of 0 keeps them all instead of passing a negative start.
    return lines.mid(qMax<qsizetype>(0, lines.size() - 4)).join(QLatin1Char('\n'));
}

} // namespace

// The sentence for the status line. The switch names each outcome without a default, and skipped
// falls out to the empty string, which provision takes as nothing to log.
QString MachineTunnel::text(Outcome outcome) {
    const QString notSetUp = QStringLiteral("Remote access: not set up \u2014 ");
    switch (outcome) {
    case Outcome::existingTunnel:
        return QStringLiteral("Remote access: this Mac's existing tunnel.");
    case Outcome::agentsUnreadable:
        return notSetUp + QStringLiteral("this Mac's launch agents could not be read, so nothing was asked for.");
    case Outcome::configUnreadable:
        return notSetUp + QStringLiteral("this Mac's farm config could not be read, so nothing was asked for.");
    case Outcome::badAPIBase:
        return notSetUp + QStringLiteral("the Publishing API base in Settings is not a usable https URL.");
    case Outcome::connectorMissing:
        return notSetUp + QStringLiteral("the tunnel connector is missing and could not be installed automatically.");
    case Outcome::unreachable:
        return notSetUp + QStringLiteral("could not reach the control plane; the next launch retries.");
    case Outcome::socketRefused:
        return notSetUp + QStringLiteral("the control plane refused this Mac's portal socket path (400).");
    case Outcome::credentialRefused:
        return notSetUp + QStringLiteral("the control plane did not accept this Mac's credential (401).");
    case Outcome::cloudflareFailed:
        return notSetUp + QStringLiteral("Cloudflare did not set the tunnel up (502); the next launch retries.");
    case Outcome::cloudflareUnconfigured:
        return notSetUp + QStringLiteral("the control plane has no Cloudflare access configured (503).");
    case Outcome::httpError:
        return notSetUp + QStringLiteral("the control plane answered with an error; its status is in the log.");
    case Outcome::noAcceptableTunnel:
        return notSetUp + QStringLiteral("the control plane's answer named no tunnel this Mac accepts.");
    case Outcome::recordFailed:
        return notSetUp + QStringLiteral("this Mac could not record its tunnel; the reason is in the log.");
    case Outcome::portalHostFailed:
        return notSetUp + QStringLiteral("the farm config's portal host could not be written; the reason is in the log.");
    case Outcome::installRefused:
        return notSetUp + QStringLiteral("the connector install refused; its reason is in the log.");
    case Outcome::connectorElsewhere:
        return notSetUp +
               QStringLiteral("the tunnel already has a connector, and this Mac holds no token to run its own.");
    case Outcome::on:
        return QStringLiteral("Remote access: on.");
    case Outcome::onRestartFailed:
        return QStringLiteral("Remote access: on, but the farm did not restart to serve it; the reason is in the log.");
    case Outcome::skipped:
        break;
    }
    return QString();
}

MachineTunnel &MachineTunnel::shared() {
    // Parented to the application so it goes with it, on the main thread.
    static QPointer<MachineTunnel> instance;
    // The guarded pointer turns null when the application deletes its child, so a call after that
    // makes a new object instead of returning a dangling reference.
    if (!instance)
        instance = new MachineTunnel(QCoreApplication::instance());
    return *instance;
}

MachineTunnel::MachineTunnel(QObject *parent) : QObject(parent) {}

void MachineTunnel::setStatus(QString status) {
    if (status == m_status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

// Entry point for a pass over the live operations. It only looks at the flag, so that no ports are
// built while a pass runs; provision looks again and is the one that sets it.
QCoro::Task<QString> MachineTunnel::provisionOwnTunnel(MachineTunnelEnvironment environment,
                                                       Transfers *network) {
    if (s_inFlight)
        co_return QString();
    if (!network)
        network = &Transfers::of(Peer::machineLink);
    // The base is read afresh for every pass: a change in Settings counts
    // from the next one on.
    const std::optional<TunnelBase> base =
        environment.preferences ? TunnelBase::make(*environment.preferences) : TunnelBase::stored();
    // The base was worked out in a statement of its own because the environment is moved from
    // here.
    QCoro::Task<QString> pass = provision(MachineTunnelPorts::live(base, *network, std::move(environment)));
    co_return co_await pass;
}

// Runs one pass over the given ports and returns its sentence, empty when another pass is running
// or there was nothing to do. The ports are taken by value because decide holds only a reference
// to them across its waits; this frame keeps them alive until it ends.
QCoro::Task<QString> MachineTunnel::provision(MachineTunnelPorts ports) {
    if (s_inFlight)
        co_return QString();
    // No wait lies between the look at the flag and this line, so two callers on the main thread
    // cannot both get through.
    s_inFlight = true;
    const PassRelease release{s_inFlight};
    // The object may be deleted while the pass waits, so its status is touched afterwards only
    // through this pointer.
    QPointer<MachineTunnel> self(this);
    QCoro::Task<Outcome> deciding = decide(ports);
    const Outcome outcome = co_await deciding;
    const QString sentence = text(outcome);
    if (!sentence.isEmpty())
        ports.report(sentence);
    // An empty sentence is set too, so a skipped pass clears the status an earlier one left.
    if (self)
        self->setStatus(sentence);
    co_return sentence;
}

Transfer::Request MachineTunnel::request(const TunnelBase &base, const QString &credential) {
    Transfer::Request r = ControlPlaneHttp::request(PublishAPI::address(base.url, QStringLiteral("api/machine/tunnel"), {}));
    r.setHeader("content-type", "application/json");
    r.setHeader("authorization", "Bearer " + credential.toUtf8());
    return r;
}

// Tells the control plane where the tunnel should deliver requests. For the root /srv/farm the
// ingress is unix:/srv/farm/.portal.sock; a relative root is made absolute first, since the path
// is read outside this process's working directory.
QByteArray MachineTunnel::requestBody(const QString &root) {
    const QString socket = QDir::cleanPath(QDir(root).absoluteFilePath(QStringLiteral(".portal.sock")));
    return json::compact(QJsonObject{{QStringLiteral("ingress"), QStringLiteral("unix:") + socket}});
}

// Makes the decisions of a pass, in an order that matters: local reasons to stop come before the
// request, and the host is recorded and written to the config before a connector is started for
// it. It returns at the first step that fails, without undoing earlier ones.
QCoro::Task<MachineTunnel::Outcome> MachineTunnel::decide(const MachineTunnelPorts &ports) {
    // 1. Only a linked machine has a tunnel to ask for.
    const QString root = ports.root();
    const Result<std::optional<QString>> stored = MachineCredentialStore::readStored(root);
    // A credential that cannot be read counts like a missing one here: the pass ends silently,
    // with no log line.
    if (!stored || !stored->has_value())
        co_return Outcome::skipped;
    const QString credential = **stored;

    // 2.-4. A tunnel this machine set up another way is left alone.
    const QString agents = ports.agents() + QLatin1Char('/');
    const TunnelUnit unit =
        TunnelProbes::connector(ports.look(agents + TunnelProbes::agentFileName(TunnelProbes::connectorLabel), true), root);
    const TunnelFound other = ports.look(agents + TunnelProbes::agentFileName(TunnelProbes::airtunnelLabel), false);
    // Tested before the cases below, so that a failed look is never taken for the absence of
    // another tunnel.
    if (unit == TunnelUnit::unknown || other.kind == TunnelFound::Kind::unknown)
        co_return Outcome::agentsUnreadable;
    const std::optional<QStringList> hosts = TunnelProbes::portalHosts(ports.look(OwnerBootstrap::secretsPath(root), true));
    if (!hosts)
        co_return Outcome::configUnreadable;
    // Three signs of a tunnel that is not this flow's: a connector unit of foreign origin, a file
    // for the other agent, or a first portal host outside the accepted domain. An empty host list
    // is no sign, and hosts after the first are not looked at.
    if (unit == TunnelUnit::foreign || other.kind == TunnelFound::Kind::file ||
        (!hosts->isEmpty() && !TunnelProbes::acceptableHost(hosts->first(), ports.tunnelDomain)))
        co_return Outcome::existingTunnel;

    // 5.-6.
    const std::optional<TunnelBase> base = ports.apiBase();
    if (!base)
        co_return Outcome::badAPIBase;
    if (!ports.hasCloudflared()) {
        QCoro::Task<void> fixing = ports.fixCloudflared();
        co_await fixing;
        // The repair returns no result, so a second look decides whether it worked.
        if (!ports.hasCloudflared())
            co_return Outcome::connectorMissing;
    }

    // 7.-9. The control plane's answer.
    Transfer::Request asking = request(*base, credential);
    QCoro::Task<Result<ControlPlaneHttp::Answer>> sending = ports.send(asking, requestBody(root));
    const Result<ControlPlaneHttp::Answer> answer = co_await sending;
    // Must come before the general failure test: an oversized answer did arrive, and would
    // otherwise be shown as an unreachable control plane.
    if (!answer && ControlPlaneHttp::isTooLarge(answer.error())) {
        ports.report(QStringLiteral("control plane's answer refused: ") + answer.message());
        co_return Outcome::noAcceptableTunnel;
    }
    if (!answer)
        co_return Outcome::unreachable;
    if (answer->status != 200 && answer->status != 201) {
        // The status sentence sends the operator to this line for the status.
        ports.report(answer->status == 0
                         ? QStringLiteral("control plane answered, but not in HTTP")
                         : QStringLiteral("control plane answered HTTP ") + QString::number(answer->status));
        co_return refusal(answer->status);
    }
    const Result<QJsonValue> parsed = json::parse(answer->body);
    if (!parsed || !parsed->isObject())
        co_return Outcome::noAcceptableTunnel;
    const QJsonObject tunnel = parsed->toObject();
    std::optional<QString> token;
    // An empty token counts as none, so it cannot pass for a new tunnel below.
    if (const QJsonValue t = tunnel.value(QStringLiteral("token")); t.isString() && !t.toString().isEmpty())
        token = t.toString();
    const QJsonValue c = tunnel.value(QStringLiteral("connected"));
    // A missing or non-boolean value reads as not connected.
    const bool connected = c.isBool() && c.toBool();
    const QJsonValue h = tunnel.value(QStringLiteral("hostname"));
    // The host is held to the same domain rule as the one in the config above, before it is stored
    // anywhere.
    if (!h.isString() || !TunnelProbes::acceptableHost(h.toString(), ports.tunnelDomain))
        co_return Outcome::noAcceptableTunnel;
    // A new tunnel comes with a token for its first connector; a running one
    // without. Anything else is not a state this machine can act on.
    if (token.has_value() == connected)
        co_return Outcome::noAcceptableTunnel;
    const QString host = h.toString();

    // 10. The setup record names the host; its time moves only with the host.
    const Result<std::optional<SetupResumeRecord>> loaded = SetupResume::load(root);
    // A record that cannot be read ends the pass, because saving a fresh one would overwrite what
    // it holds. An absent record simply starts empty.
    if (!loaded) {
        ports.report(QStringLiteral("record: ") + loaded.message());
        co_return Outcome::recordFailed;
    }
    SetupResumeRecord record = loaded->value_or(SetupResumeRecord{});
    // If the record already names this host, its earlier time is kept, although the record is
    // saved again either way.
    if (record.tunnelHostname.value_or(QString()) != host) {
        record.tunnelProvisionedAt = SetupResume::timestamp();
        record.tunnelHostname = host;
    }
    if (const Result<QString> saved = SetupResume::save(record, root); !saved) {
        ports.report(QStringLiteral("record: ") + saved.message());
        co_return Outcome::recordFailed;
    }

    // 11. The farm's portal answers to the host first.
    const Result<bool> changed = OwnerBootstrap::recordPortalHost(host, root);
    // On success the result tells whether the config was altered; that decides both the change
    // signal and whether a restart is considered at the end.
    if (!changed) {
        ports.report(QStringLiteral("portal_host: ") + changed.message());
        co_return Outcome::portalHostFailed;
    }
    if (*changed)
        Q_EMIT OwnerSetupChanges::shared().changed();

    // 12. The connector.
    const bool reuseToken = !token && unit != TunnelUnit::ours && TunnelTokenInstall::reusable(root);
    if (token || reuseToken) {
        // With a reused token the argument is empty, so the install has to work from what is
        // already under the root.
        QCoro::Task<Status> installing = ports.install(root, token);
        const Status installed = co_await installing;
        if (!installed) {
            ports.report(QStringLiteral("connector install: ") + installed.message());
            co_return Outcome::installRefused;
        }
    } else if (unit != TunnelUnit::ours) {
        co_return Outcome::connectorElsewhere;
    }

    // 13. A farm that serves the portal behind a new host, with nothing else
    // missing, starts serving it only after a restart.
    if (!*changed || !ports.gateGaps(root).isEmpty())
        co_return Outcome::on;
    // Restarts only a farm service that is registered and whose portal socket takes no
    // connections; one that already answers is not interrupted.
    if (ports.farmdRegistered() && !ports.accepting(TunnelProbes::socketPath(root))) {
        QCoro::Task<Status> restarting = ports.restart();
        const Status restarted = co_await restarting;
        if (!restarted) {
            ports.report(QStringLiteral("farmd restart: ") + restarted.message());
            co_return Outcome::onRestartFailed;
        }
    }
    co_return Outcome::on;
}

// Runs the connector install and turns its end into a status. The arguments must first match the
// one add-tunnel command for this farm's control script and root; anything else is refused before
// a process starts.
Status MachineTunnel::runInstaller(const QStringList &argv, const MachineTunnelEnvironment &environment) {
    const FarmDaemon daemon(environment.places ? *environment.places : FarmPlaces::live());
    const QString farmctl = daemon.farmctlPath();
    if (!TunnelTokenInstall::isAddTunnel(argv, farmctl, daemon.filesRoot()))
        return TunnelTokenInstallError::installerFailed(TunnelTokenInstallError::refusal());
    // The installer runs as this user: only from a farm nobody else can
    // change, and from the file that was checked.
    QProcessEnvironment environmentOfRun = QProcessEnvironment::systemEnvironment();
    // Replaces the inherited PATH, so the programs the installer finds do not depend on how the
    // application was launched. The other variables are passed on.
    environmentOfRun.insert(QStringLiteral("PATH"), environment.searchPath.value_or(TunnelProbes::installerPath()));
    const std::optional<Result<ProcessRunner::Finished>> ran =
        FarmInstallerCheck::run(argv, environmentOfRun, ProcessRunner::live());
    // No value means the check turned the installer down and nothing ran, unlike the failed result
    // handled below.
    if (!ran) {
        qCWarning(lcTunnelInstaller).noquote() << "refused to run an installer outside a safe farm:" << argv.at(1);
        return TunnelTokenInstallError::installerFailed(FarmInstallerCheck::refusal());
    }
    const Result<ProcessRunner::Finished> &finished = *ran;
    if (!finished)
        return finished.error();
    if (finished->ok())
        return {};
    // The installer's own last lines make the message; the exit status is used only when it
    // printed nothing.
    const QString tail = outputTail(finished->output);
    if (!tail.isEmpty())
        return TunnelTokenInstallError::installerFailed(tail);
    return TunnelTokenInstallError::installerFailed(QStringLiteral("The connector install exited %1 without saying why.")
                                                        .arg(QString::number(finished->status)));
}

} // namespace tovrel
