#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

class QNetworkReply;

// How a QNetworkReply is read and how a finished one came out, the same way
// for every HTTP client of the app.
//
// Qt sets a reply's status as soon as the headers arrive, so a reply cut
// short or stalled after them still has one: only the reply's error tells
// that the transfer failed. And Qt reports a transfer timeout as the same
// OperationCanceledError as an abort: replies this app gives up on itself go
// through abort() here, so that any other cancellation is the time-out.
namespace tovrel::Transfer {

// The sentence for a request that ran out of time.
inline const QString timedOutText = QStringLiteral("The request timed out.");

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

// Holds a reply to `bounds` from the moment it was made: its body is read as
// it arrives (Qt would otherwise keep all of it), and the reply is given up
// as soon as the length it announces or the bytes that came pass maxBytes, or
// when the deadline passes, however steadily bytes come. Call it right after
// the request is sent, before the event loop runs again. A reply given up for
// its size is failed() and tooLarge(); one given up at its deadline is
// failed() and timedOut().
void bound(QNetworkReply *reply, Bounds bounds);

// The body of a finished reply: what bound() read, then what is left. Empty
// for a reply given up for its size.
QByteArray body(QNetworkReply &reply);

// True when the reply was given up because its body passed its bound.
bool tooLarge(const QNetworkReply &reply);

// The sentence for a reply given up for its size.
QString tooLargeText(qint64 maxBytes);

// Gives up a reply on this app's behalf (a cancel, a shutdown); it then
// reads as cancelled, never as timed out.
void abort(QNetworkReply *reply);

// True when the transfer itself failed (no connection, reset, cut short,
// timed out, given up), whatever status line arrived first. An HTTP error
// status is an answer, not a failed transfer; Qt may report one whose body
// was cut short either way, and either is safe, as the status alone already
// says the request failed.
bool failed(const QNetworkReply &reply);

// True when the reply ended because its transfer timeout or its deadline
// ran out.
bool timedOut(const QNetworkReply &reply);

// What a failed transfer says to the user: the time-out sentence, the
// too-large sentence, or the platform's own text.
QString describe(const QNetworkReply &reply);

} // namespace tovrel::Transfer
