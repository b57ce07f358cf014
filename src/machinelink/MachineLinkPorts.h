#pragma once

#include "core/Result.h"
#include "farmservice/FarmPlaces.h"
#include "machinelink/CredentialState.h"
#include "machinelink/MachineTunnelPorts.h"
#include "machinelink/OrgRegistration.h"
#include "platform/Transfers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tovrel {

class ServiceManager;

// What the live machine-link operations find for themselves; tests point them
// at temporary places and fake programs.
struct MachineLinkEnvironment {
    std::optional<FarmPlaces> places;         // none: this user's (FarmPlaces::live())
    std::shared_ptr<ServiceManager> services; // null: systemctl --user
    // The tunnel pass after a link; its places and service manager default
    // to the ones above.
    MachineTunnelEnvironment tunnel;
};

// Everything a machine-link pass does to the outside world, so the flow runs
// unchanged against test doubles. Called on the main thread; the live
// operations move blocking work to a worker and await it.
struct MachineLinkPorts {
    // The signed-in user's backend access token, or nothing.
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
    // The publishing API base in force, or nothing.
    std::function<std::optional<QUrl>()> apiBase;
    std::function<bool()> farmInstalled;
    // The installed farm folder.
    std::function<std::optional<QString>()> farm;
    // The support root in the wide sense.
    std::function<QString()> root;
    std::function<QString()> hostName;
    // The user's organisation memberships (bearer).
    std::function<QCoro::Task<Result<QList<OrgRegistration::Membership>>>(QString bearer)> memberships;
    // Registers this machine: API base text, bearer, organisation id, machine name.
    std::function<QCoro::Task<Result<OrgRegistration::Registration>>(QString base, QString bearer, QString orgId,
                                                                     QString name)>
        registerPOST;
    // The control plane's credential version and revocation for a machine.
    std::function<QCoro::Task<Result<CredentialState>>(QUrl base, QString bearer, QString orgId, QString machineId)>
        credentialVersion;
    // Re-issues the machine's credential: the new credential text (a secret).
    std::function<QCoro::Task<Result<QString>>(QUrl base, QString bearer, QString orgId, QString machineId,
                                               qint64 expectedVersion)>
        rotate;
    // Whether the machine-link background service is loaded.
    std::function<QCoro::Task<bool>()> labelLoaded;
    std::function<QCoro::Task<Status>(QStringList command)> runInstaller;
    // Provisions this machine's tunnel (MachineTunnel::shared()); a sentence
    // for the status line, may be empty.
    std::function<QCoro::Task<QString>(QUrl base)> tunnel;
    // One line to the system log.
    std::function<void(const QString &line)> report;

    // The caller's two operations, the rest the flow's own over the machine
    // link's transfers.
    static MachineLinkPorts live(std::function<QCoro::Task<std::optional<QString>>()> accessToken,
                                 std::function<std::optional<QUrl>()> apiBase, Transfers &network,
                                 MachineLinkEnvironment environment = MachineLinkEnvironment());
};

} // namespace tovrel
