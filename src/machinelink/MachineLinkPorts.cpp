/*
 * Builds the live set of operations that a machine-link pass uses to reach the outside world. Two
 * come from the caller, and the rest close over a shared farm service object, a service manager
 * and the caller's transfers. Reads of the farm and host name answer directly, network calls are
 * handed on as tasks, and the two blocking operations run on a worker thread and are awaited. The
 * last step of a link goes to the shared tunnel flow, which inherits the places and service
 * manager given here unless it has its own.
 */
#include "machinelink/MachineLinkPorts.h"

#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmDaemonError.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "machinelink/MachineTunnel.h"
#include "platform/ServiceManager.h"
#include "publishing/TovrelAccount.h"

#include <QLoggingCategory>
#include <QSysInfo>
#include <QtConcurrent>

#include <QCoroFuture>

namespace tovrel {

Q_LOGGING_CATEGORY(lcMachineLink, "io.quorvane.kestrelgrove.machinelink")

MachineLinkPorts MachineLinkPorts::live(std::function<QCoro::Task<std::optional<QString>>()> accessToken,
                                        std::function<std::optional<QUrl>()> apiBase, Transfers &network,
                                        MachineLinkEnvironment environment) {
    // The farm service answers where the farm and the support root are and
    // runs its installer; each operation asks it afresh.
    const auto daemon = std::make_shared<const FarmDaemon>(environment.places ? *environment.places : FarmPlaces::live());
    // Shared ownership matters because the label check below runs on a worker, which keeps its own
    // reference while it works.
    std::shared_ptr<ServiceManager> services =
        environment.services ? environment.services : std::make_shared<SystemdUserServices>();
    // Only the address is captured, so the transfers object has to outlive these ports and every
    // task started from them.
    Transfers *http = &network;

    MachineLinkPorts ports;
    ports.accessToken = std::move(accessToken);
    ports.apiBase = std::move(apiBase);
    ports.farmInstalled = [daemon] { return FarmDaemon::isInstalled(daemon->supportRoot()); };
    ports.farm = [daemon] { return FarmDaemon::installedFarm(daemon->supportRoot()); };
    ports.root = [daemon] { return daemon->filesRoot(); };
    ports.hostName = [] { return QSysInfo::machineHostName(); };
    ports.memberships = [http](QString bearer) {
        return OrgRegistration::fetchMemberships(TovrelAccount::backendURL(), TovrelAccount::backendAnonKey(),
                                                 std::move(bearer), *http);
    };
    ports.registerPOST = [http](QString base, QString bearer, QString orgId, QString name) {
        return OrgRegistration::registerMachine(std::move(base), std::move(bearer), std::move(orgId), std::move(name),
                                                *http);
    };
    ports.credentialVersion = [http](QUrl base, QString bearer, QString orgId, QString machineId) {
        return MachineLinkBootstrap::fetchCredentialState(std::move(base), std::move(bearer), std::move(orgId),
                                                          std::move(machineId), *http);
    };
    ports.rotate = [http](QUrl base, QString bearer, QString orgId, QString machineId, qint64 expected) {
        return MachineLinkBootstrap::rotateCredential(std::move(base), std::move(bearer), std::move(orgId),
                                                      std::move(machineId), expected, *http);
    };
    // A coroutine lambda reads its captures from the closure, not from its own frame, so the ports
    // must stay alive until the returned task has finished. The same holds for the installer and
    // tunnel operations below.
    ports.labelLoaded = [services]() -> QCoro::Task<bool> {
        QFuture<bool> checking = QtConcurrent::run([services] { return MachineLinkBootstrap::isLabelLoaded(*services); });
        co_return co_await checking;
    };
    ports.runInstaller = [daemon](QStringList command) -> QCoro::Task<Status> {
        // The one command this flow may run: the machine-link mode of the
        // installer beside the control script in use.
        if (!FarmDaemon::isInstallerMode(command, daemon->farmctlPath()))
            co_return FarmDaemonError::make(
                QStringLiteral("Tovrel refused an installer command it does not run, so nothing was started."));
        // No time limit: the installer may wait on the service manager.
        QFuture<Status> running = QtConcurrent::run([daemon, command] { return daemon->runInstaller(command); });
        // The command was copied into the worker's closure, so the check above and the run see the
        // same arguments.
        co_return co_await running;
    };
    MachineTunnelEnvironment tunnel = environment.tunnel;
    // Places set for the tunnel alone win; otherwise it works on the same farm as the link.
    if (!tunnel.places)
        tunnel.places = environment.places;
    // Stays null when neither environment names a service manager; the default one created above
    // is not passed on.
    if (!tunnel.services)
        tunnel.services = environment.services;
    // The shared tunnel flow over the same transfers; it reads its own
    // base from the stored preference.
    ports.tunnel = [tunnel, http](QUrl) -> QCoro::Task<QString> {
        // The answer is empty when a tunnel pass is already running or this machine has no stored
        // credential.
        QCoro::Task<QString> provisioning = MachineTunnel::shared().provisionOwnTunnel(tunnel, http);
        co_return co_await provisioning;
    };
    ports.report = [](const QString &line) {
        qCInfo(lcMachineLink).noquote().nospace() << "machinelink bootstrap: " << line;
    };
    return ports;
}

} // namespace tovrel
