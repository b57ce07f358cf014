#pragma once

#include <QBuffer>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// An endless multipart MJPEG reply on loopback, fed by hand: every
// connection gets the reply head, then each frame pushed. Counts the
// connections it saw and those still open.
class FakeMJPEGSource : public QObject {
public:
    FakeMJPEGSource() {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                ++accepted;
                m_clients.append(s);
                s->write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n");
            }
        });
    }
    int port() const { return m_server.serverPort(); }
    int open() const {
        int n = 0;
        for (const auto &c : m_clients)
            n += c && c->state() == QAbstractSocket::ConnectedState;
        return n;
    }
    void push(const QByteArray &jpeg) {
        const QByteArray part = "--frame\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg + "\r\n";
        m_pushed += part.size();
        for (const auto &c : m_clients)
            if (c)
                c->write(part);
    }
    // The body bytes pushed so far, as each client gets them: every part
    // with its boundary and headers (the reply head not counted).
    qint64 pushedBytes() const { return m_pushed; }
    void dropAll() {
        for (const auto &c : m_clients)
            if (c)
                c->disconnectFromHost();
    }
    // Every byte pushed has left for the clients.
    bool flushed() const {
        for (const auto &c : m_clients)
            if (c && c->bytesToWrite() > 0)
                return false;
        return true;
    }
    static QByteArray jpeg(QSize size, QColor colour) { return picture(size, colour, "JPEG"); }
    static QByteArray png(QSize size, QColor colour) { return picture(size, colour, "PNG"); }

    // `jpeg` with a header that claims `width` × `height` pixels: a whole
    // frame that no decoder takes when the size is past any screen's.
    static QByteArray claiming(QByteArray jpeg, int width, int height) {
        const qsizetype at = jpeg.indexOf(QByteArrayLiteral("\xFF\xC0"));
        if (at < 0 || at + 9 > jpeg.size())
            qFatal("no baseline frame header");
        jpeg[at + 5] = char(height >> 8);
        jpeg[at + 6] = char(height & 0xFF);
        jpeg[at + 7] = char(width >> 8);
        jpeg[at + 8] = char(width & 0xFF);
        return jpeg;
    }

    int accepted = 0;

private:
    static QByteArray picture(QSize size, QColor colour, const char *format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_clients;
    qint64 m_pushed = 0;
};
