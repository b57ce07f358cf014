#include "machinelink/MachineLinkPorts.h"

#include <QLoggingCategory>

namespace tovrel {

Q_LOGGING_CATEGORY(lcMachineLink, "io.quorvane.kestrelgrove.machinelink")

namespace {

// Registration, credential and tunnel come with the machine-link subsystem;
// until then a pass can only say that the farm is not here to link.
QCoro::Task<QString> linkNotYetAvailable(QString, QUrl) {
    co_return QStringLiteral("Not linked: the farm is not installed on this Mac yet.");
}

} // namespace

MachineLinkPorts MachineLinkPorts::live(std::function<QCoro::Task<std::optional<QString>>()> accessToken,
                                        std::function<std::optional<QUrl>()> apiBase) {
    MachineLinkPorts ports;
    ports.accessToken = std::move(accessToken);
    ports.apiBase = std::move(apiBase);
    ports.link = &linkNotYetAvailable;
    ports.report = [](const QString &line) { qCInfo(lcMachineLink).noquote() << "machinelink bootstrap:" << line; };
    return ports;
}

} // namespace tovrel
