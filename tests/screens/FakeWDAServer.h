/*
 * Reads HTTP off loopback sockets and turns it into recorded requests and scripted replies. Bytes
 * gather in one buffer per socket until a request is complete; it is then logged and passed to
 * `handler`, whose reply is written at once or whose socket is parked in `m_held`. It is all
 * driven by Qt signals, so a test has to run the event loop before it can see a request.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>

// A WebDriverAgent stand-in on loopback: records every request (method,
// path, JSON body) and answers from `handler`, which by default plays a
// healthy WebDriverAgent with session "S1" on a 390 x 844 window. A handler
// that returns nothing holds the reply until answerHeld().
class FakeWDAServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QString path;
        QJsonObject body;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        qsizetype sentBytes = -1; // from 0: only that much of the body, then the connection closes
    };

    std::function<std::optional<Reply>(const Request &)> handler;
    QList<Request> requests;

    static Reply json(int status, const QJsonObject &o) {
        return {status, QJsonDocument(o).toJson(QJsonDocument::Compact)};
    }

    // Matches on path endings, so "/session/S1/window/size" gets the window size whatever session
    // it names. A path that matches no case still gets a 200, with a null value.
    static std::optional<Reply> healthy(const Request &r) {
        if (r.path == QLatin1String("/session"))
            return json(200, {{"value", QJsonObject{{"sessionId", "S1"}}}, {"sessionId", "S1"}});
        if (r.path.endsWith(QLatin1String("/window/size")))
            return json(200, {{"value", QJsonObject{{"width", 390}, {"height", 844}}}});
        if (r.path.endsWith(QLatin1String("/appium/settings")))
            return json(200, {{"value", QJsonObject{{"animationCoolOffTimeout", 0.3}}}});
        return json(200, {{"value", QJsonValue::Null}});
    }

    FakeWDAServer() : handler(&FakeWDAServer::healthy) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { readFrom(s); });
            }
        });
    }

    int port() const { return m_server.serverPort(); }

    QStringList paths() const {
        QStringList out;
        for (const Request &r : requests)
            out << QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
        return out;
    }
    int count(const QString &suffix) const {
        int n = 0;
        for (const Request &r : requests)
            n += r.path.endsWith(suffix);
        return n;
    }
    int heldCount() const { return int(m_held.size()); }

    void answerHeld(const Reply &reply) {
        // The list is emptied before the first write, so a later call answers only requests held
        // since. A socket with two held requests is in it twice and gets two replies; one already
        // deleted is skipped.
        const auto held = std::exchange(m_held, {});
        for (const QPointer<QTcpSocket> &s : held)
            if (s)
                write(s, reply);
    }

private:
    void readFrom(QTcpSocket *s) {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        // One read may bring part of a request or several, so this loops until what is left is
        // incomplete.
        for (;;) {
            const qsizetype end = buf.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buf.left(end).split('\n');
            // Stays 0 without a Content-Length header, so such a request ends at its blank line.
            qsizetype length = 0;
            for (const QByteArray &line : lines)
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // With the blank line found at 60 and a length of 20, 84 bytes are needed; at 70 the
            // buffer is kept and parsed again on the next read.
            if (buf.size() < end + 4 + length)
                return;
            const QList<QByteArray> first = lines.at(0).trimmed().split(' ');
            Request r{first.value(0), QString::fromLatin1(first.value(1)),
                      QJsonDocument::fromJson(buf.mid(end + 4, length)).object()};
            buf.remove(0, end + 4 + length);
            requests.append(r);
            if (std::optional<Reply> reply = handler(r))
                write(s, *reply);
            else
                m_held.append(s);
        }
    }
    static void write(QTcpSocket *s, const Reply &reply) {
        const bool cut = reply.sentBytes >= 0;
        // Content-Length gives the full size even for a cut reply: a 100-byte body with
        // `sentBytes` 40 announces 100 and sends 40, so the client sees it end early.
        s->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: application/json\r\n"
                 "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" +
                 (cut ? reply.body.left(reply.sentBytes) : reply.body));
        // Pending bytes are still sent before the socket closes; an uncut reply leaves the
        // connection open.
        if (cut)
            s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held;
};
