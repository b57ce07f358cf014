#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tovrel {

// One running instance per user. The desktop starts a second instance to
// hand over a "tovrel:" URL (the browser sign-in's callback); that instance
// forwards the URL to the running one over a local socket and quits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name`: the socket's path or name; defaultName() for the application.
    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // A socket in the user's runtime folder (mode 0700), or a per-user name
    // in the temp folder when there is no runtime folder.
    static QString defaultName();

    // True when a running instance took the URL (it acknowledged it).
    // Blocks for at most `timeoutMs`; meant for main() before the event loop.
    bool tryForward(const QString &url, int timeoutMs = 3000) const;
    static bool forward(const QString &name, const QString &url, int timeoutMs = 3000);

    // Becomes the running instance. A socket left behind by a crashed
    // instance is replaced; false when another instance is listening.
    bool listen();
    bool isListening() const;

    // Longest URL accepted, in bytes.
    static constexpr int maxUrlBytes = 8192;

Q_SIGNALS:
    // Only URLs of the "tovrel" scheme are passed on.
    void urlReceived(const QString &url);

private:
    void acceptConnections();

    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace tovrel
