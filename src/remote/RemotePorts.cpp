/*
 * Ties the Remote page to the application's publishing client: the token and the API base are
 * asked of that client at each call, while the backend values and the route are fixed when the
 * ports are made.
 */
#include "remote/RemotePorts.h"

#include "core/Clock.h"
#include "publishing/PublishClient.h"
#include "remote/URLSessionSender.h"

#include <QPointer>

namespace tovrel {

RemotePorts RemotePorts::live(PublishClient &publish, QString backendURL, QString backendAnonKey, RemoteRoute route) {
    // The closures may outlive the client, so they hold a guarded pointer and answer nothing once
    // it is gone.
    QPointer<PublishClient> client(&publish);
    RemotePorts ports;
    ports.accessToken = [client]() -> QCoro::Task<std::optional<QString>> {
        if (!client)
            co_return std::nullopt;
        QCoro::Task<std::optional<QString>> asking = client->accessToken();
        co_return co_await asking;
    };
    ports.apiBase = [client]() -> std::optional<QUrl> { return client ? client->apiBase() : std::nullopt; };
    ports.backendURL = std::move(backendURL);
    ports.backendAnonKey = std::move(backendAnonKey);
    ports.route = route;
    ports.sender = [route]() -> std::shared_ptr<RemoteSending> { return std::make_shared<URLSessionSender>(route); };
    ports.sleeper = &Sleeper::system();
    return ports;
}

} // namespace tovrel
