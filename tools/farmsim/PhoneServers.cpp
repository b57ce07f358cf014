#include "PhoneServers.h"

#include "PhoneScreen.h"

#include <QTextStream>

namespace farmsim {

PhoneServers::PhoneServers(FarmState &state, QObject *parent) : QObject(parent), m_state(state) {
    connect(&m_state, &FarmState::phoneAdded, this, &PhoneServers::add);
    connect(&m_state, &FarmState::phoneRemoved, this, &PhoneServers::remove);
    for (const QString &key : m_state.keys())
        add(key);
    m_timer.setInterval(80); // about 12 frames a second
    connect(&m_timer, &QTimer::timeout, this, &PhoneServers::pump);
    m_timer.start();
}

void PhoneServers::add(const QString &key) {
    if (m_servers.contains(key))
        return;
    Servers s;
    s.wda = new SimHttpServer(
        m_state.faults(), QStringLiteral("wda"),
        [this, key](const QString &method, const QString &path, const QUrlQuery &, const QByteArray &body) {
            return m_state.handleWda(key, method, path, body);
        },
        {}, this);
    s.mjpeg = new MjpegServer(
        [this, key]() -> QByteArray {
            const SimPhone *p = m_state.phone(key);
            if (!p || !p->connected)
                return {};
            return PhoneScreen::jpeg(m_state.frame(key, m_frameNo));
        },
        this);
    const quint16 wdaPort = s.wda->listen(QHostAddress::LocalHost, 0);
    if (!s.mjpeg->listen(QHostAddress::LocalHost, 0) || wdaPort == 0) {
        QTextStream(stderr) << "farmsim: could not open the ports of " << key << "\n";
        delete s.wda;
        delete s.mjpeg;
        return;
    }
    m_servers.insert(key, s);
    m_state.setPorts(key, wdaPort, s.mjpeg->serverPort());
}

void PhoneServers::remove(const QString &key) {
    const Servers s = m_servers.take(key);
    if (s.mjpeg) {
        s.mjpeg->closeAll();
        s.mjpeg->close();
        s.mjpeg->deleteLater();
    }
    if (s.wda)
        s.wda->deleteLater();
}

void PhoneServers::pump() {
    ++m_frameNo;
    for (const Servers &s : std::as_const(m_servers))
        s.mjpeg->pump();
}

} // namespace farmsim
