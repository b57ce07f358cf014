#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace farmsim {

// One phone's screen as an endless multipart/x-mixed-replace reply. The
// frames are made elsewhere, once for every watcher; writing them never
// waits on a watcher.
class MjpegServer : public QTcpServer {
    Q_OBJECT
public:
    explicit MjpegServer(QObject *parent = nullptr);
    ~MjpegServer() override;

    // Sends one JPEG frame to every watcher whose request has arrived; a
    // watcher that cannot keep up skips it.
    void send(const QByteArray &jpeg);
    // Watchers still connected whose request has arrived.
    int watchers();
    void closeAll();

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        QByteArray request;
        bool streaming = false;
    };
    void accept();
    void readRequest(QTcpSocket *socket);

    QList<Client> m_clients;
};

} // namespace farmsim
