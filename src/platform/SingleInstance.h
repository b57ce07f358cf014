#pragma once

#include "core/Result.h"

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace tovrel {

// One running instance per user. A second start of the app hands what it was
// started for to the running one over a local socket and quits: a "tovrel:"
// URL (the browser sign-in's callback, started by the desktop's URL handler),
// or, for a plain start, the request to show the main window.
//
// The socket lives only in a folder that belongs to the user and that nobody
// else may enter, and a second start talks to it only after checking that the
// process listening is the user's own: the callback URL carries a sign-in code.
//
// On the socket, each connection carries one line of at most maxUrlBytes of
// UTF-8: a URL, or an empty line for "show the main window". The running
// instance answers ACK when it took the line and NAK when it refused it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `path`: the socket's path; its folder must be private (isPrivateFolder).
    explicit SingleInstance(QString path, QObject *parent = nullptr);
    ~SingleInstance() override;

    // "tovrel-instance" in the user's runtime folder when that folder is
    // private; otherwise in a private folder "tovrel" made for it under the
    // runtime or the cache location. An Error when neither can be had.
    static Result<QString> defaultPath();
    // The same choice for given runtime and cache locations (either may be
    // empty); makes the "tovrel" folder when it is needed.
    static Result<QString> pathIn(const QString &runtime, const QString &cache);

    // A real folder (not a link) owned by this user, with no access for the
    // group or others.
    static bool isPrivateFolder(const QString &folder);

    enum class Handover {
        taken,   // the running instance acknowledged the line
        refused, // it refused the line, or did not answer in time
        nobody,  // no instance listens
        unsafe,  // the folder is not private or the listener is another user's: nothing was sent
    };
    // Sends one line (a URL, or empty to ask for the main window). Blocks for
    // at most about `timeoutMs`; meant for main() before the event loop, or a
    // worker thread.
    static Handover handOver(const QString &path, const QString &text, int timeoutMs = 3000);

    enum class Start {
        run,        // this is the running instance now (listening, unless listening failed)
        handedOver, // a running instance took `url` (or the request to show itself): quit
        refused,    // a running instance holds the socket but did not take it: quit
    };
    // What a start of the application does: becomes the running instance, or
    // hands `url` (empty: the request to show the main window) to the one
    // already running. Blocks for at most about `timeoutMs`.
    Start start(const QString &url, int timeoutMs = 3000);
    bool isListening() const;

    // Longest line accepted, in bytes, without its line break.
    static constexpr int maxUrlBytes = 8192;

Q_SIGNALS:
    // Only URLs of the "tovrel" scheme are passed on.
    void urlReceived(const QString &url);
    // A plain second start asked for the main window.
    void showRequested();

private:
    bool listen();
    void acceptConnections();
    void readLine(QLocalSocket *socket);

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace tovrel
