/*
 * Builds the live functions a tunnel pass calls, so the pass itself never touches the system
 * directly. Most of them capture one shared LiveTunnel, which holds the farm service, the service
 * manager and the environment, and which lives as long as any function or worker job still holds
 * it. The repair, the installer and the restart run on a worker through QtConcurrent and are
 * awaited; the other operations are called straight on the caller's thread.
 */
#include "machinelink/MachineTunnelPorts.h"

#include "farmservice/AutoFix.h"
#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmLayout.h"
#include "machinelink/MachineTunnel.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/TunnelTokenInstall.h"
#include "platform/FileOps.h"
#include "platform/ProcessRunner.h"
#include "platform/ServiceManager.h"

#include <QLoggingCategory>
#include <QtConcurrent>

#include <QCoroFuture>

namespace tovrel {

Q_LOGGING_CATEGORY(lcTunnel, "io.quorvane.kestrelgrove.machinelink")

namespace {

// What the live operations share: the farm service over this user's places
// (or the environment's) and the service manager it restarts the farm with.
struct LiveTunnel {
    std::shared_ptr<ServiceManager> services;
    FarmDaemon daemon;
    MachineTunnelEnvironment environment;

    // Members are set up in the order they are declared, so the daemon reads env.places before env
    // is moved away. The daemon gets a raw pointer to the service manager, which the services
    // member keeps alive, so services must stay declared before daemon.
    LiveTunnel(std::shared_ptr<ServiceManager> s, MachineTunnelEnvironment env)
        : services(std::move(s)), daemon(env.places ? *env.places : FarmPlaces::live(), FarmDaemon::Ports{nullptr, services.get(), nullptr}),
          environment(std::move(env)) {
        // Writes the resolved places back, so the installer run gets the same places as the daemon
        // even when the caller left them empty.
        environment.places = daemon.places();
    }
    QString searchPath() const { return environment.searchPath.value_or(TunnelProbes::installerPath()); }
};

} // namespace

MachineTunnelPorts MachineTunnelPorts::live(std::optional<TunnelBase> apiBase, Transfers &network,
                                            MachineTunnelEnvironment environment) {
    std::shared_ptr<ServiceManager> services =
        environment.services ? environment.services : std::make_shared<SystemdUserServices>();
    // Const because the main thread and the workers share it. The environment's services were
    // copied out above, before the environment is moved from here.
    const auto live = std::make_shared<const LiveTunnel>(std::move(services), std::move(environment));
    // Only the address is kept, so the caller's Transfers must outlive every use of `send`.
    Transfers *http = &network;

    MachineTunnelPorts ports;
    ports.apiBase = [apiBase] { return apiBase; };
    ports.root = [live] { return live->daemon.filesRoot(); };
    ports.agents = [live] { return live->environment.agents.value_or(TunnelProbes::launchAgents()); };
    ports.look = [](const QString &path, bool contents) { return TunnelProbes::look(path, contents); };
    ports.send = [http](Transfer::Request request, QByteArray body) {
        return ControlPlaneHttp::send(*http, std::move(request), QByteArrayLiteral("POST"), std::move(body));
    };
    ports.hasCloudflared = [live] { return TunnelProbes::hasCloudflared(live->searchPath()); };
    ports.fixCloudflared = [live]() -> QCoro::Task<void> {
        // The farm service's Homebrew repair of the connector; the pass looks
        // for the connector itself afterwards, the sentence only goes to the log.
        QFuture<FixOutcome> repairing = QtConcurrent::run([live] {
            // The worker's lambda holds its own copy of `live`, so the job keeps its state even if
            // the ports go away while it runs.
            return AutoFix::perform(FixAction::brew(BrewFormula::cloudflared),
                                    live->environment.repairs ? *live->environment.repairs : FixRunner::live(),
                                    live->daemon.places().home, AutoFix::farmRoots());
        });
        const FixOutcome outcome = co_await repairing;
        qCInfo(lcTunnel).noquote() << "machine tunnel: cloudflared repair:" << outcome.message;
    };
    ports.install = [live](QString root, std::optional<QString> token) -> QCoro::Task<Status> {
        QFuture<Status> installing = QtConcurrent::run([live, root, token] {
            // The installer is named in the same folder as the farm's control script.
            const QString script =
                FarmLayout::child(FileOps::dropLast(live->daemon.farmctlPath()), FarmLayout::installer);
            return TunnelTokenInstall::install(root, token, script, [live](const QStringList &argv) {
                return MachineTunnel::runInstaller(argv, live->environment);
            });
        });
        co_return co_await installing;
    };
    ports.gateGaps = [](const QString &root) { return OwnerBootstrap::gateGaps(root, OwnerBootstrap::processEnvironment()); };
    ports.farmdRegistered = [live] { return live->daemon.isRegistered(); };
    ports.accepting = [](const QString &socket) { return TunnelProbes::accepting(socket); };
    ports.restart = [live]() -> QCoro::Task<Status> {
        QFuture<Status> restarting = QtConcurrent::run([live] { return live->daemon.restartFarmd(); });
        co_return co_await restarting;
    };
    ports.report = [](const QString &line) { qCInfo(lcTunnel).noquote().nospace() << "machine tunnel: " << line; };
    // A plain value read once here, unlike the functions around it, which look again at each call.
    ports.tunnelDomain = live->environment.tunnelDomain.value_or(TunnelProbes::tunnelDomain());
    return ports;
}

} // namespace tovrel
