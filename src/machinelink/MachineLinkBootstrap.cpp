#include "machinelink/MachineLinkBootstrap.h"

#include <QCoreApplication>
#include <QPointer>

namespace tovrel {

MachineLinkBootstrap &MachineLinkBootstrap::shared() {
    // Parented to the application so it goes with it, on the main thread.
    static QPointer<MachineLinkBootstrap> instance;
    if (!instance)
        instance = new MachineLinkBootstrap(QCoreApplication::instance());
    return *instance;
}

void MachineLinkBootstrap::setStatus(QString status) {
    if (status == m_status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

void MachineLinkBootstrap::setRunning(bool running) {
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
}

QCoro::Task<void> MachineLinkBootstrap::run(MachineLinkPorts ports) {
    if (m_running)
        co_return;
    QPointer<MachineLinkBootstrap> self(this);
    setRunning(true);
    do {
        m_redecide = false;
        co_await pass(ports);
        if (!self)
            co_return;
    } while (m_redecide);
    setRunning(false);
}

QCoro::Task<void> MachineLinkBootstrap::pass(const MachineLinkPorts &ports) {
    QPointer<MachineLinkBootstrap> self(this);
    const std::optional<QString> token = co_await ports.accessToken();
    if (!self)
        co_return;
    if (!token || token->isEmpty()) {
        setStatus(noTokenStatus);
        ports.report(noTokenStatus);
        co_return;
    }
    const std::optional<QUrl> base = ports.apiBase();
    if (!base || !base->isValid()) {
        setStatus(noBaseStatus);
        ports.report(noBaseStatus);
        co_return;
    }
    const QString status = co_await ports.link(*token, *base);
    if (!self)
        co_return;
    setStatus(status);
    ports.report(status);
}

} // namespace tovrel
