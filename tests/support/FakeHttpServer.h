#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace tovrel::test {

// One request as the fake received it.
struct FakeHttpRequest {
    QByteArray method;                          // "GET", "POST", ...
    QString path;                               // decoded as sent, without the query: "/devices/a%2Fb" stays encoded
    QString query;                              // the raw text after '?', empty when none
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent, names as sent
    QByteArray body;

    bool hasHeader(const QByteArray &name) const;  // case-insensitive
    QByteArray header(const QByteArray &name) const; // first match, empty when none
};

// What the fake answers to one request.
struct FakeHttpReply {
    enum class Mode {
        Respond,  // send status, headers and body (after `delay`)
        Hold,     // keep the connection open without answering until releaseHeld()
        Drop,     // close the connection without any answer
        Truncate, // send status, headers (Content-Length of the whole body) and
                  // the first `sentBytes` of the body, then close
        Stall,    // the same, but keep the connection open without sending more
        Drip,     // send status and headers, then the body `dripBytes` at a
                  // time, one piece every `dripEvery`, then close
        Flood,    // send status and headers without a length, then the body
                  // again and again as fast as the client reads, until it
                  // closes the connection (or a gigabyte went)
        Verbatim, // send `body` alone, byte for byte, in place of an answer
                  // (whatever the status and headers say), then close
    };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length and Connection are added
    QByteArray body;
    std::chrono::milliseconds delay{0};
    Mode mode = Mode::Respond;
    qsizetype sentBytes = 0; // Truncate and Stall only
    qsizetype dripBytes = 1; // Drip only
    std::chrono::milliseconds dripEvery{100}; // Drip only
    // False: no Content-Length; the body ends when the connection closes.
    bool announceLength = true;

    // A JSON body (any value, null included) with "Content-Type: application/json".
    static FakeHttpReply json(int status, const QJsonValue &value);
    // A body given byte for byte, with an optional content type.
    static FakeHttpReply raw(int status, QByteArray body, QByteArray contentType = {});
    // Answers only when releaseHeld() is called; until then the client waits.
    static FakeHttpReply held(FakeHttpReply answer);
    static FakeHttpReply hold() { return held(FakeHttpReply{}); }
    static FakeHttpReply drop();
    // The answer cut short: a whole status line and headers that promise the
    // whole body, `sentBytes` of it, then the connection closes (truncated) or
    // hangs (stalled) until close().
    static FakeHttpReply truncated(FakeHttpReply answer, qsizetype sentBytes);
    static FakeHttpReply stalled(FakeHttpReply answer, qsizetype sentBytes);
    // The answer sent slowly: `bytes` of its body every `every`, so that no
    // pause is long while the whole takes as long as the body is large.
    static FakeHttpReply dripped(FakeHttpReply answer, qsizetype bytes, std::chrono::milliseconds every);
    // The answer without a Content-Length header.
    static FakeHttpReply unannounced(FakeHttpReply answer);
    // A body that never ends: `piece` again and again, with no length.
    static FakeHttpReply flood(int status, QByteArray piece);
    // `wire` in place of an answer, as a peer that does not speak HTTP, or
    // not as the fake would, sends it; the connection then closes.
    static FakeHttpReply verbatim(QByteArray wire);
};

// A scripted HTTP/1.1 server on 127.0.0.1 at a port chosen at run time, for
// tests that need a real peer for QNetworkAccessManager.
//
// Replies are chosen per path (the part before '?'), in this order:
//   1. the next reply queued for the path with enqueue() (each is used once);
//   2. the reply set for the path with setDefault() (used every time);
//   3. the handler given with setHandler(), when it returns a reply;
//   4. 404 with {"error": "no route"}.
// Every request is recorded in requests(), in arrival order, before it is
// answered. Each answer closes its connection ("Connection: close"), so a
// client never reuses a socket the script has dropped.
//
// Example:
//   FakeHttpServer server;
//   QVERIFY(server.listen());
//   server.enqueue("/devices", FakeHttpReply::json(401, QJsonObject{}));
//   server.setDefault("/devices", FakeHttpReply::json(200, QJsonObject{{"devices", QJsonArray{}}}));
//   ... client against server.baseUrl() ...
//   QCOMPARE(server.count("/devices"), 2);
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<std::optional<FakeHttpReply>(const FakeHttpRequest &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>/"
    QUrl baseUrl() const;
    // Stops listening and closes every connection, held ones included. A
    // later request to the port is refused.
    void close();

    void enqueue(const QString &path, FakeHttpReply reply);
    void setDefault(const QString &path, FakeHttpReply reply);
    void setHandler(Handler handler);

    const QList<FakeHttpRequest> &requests() const { return m_requests; }
    // Requests whose path is `path`.
    QList<FakeHttpRequest> requestsFor(const QString &path) const;
    int count(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    // Held connections waiting for releaseHeld().
    int heldCount() const;
    // Answers every held connection with the reply it was held with.
    void releaseHeld();

    // Body bytes written so far by dripped and flooding answers.
    qint64 streamedBytes() const { return m_streamed; }

Q_SIGNALS:
    void requestReceived(const tovrel::test::FakeHttpRequest &request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    FakeHttpReply choose(const FakeHttpRequest &request);
    void answer(QTcpSocket *socket, const FakeHttpReply &reply);
    void drip(QTcpSocket *socket, const FakeHttpReply &reply, qsizetype from);
    void flood(QTcpSocket *socket, const QByteArray &piece);

    QTcpServer *m_server;
    QHash<QString, QList<FakeHttpReply>> m_queued;
    QHash<QString, FakeHttpReply> m_defaults;
    Handler m_handler;
    QList<FakeHttpRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPair<QPointer<QTcpSocket>, FakeHttpReply>> m_held;
    qint64 m_streamed = 0;
};

} // namespace tovrel::test
