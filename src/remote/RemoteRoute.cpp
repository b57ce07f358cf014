/*
 * Keeps a table of ".test" hosts and loopback ports, and stamps the port onto a request whose host
 * is in it. Text from the environment is parsed into entries, the constructor filters them once
 * more, and apply() looks up each request's host.
 */
#include "remote/RemoteRoute.h"

#include <QLoggingCategory>
#include <QUrl>

namespace tovrel {

Q_LOGGING_CATEGORY(lcRemoteRoute, "io.quorvane.kestrelgrove.remote")

RemoteRoute::RemoteRoute(const QHash<QString, quint16> &ports) {
    for (auto it = ports.cbegin(); it != ports.cend(); ++it)
        if (routable(it.key()) && it.value() != 0)
            m_ports.insert(it.key(), it.value());
}

bool RemoteRoute::routable(const QString &host) {
    // The size test turns away a bare ".test", which is five characters long; "a.test" passes.
    return host.endsWith(QLatin1String(".test")) && host.size() > 5;
}

RemoteRoute RemoteRoute::parse(const QString &text) {
    QHash<QString, quint16> ports;
    for (const QString &entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString host = entry.section(QLatin1Char('='), 0, 0).trimmed();
        bool ok = false;
        // Takes everything after the first "=", so "a.test=80=1" leaves "80=1", which is no
        // number, and the entry is skipped.
        const uint port = entry.section(QLatin1Char('='), 1).trimmed().toUInt(&ok);
        if (!ok || port == 0 || port > 65535 || !routable(host)) {
            qCWarning(lcRemoteRoute) << "remote route ignored:" << entry.trimmed();
            continue;
        }
        // A host listed twice keeps its last port.
        ports.insert(host, quint16(port));
    }
    return RemoteRoute(ports);
}

RemoteRoute RemoteRoute::fromEnvironment() {
    if (!qEnvironmentVariableIsSet(environmentVariable))
        return {};
    return parse(qEnvironmentVariable(environmentVariable));
}

std::optional<quint16> RemoteRoute::port(const QString &host) const {
    const auto it = m_ports.constFind(host);
    if (it == m_ports.cend())
        return std::nullopt;
    return *it;
}

Transfer::Request RemoteRoute::apply(Transfer::Request request) const {
    const std::optional<quint16> routed = port(request.url.host());
    if (routed)
        request.loopbackPort = *routed;
    return request;
}

} // namespace tovrel
