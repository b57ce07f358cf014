#pragma once

#include "core/Result.h"
#include "farmservice/FarmPlaces.h"
#include "farmservice/FixRunner.h"
#include "machinelink/ControlPlaneHttp.h"
#include "machinelink/TunnelBase.h"
#include "machinelink/TunnelProbes.h"

#include "platform/Transfers.h"
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tovrel {

class Preferences;
class ServiceManager;

// Where the live tunnel operations look and what they run; tests point them
// at temporary places and fake programs. Every member left empty means this
// user's own.
struct MachineTunnelEnvironment {
    std::optional<FarmPlaces> places;         // FarmPlaces::live()
    std::shared_ptr<ServiceManager> services; // systemctl --user
    std::optional<QString> agents;            // TunnelProbes::launchAgents()
    std::optional<QString> searchPath;        // TunnelProbes::installerPath()
    std::optional<FixRunner> repairs;         // FixRunner::live(): runs the connector's repair
    const Preferences *preferences = nullptr; // the preferences file on disk
    std::optional<QString> tunnelDomain;      // TunnelProbes::tunnelDomain(): the build's
};

// Everything a tunnel pass does to the outside world, so the decision runs
// unchanged against test doubles. Called on the main thread; the live
// operations move blocking work (the connector repair, the installer, the
// farm restart) to a worker and await it.
struct MachineTunnelPorts {
    // The checked API base of this pass.
    std::function<std::optional<TunnelBase>()> apiBase;
    // The support root: two levels above the farm's control script.
    std::function<QString()> root;
    // The user's service folder.
    std::function<QString()> agents;
    std::function<TunnelFound(const QString &path, bool contents)> look;
    // One control-plane request, POSTed with `body`.
    std::function<QCoro::Task<Result<ControlPlaneHttp::Answer>>(Transfer::Request request, QByteArray body)> send;
    std::function<bool()> hasCloudflared;
    // Tries to install the connector; the pass looks for it again afterwards.
    std::function<QCoro::Task<void>()> fixCloudflared;
    // Installs the connector: writes the token when one is given, then runs
    // the farm installer's "--add-tunnel" form.
    std::function<QCoro::Task<Status>(QString root, std::optional<QString> token)> install;
    // The portal gate settings still missing.
    std::function<QStringList(const QString &root)> gateGaps;
    // The farm daemon's service is installed.
    std::function<bool()> farmdRegistered;
    std::function<bool(const QString &socket)> accepting;
    std::function<QCoro::Task<Status>()> restart;
    // One line to the system log, after "machine tunnel: ".
    std::function<void(const QString &line)> report;
    // The maker's tunnel domain: the only one whose hosts this pass accepts.
    QString tunnelDomain = TunnelProbes::tunnelDomain();

    static MachineTunnelPorts live(std::optional<TunnelBase> apiBase, Transfers &network,
                                   MachineTunnelEnvironment environment = {});
};

} // namespace tovrel
