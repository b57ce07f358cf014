#include "PhoneServers.h"

#include "PhoneScreen.h"

#include <QTextStream>

#include <algorithm>

namespace farmsim {

PhoneServers::PhoneServers(FarmState &state, int fps, QObject *parent)
    : QObject(parent), m_state(state), m_intervalNs(1'000'000'000LL / std::max(1, fps)) {
    connect(&m_state, &FarmState::phoneAdded, this, &PhoneServers::add);
    connect(&m_state, &FarmState::phoneRemoved, this, &PhoneServers::remove);
    for (const QString &key : m_state.keys())
        add(key);
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount() - 1));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PhoneServers::tick);
    m_clock.start();
    m_nextTickNs = m_intervalNs;
    m_timer.start(int(m_intervalNs / 1'000'000));
}

PhoneServers::~PhoneServers() {
    // Frames still being drawn report back to this object.
    m_pool.clear();
    m_pool.waitForDone();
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
    s.mjpeg = new MjpegServer(this);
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

void PhoneServers::tick() {
    // Ticks keep to the clock, not to the timer: a late tick does not push
    // the next ones back, and a long stall is not made up in a burst.
    const qint64 now = m_clock.nsecsElapsed();
    m_nextTickNs = std::max(m_nextTickNs + m_intervalNs, now);
    m_timer.start(int((m_nextTickNs - now) / 1'000'000));

    ++m_frameNo;
    for (auto it = m_servers.begin(); it != m_servers.end(); ++it) {
        Servers &s = it.value();
        if (s.mjpeg->watchers() == 0)
            continue;
        std::optional<FarmState::Screen> screen = m_state.screen(it.key());
        if (!screen || !screen->phone.connected) {
            s.mjpeg->closeAll();
            continue;
        }
        // A frame drawn late still goes out (unless a newer one overtook
        // it), which keeps a short hold-up from costing a whole frame; a
        // phone two frames behind skips this tick rather than queue more.
        if (s.drawing >= 2)
            continue;
        ++s.drawing;
        m_pool.start([this, key = it.key(), screen = std::move(*screen), frameNo = m_frameNo] {
            const QByteArray jpeg =
                PhoneScreen::streamFrame(screen.phone, PhoneScreen::render(screen.phone, screen.epochSeconds, frameNo));
            QMetaObject::invokeMethod(
                this, [this, key, frameNo, jpeg] { frameReady(key, frameNo, jpeg); }, Qt::QueuedConnection);
        });
    }
}

void PhoneServers::frameReady(const QString &key, quint64 frameNo, const QByteArray &jpeg) {
    const auto it = m_servers.find(key);
    if (it == m_servers.end())
        return; // unplugged meanwhile
    // A phone unplugged and plugged again meanwhile has new servers that
    // were not counting this frame.
    it->drawing = std::max(0, it->drawing - 1);
    if (jpeg.isEmpty() || frameNo <= it->lastSent)
        return;
    it->lastSent = frameNo;
    it->mjpeg->send(jpeg);
}

} // namespace farmsim
