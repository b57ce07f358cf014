#pragma once

#include <QString>

class QNetworkReply;

// How a finished QNetworkReply came out, the same way for every HTTP client
// of the app.
//
// Qt sets a reply's status as soon as the headers arrive, so a reply cut
// short or stalled after them still has one: only the reply's error tells
// that the transfer failed. And Qt reports a transfer timeout as the same
// OperationCanceledError as an abort: replies this app gives up on itself go
// through abort() here, so that any other cancellation is the time-out.
namespace tovrel::Transfer {

// The sentence for a request that ran out of time.
inline const QString timedOutText = QStringLiteral("The request timed out.");

// Gives up a reply on this app's behalf (a cancel, a shutdown); it then
// reads as cancelled, never as timed out.
void abort(QNetworkReply *reply);

// True when the transfer itself failed (no connection, reset, cut short,
// timed out, given up), whatever status line arrived first. An HTTP error
// status is an answer, not a failed transfer; Qt may report one whose body
// was cut short either way, and either is safe, as the status alone already
// says the request failed.
bool failed(const QNetworkReply &reply);

// True when the reply ended because its transfer timeout ran out.
bool timedOut(const QNetworkReply &reply);

// What a failed transfer says to the user: the time-out sentence, or the
// platform's own text.
QString describe(const QNetworkReply &reply);

} // namespace tovrel::Transfer
