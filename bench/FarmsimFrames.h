#pragma once

#include "screens/MJPEGFrameCutter.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>

// `count` frames of a farm simulator's stream on `port`, cut whole as they
// come: what the application's views are shown, for the benchmarks to time
// other decoders on the same pictures. Fewer when the stream stalls.
inline QList<QByteArray> recordFarmsimFrames(int port, int count) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    tovrel::MJPEGFrameCutter cutter;
    QList<QByteArray> frames;
    QElapsedTimer waited;
    waited.start();
    while (frames.size() < count && waited.elapsed() < 30000) {
        if (!socket.waitForReadyRead(1000))
            continue;
        cutter.append(socket.readAll());
        if (auto f = cutter.takeNewest())
            frames.append(*f);
    }
    return frames;
}
