#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <chrono>

// How a QNetworkReply is read and how a finished one came out, the same way
// for every HTTP client of the app.
//
// Qt sets a reply's status as soon as the headers arrive, so a reply cut
// short or stalled after them still has one: only the reply's error tells
// that the transfer failed. Qt reports a transfer timeout as the same
// OperationCanceledError as an abort: replies this app gives up on itself go
// through abort() here, so that any other cancellation is the time-out. And
// Qt 6.4 now and then finishes a reply cut short after its headers without
// an error at all: a body shorter than its announced length is read as cut
// short here.
namespace tovrel::Transfer {

// The sentence for a request that ran out of time.
inline const QString timedOutText = QStringLiteral("The request timed out.");
// The sentence for a request this app gave up itself (a cancel, a shutdown).
inline const QString cancelledText = QStringLiteral("The request was cancelled.");
// The sentence for a body that ended before the length it announced.
inline const QString cutShortText = QStringLiteral("The reply broke off before its end.");
// The sentence for a compressed body Qt would not unpack: one that unpacks
// to far more than it sent (past 10 MB at over 40 to 1), or does not unpack.
inline const QString refusedBodyText =
    QStringLiteral("The reply came compressed in a way this app does not unpack, so none of it was used.");

// What Qt's network thread may hold of a reply before the app has taken it.
// Without it Qt reads a fast body into memory as fast as it comes, before
// the app sees a byte of it and whatever bound the app keeps; with it the
// thread stops reading the socket until the app has drained the buffer.
inline constexpr qint64 readBufferBytes = 256 * 1024;

// Every reader names what its replies may cost as a Bounds of named
// constants: bytes in these units, times in std::chrono.
inline constexpr qint64 kib = 1024;
inline constexpr qint64 mib = 1024 * kib;

// What a reply from outside may cost: the bytes of its body, and the time
// from the request to its last byte. The transfer timeout of a request only
// counts a pause (every byte restarts it), so a peer sending one byte a
// second would hold it for ever without the deadline.
struct Bounds {
    qint64 maxBytes = 0;
    std::chrono::milliseconds deadline{0};
    // The deadline counts from the end of the request's own body (or from
    // the first of the answer, should it come sooner) instead of from the
    // request: an upload of a large file over a slow line takes what it
    // takes, paced by the transfer timeout, and only the answer is held to
    // the deadline.
    bool afterUpload = false;
};

// Holds a reply to `bounds` from the moment it was made: Qt's network thread
// holds at most readBufferBytes of it, its body is read as it arrives into a
// buffer that grows with what came (never by the bound), and the reply is
// given up as soon as the length it announces or the bytes that came pass
// maxBytes, or when the deadline passes, however steadily bytes come. Call
// it right after the request is sent, before the event loop runs again.
void bound(QNetworkReply *reply, Bounds bounds);

// Why a finished reply is not an answer.
enum class Refusal {
    none,        // an answer: a status and the whole body (an HTTP error status included)
    tooLarge,    // its body passed its bound, announced or received
    refusedBody, // its compressed body was refused unpacked
    timedOut,    // its deadline or its transfer timeout ran out
    cancelled,   // this app gave it up (abort())
    transport,   // no connection, reset, cut short, a redirect refused, no HTTP status: the platform's words
};

// A finished reply as this app reads it: the answer, or why there is none.
struct Read {
    int status = 0;   // the HTTP status; 0 when no status line came
    QByteArray body;  // the whole body; empty unless ok()
    Refusal refusal = Refusal::none;
    QString reason;   // the sentence of the refusal; empty for an answer
    QNetworkReply::NetworkError error = QNetworkReply::NoError; // Qt's own code

    bool ok() const { return refusal == Refusal::none; }
    // The peer answered, with a body this app does not use: no failure to
    // reach it.
    bool unreadable() const { return refusal == Refusal::tooLarge || refusal == Refusal::refusedBody; }
};

// The one way a finished reply is read: its status and whole body, or the
// refusal with its sentence. An HTTP error status is an answer, not a
// failed transfer: its body is read like any other. Call it once.
Read read(QNetworkReply &reply);

// The sentence for a reply given up for its size.
QString tooLargeText(qint64 maxBytes);

// Gives up a reply on this app's behalf (a cancel, a shutdown); it then
// reads as cancelled, never as timed out.
void abort(QNetworkReply *reply);

} // namespace tovrel::Transfer
