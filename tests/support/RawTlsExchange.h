#pragma once

#include "support/Patience.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

#include <memory>

namespace tovrel::test {

// A simulator's answer read as raw bytes, for tests of how it reads
// requests that no client of the app would send.

// Whether an answer's body has come whole, by its Content-Length.
inline bool wholeAnswer(const QByteArray &reply) {
    const qsizetype end = reply.indexOf("\r\n\r\n");
    static const QRegularExpression length(QStringLiteral("\r\nContent-Length: ([0-9]+)\r\n"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = length.match(QString::fromLatin1(reply.left(end + 2)));
    return end >= 0 && m.hasMatch() && reply.size() >= end + 4 + m.captured(1).toLongLong();
}

// A connection over TLS to `port` of 127.0.0.1, trusting the authority in
// the PEM file `ca` and checking the certificate for `name` (the address
// itself when empty); none when the handshake did not end.
inline std::unique_ptr<QSslSocket> connectOverTls(quint16 port, const QString &ca, const QString &name = {}) {
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration config = socket->sslConfiguration();
    config.addCaCertificates(ca);
    socket->setSslConfiguration(config);
    if (!name.isEmpty())
        socket->setPeerVerifyName(name);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket->waitForEncrypted(kPatienceMs))
        return {};
    return socket;
}

// One request as bytes over a connection of its own: the answer as far as
// it came, read until it is whole by its Content-Length or the server
// closes. The caller judges what came.
inline QByteArray exchangeOverTls(quint16 port, const QString &ca, const QByteArray &request,
                                  const QString &name = {}) {
    // Before the socket: it says it closed as it goes.
    QByteArray reply;
    bool closed = false;
    const std::unique_ptr<QSslSocket> socket = connectOverTls(port, ca, name);
    if (!socket)
        return "no TLS";
    QObject::connect(socket.get(), &QSslSocket::readyRead, socket.get(), [&] { reply += socket->readAll(); });
    QObject::connect(socket.get(), &QSslSocket::disconnected, socket.get(), [&] { closed = true; });
    socket->write(request);
    (void)QTest::qWaitFor([&] { return closed || wholeAnswer(reply); }, kPatienceMs);
    return reply;
}

} // namespace tovrel::test
