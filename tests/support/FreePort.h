#pragma once

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

namespace tovrel::test {

// A free port on 127.0.0.1 below the kernel's range of ephemeral ports, for
// a program the test starts and names the port to. The port is named before
// that program binds it, and a port-0 listener or an outgoing connection of
// anything else (the simulator's phones, a test running beside this one) is
// handed ports from that range only, so none takes it in between. A port
// asked of the kernel and let go again comes from that range, and would be.
inline quint16 freePort() {
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    int low = 32768;
    if (range.open(QIODevice::ReadOnly))
        low = qMax(2048, range.readAll().simplified().split(' ').value(0).toInt());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = quint16(1024 + QRandomGenerator::global()->bounded(low - 1024));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

} // namespace tovrel::test
