#pragma once

#include "FarmState.h"
#include "MjpegServer.h"
#include "SimHttpServer.h"

#include <QHash>
#include <QObject>
#include <QTimer>

namespace farmsim {

// Each phone's own loopback ports: its WebDriverAgent and its MJPEG stream.
// Ports are picked by the system and reported back into the fleet.
class PhoneServers : public QObject {
    Q_OBJECT
public:
    explicit PhoneServers(FarmState &state, QObject *parent = nullptr);

private:
    void add(const QString &key);
    void remove(const QString &key);
    void pump();

    struct Servers {
        SimHttpServer *wda = nullptr;
        MjpegServer *mjpeg = nullptr;
    };
    FarmState &m_state;
    QHash<QString, Servers> m_servers;
    QTimer m_timer;
    quint64 m_frameNo = 0;
};

} // namespace farmsim
