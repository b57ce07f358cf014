#pragma once

#include "FarmState.h"
#include "MjpegServer.h"
#include "SimHttpServer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

namespace farmsim {

// Each phone's own loopback ports: its WebDriverAgent and its MJPEG stream.
// Ports are picked by the system and reported back into the fleet.
//
// Streams run at `fps` frames a second. On each tick a watched phone's frame
// is drawn and encoded once, on a worker pool, and written to all of its
// watchers when done; the server's own thread only copies the phone's state
// and writes bytes, so 64 phones keep their pace.
class PhoneServers : public QObject {
    Q_OBJECT
public:
    PhoneServers(FarmState &state, int fps, QObject *parent = nullptr);
    ~PhoneServers() override;

private:
    void add(const QString &key);
    void remove(const QString &key);
    void tick();
    void frameReady(const QString &key, quint64 frameNo, const QByteArray &jpeg);

    struct Servers {
        SimHttpServer *wda = nullptr;
        MjpegServer *mjpeg = nullptr;
        int drawing = 0;      // frames of this phone on the pool
        quint64 lastSent = 0; // the newest frame written
    };
    FarmState &m_state;
    QHash<QString, Servers> m_servers;
    QThreadPool m_pool;
    QTimer m_timer;
    QElapsedTimer m_clock;
    const qint64 m_intervalNs;
    qint64 m_nextTickNs = 0;
    quint64 m_frameNo = 0;
};

} // namespace farmsim
