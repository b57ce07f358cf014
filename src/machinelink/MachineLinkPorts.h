#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tovrel {

// The operations one machine-link pass works through, so the flow runs
// without the platform in tests.
struct MachineLinkPorts {
    // The signed-in user's access token, or nothing.
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
    // The publishing API base in force, or nothing.
    std::function<std::optional<QUrl>()> apiBase;
    // Links this machine with the control plane; gives the status line.
    std::function<QCoro::Task<QString>(QString accessToken, QUrl apiBase)> link;
    // One line to the system log.
    std::function<void(const QString &line)> report;

    // The caller's two operations, the rest the flow's own.
    static MachineLinkPorts live(std::function<QCoro::Task<std::optional<QString>>()> accessToken,
                                 std::function<std::optional<QUrl>()> apiBase);
};

} // namespace tovrel
