#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// How every HTTP request of the app is made and how its answer is read, the
// same way for every client: a request names what it may cost, the
// transfer runs off the caller's thread, and what comes back is an answer
// (a status and the whole body, an HTTP error status included) or the
// reason there is none, with its sentence.
namespace tovrel::Transfer {

// The sentence for a request that ran out of time.
inline const QString timedOutText = QStringLiteral("The request timed out.");
// The sentence for a request this app gave up itself (a cancel, a shutdown).
inline const QString cancelledText = QStringLiteral("The request was cancelled.");
// The sentence for a body that ended before its end: short of the length it
// announced, or its last chunk never came.
inline const QString cutShortText = QStringLiteral("The reply broke off before its end.");
// The sentence for a compressed body: this app asks for none and unpacks
// none, so a body sent packed anyway is not read.
inline const QString refusedBodyText =
    QStringLiteral("The reply came compressed in a way this app does not unpack, so none of it was used.");
// The sentence for a body framed in a way this app does not read, with
// nothing compressed: a transfer coding of no known name, chunks with a
// parameter or inside chunks.
inline const QString unreadCodingText =
    QStringLiteral("The reply came in a transfer coding or framing this app does not read, so none of it was used.");
// The sentence for a reply whose headers never end, or go on past what any
// answer of the app's peers sends.
inline const QString headersTooLargeText =
    QStringLiteral("The reply's headers were larger than this app reads, so none of it was used.");
// The sentence for something that answered, but not in HTTP.
inline const QString notHttpText = QStringLiteral("The reply was not an HTTP answer.");

// Every reader names what its replies may cost as a Bounds of named
// constants: bytes in these units, times in std::chrono.
inline constexpr qint64 kib = 1024;
inline constexpr qint64 mib = 1024 * kib;

// The most a reply's status line and headers may take, all of them
// together: far above what any peer of the app sends (a few kilobytes), and
// below the 300 KB at which libcurl gives up with words of its own.
inline constexpr qint64 headerBytes = 256 * kib;

// What a reply from outside may cost: the bytes of its body, and the time
// from the request to its last byte. A pause limit alone (every byte
// restarts it) would let a peer sending one byte a second hold a request for
// ever, hence the deadline.
struct Bounds {
    qint64 maxBytes = 0;
    std::chrono::milliseconds deadline{0}; // none when zero
    // The deadline counts from the end of the request's own body (or from
    // the first of the answer, should it come sooner) instead of from the
    // request: an upload of a large file over a slow line takes what it
    // takes, paced by the pause limit, and only the answer is held to the
    // deadline.
    bool afterUpload = false;
};

// Which redirects a request follows.
enum class Redirects {
    none,       // a redirect is the answer itself
    noLessSafe, // followed, but never from https to plain http
};

// One request, whole: everything the transfer needs is in it, taken when it
// is made.
struct Request {
    QUrl url;
    QByteArray method = QByteArrayLiteral("GET");
    // Sent as given, in this order.
    QList<QPair<QByteArray, QByteArray>> headers;
    // Sent whenever the method is not GET or HEAD, empty or not.
    QByteArray body;
    Bounds bounds;
    // A pause this long with no byte either way (connecting included) ends
    // the transfer as timed out; none when zero. Counted in whole seconds.
    std::chrono::milliseconds pause{0};
    Redirects redirects = Redirects::none;
    // The connection goes to this port of 127.0.0.1 while the request still
    // names its own host (its Host header, and the name its certificate is
    // checked against); none: to the host itself.
    std::optional<quint16> loopbackPort;

    Request() = default;
    explicit Request(QUrl url, QByteArray method = QByteArrayLiteral("GET"), QByteArray body = {})
        : url(std::move(url)), method(std::move(method)), body(std::move(body)) {}
    // Adds a header, or replaces the one of that name (case-insensitive).
    Request &setHeader(const QByteArray &name, const QByteArray &value);
    // The value of the header of that name; empty when there is none.
    QByteArray header(const QByteArray &name) const;
};

// Why a finished transfer is not an answer.
enum class Refusal {
    none,        // an answer: a status and the whole body (an HTTP error status included)
    tooLarge,    // its body or its headers passed their bound, announced or received
    refusedBody, // its body came compressed, or framed in a way this app does not read
    timedOut,    // its deadline or its pause limit ran out
    cancelled,   // this app gave it up
    transport,   // no connection, reset, cut short, refused by TLS, a redirect refused, not HTTP
};

// A finished transfer as this app reads it: the answer, or why there is none.
struct Read {
    int status = 0;   // the HTTP status; 0 when no status line came
    QByteArray body;  // the whole body; empty unless ok()
    Refusal refusal = Refusal::none;
    QString reason;   // the sentence of the refusal; empty for an answer
    // libcurl's code and words, for the log only: they may name hosts and
    // ports, and are no sentences for the operator.
    int code = 0;
    QString detail;

    bool ok() const { return refusal == Refusal::none; }
    // The peer answered, with something this app does not read: no failure
    // to reach it.
    bool unreadable() const { return refusal == Refusal::tooLarge || refusal == Refusal::refusedBody; }
    // Something answered, but not in HTTP.
    bool notHttp() const { return refusal == Refusal::transport && reason == notHttpText; }
};

// The sentence for a reply given up for its size.
QString tooLargeText(qint64 maxBytes);

// The read of a transfer that ended without an answer: `refusal` with its
// sentence (`tooLarge` takes `maxBytes` for it).
Read refused(Refusal refusal, qint64 maxBytes = 0);

// A request in flight, as its caller holds it. It ends once, on the thread
// that made it, from that thread's event loop: with an answer, with a
// refusal, or cancelled by cancel() or by being let go, which removes the
// transfer at once.
class Call : public QObject {
    Q_OBJECT
public:
    // What a call and its transfer share: the transfer hands its end over
    // through it, whatever thread it runs on, and a call let go is no
    // longer reached.
    struct Link {
        QMutex mutex;
        Call *call = nullptr;
        std::function<void()> cancelTransfer; // from the call's thread
    };

    // Calls are held by shared pointers that delete them from the event
    // loop: the last hold may well go inside finished().
    static std::shared_ptr<Call> make();
    ~Call() override;

    bool isFinished() const { return m_finished; }
    // The outcome, once finished.
    const Read &read() const { return m_read; }

    // Gives the request up: the transfer is removed at once, and the call
    // reads as cancelled, finished() coming from the event loop.
    void cancel();

    // The link a transfer ends this call through.
    std::shared_ptr<Link> link() const { return m_link; }
    // Ends the call with `read`, unless it ended before; emits finished().
    // From the call's thread: the transfer side goes through deliver().
    void finish(Read read);
    // Ends the call `link` reaches with `read` from its own thread's event
    // loop; nothing when the call was let go or cancelled. Any thread.
    static void deliver(const std::shared_ptr<Link> &link, Read read);

Q_SIGNALS:
    void finished();

private:
    Call();
    void detach();

    std::shared_ptr<Link> m_link = std::make_shared<Link>();
    bool m_finished = false;
    Read m_read;
};

// Waits for `call` to end and yields its read.
QCoro::Task<Read> result(std::shared_ptr<Call> call);

} // namespace tovrel::Transfer
