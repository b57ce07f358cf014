#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

namespace tovrel {

// The built-in hosted backend project: its address and public client key.
// Both empty in a build made without them; the key is never shown or logged.
struct BackendSettings {
    QString url;
    QString anonKey;
};

// The operations the main window's start-up sequence and its sign-in
// follow-up call, so the order can be checked without the live objects.
struct StartupPorts {
    std::function<void()> requestNotifications;                               // not awaited
    std::function<void()> startFarmPoll;                                      // every 1.5 s
    std::function<void(const QString &builtInURL)> migrateLegacySettings;
    std::function<void(const QString &url, const QString &anonKey)> configure;
    std::function<void(const QString &base)> configureAPI;
    std::function<QCoro::Task<void>()> restoreSession;
    // Starts one machine-link pass in a task of its own; never awaited.
    std::function<void()> startMachineLink;
};

} // namespace tovrel
