#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace farmsim {

// One phone's screen as an endless multipart/x-mixed-replace reply. Frames
// are made only while someone watches; every watcher gets the same frame.
class MjpegServer : public QTcpServer {
    Q_OBJECT
public:
    // Gives the next frame as JPEG bytes, or nothing while the phone cannot stream.
    using FrameSource = std::function<QByteArray()>;

    explicit MjpegServer(FrameSource source, QObject *parent = nullptr);
    ~MjpegServer() override;

    // Sends one frame to every watcher whose request has arrived.
    void pump();
    int watchers() const;
    void closeAll();

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        QByteArray request;
        bool streaming = false;
    };
    void accept();
    void readRequest(QTcpSocket *socket);

    FrameSource m_source;
    QList<Client> m_clients;
};

} // namespace farmsim
