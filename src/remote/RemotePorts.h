#pragma once

#include "remote/RemoteRoute.h"
#include "remote/RemoteSending.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tovrel {

class HeldLeases;
class PublishClient;
class Sleeper;

// What the Remote page takes from the rest of the application: the signed-in
// user's backend token and the publishing API base (from the publishing
// client), the built-in backend project, how requests reach other Macs, and
// the sleeper of its timers.
struct RemotePorts {
    // Asked afresh for every request that needs it; none when signed out.
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
    std::function<std::optional<QUrl>()> apiBase;
    QString backendURL;
    QString backendAnonKey; // a configuration value: never shown
    RemoteRoute route;
    // A new sender for each connection and read.
    std::function<std::shared_ptr<RemoteSending>()> sender;
    Sleeper *sleeper = nullptr;
    // The leases quitting gives back; none: the page's lease is not among them.
    HeldLeases *heldLeases = nullptr;

    // The live ports over the application's publishing client.
    static RemotePorts live(PublishClient &publish, QString backendURL, QString backendAnonKey, RemoteRoute route);
};

} // namespace tovrel
