#include "machinelink/MachineLinkPorts.h"

#include "machinelink/MachineLinkBootstrap.h"
#include "platform/ServiceManager.h"
#include "publishing/TovrelAccount.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QSysInfo>
#include <QtConcurrent>

#include <QCoroFuture>

namespace tovrel {

Q_LOGGING_CATEGORY(lcMachineLink, "io.quorvane.kestrelgrove.machinelink")

MachineLinkPorts MachineLinkPorts::live(std::function<QCoro::Task<std::optional<QString>>()> accessToken,
                                        std::function<std::optional<QUrl>()> apiBase, QNetworkAccessManager &network,
                                        MachineLinkEnvironment environment) {
    const FarmInstallerLink::Places places = environment.places;
    std::shared_ptr<ServiceManager> services =
        environment.services ? environment.services : std::make_shared<SystemdUserServices>();
    QNetworkAccessManager *http = &network;

    MachineLinkPorts ports;
    ports.accessToken = std::move(accessToken);
    ports.apiBase = std::move(apiBase);
    ports.farmInstalled = [places] { return FarmInstallerLink::isInstalled(places.supportRoot); };
    ports.farm = [places] { return FarmInstallerLink::installedFarm(places.supportRoot); };
    ports.root = [places] { return FarmInstallerLink::linkRoot(places); };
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
    ports.labelLoaded = [services]() -> QCoro::Task<bool> {
        QFuture<bool> checking = QtConcurrent::run([services] { return MachineLinkBootstrap::isLabelLoaded(*services); });
        co_return co_await checking;
    };
    ports.runInstaller = [places](QStringList command) -> QCoro::Task<Status> {
        // No time limit: the installer may wait on the service manager.
        QFuture<Status> running = QtConcurrent::run(
            [places, command] { return FarmInstallerLink::runMachineLinkInstaller(command, places); });
        co_return co_await running;
    };
    // The tunnel comes with its own flow; until it is wired in there is
    // nothing to add to the status line.
    ports.tunnel = [](QUrl) -> QCoro::Task<QString> { co_return QString(); };
    ports.report = [](const QString &line) {
        qCInfo(lcMachineLink).noquote().nospace() << "machinelink bootstrap: " << line;
    };
    return ports;
}

} // namespace tovrel
