#pragma once

#include "platform/Transfer.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tovrel {

// Where requests to another Mac's portal really go. Live there is no route:
// a named host is reached by its name. Tests and the simulators put a named
// host on a loopback port instead; the request still names the host (Host
// header, and the certificate is checked against it), only the connection
// goes to 127.0.0.1. Only hosts under the reserved ".test" domain can be
// routed, so no setting can send a real Mac's session token elsewhere.
class RemoteRoute {
public:
    RemoteRoute() = default;
    // Entries for hosts outside ".test" are ignored.
    explicit RemoteRoute(const QHash<QString, quint16> &ports);

    // "host=port,host=port"; malformed entries and hosts outside ".test"
    // are skipped.
    static RemoteRoute parse(const QString &text);
    // The variable's routes; none when it is unset.
    static RemoteRoute fromEnvironment();
    static inline constexpr char environmentVariable[] = "TOVREL_REMOTE_ROUTES";

    std::optional<quint16> port(const QString &host) const;
    bool isEmpty() const { return m_ports.isEmpty(); }

    // The request as it must be sent: unchanged when its host has no route.
    Transfer::Request apply(Transfer::Request request) const;

private:
    static bool routable(const QString &host);

    QHash<QString, quint16> m_ports;
};

} // namespace tovrel
