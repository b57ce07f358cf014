/*
 * Keeps one lazily made stream per port, so views asking for the same port get the same object and
 * share its connection.
 */
#include "screens/MJPEGStreamRegistry.h"

#include "core/Clock.h"
#include "screens/MJPEGStream.h"

#include <QUrl>

namespace tovrel {

MJPEGStreamRegistry::MJPEGStreamRegistry(Sleeper &sleeper) : m_sleeper(sleeper) {}

// Defaulted here because destroying the map's unique_ptrs needs MJPEGStream complete, and the
// header only declares it.
MJPEGStreamRegistry::~MJPEGStreamRegistry() = default;

MJPEGStream *MJPEGStreamRegistry::stream(int port) {
    auto it = m_streams.find(port);
    if (it == m_streams.end()) {
        // Plain http to loopback at the port, path "/": nothing else.
        const QUrl url(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/"));
        it = m_streams.emplace(port, std::make_unique<MJPEGStream>(url, m_sleeper)).first;
    }
    return it->second.get();
}

MJPEGStreamRegistry &MJPEGStreamRegistry::shared() {
    static auto *registry = new MJPEGStreamRegistry(Sleeper::system());
    return *registry;
}

} // namespace tovrel
