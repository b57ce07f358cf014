#pragma once

#include "core/Result.h"

#include <QString>

// The failures of the publishing client: an Error in the domain "PublishAPI"
// whose code is the HTTP status of a refusal (0 when the client decided
// itself or the answer was not HTTP) and whose message is the whole sentence
// the user reads. Transport failures keep the platform's own error, and an
// accepted answer that does not decode the decoder's.
namespace tovrel::PublishAPIError {

inline const QString domain = QStringLiteral("PublishAPI");

inline Error make(int status, QString message) {
    return Error(std::move(message), domain, status);
}

inline const QString changed = QStringLiteral("Sign-in or publishing settings changed during this action.");
inline const QString notConfigured = QStringLiteral("Supabase is not configured (see Settings).");
inline const QString noAPIBase = QStringLiteral("The publishing API URL is not set (see Settings).");
inline const QString noSession = QStringLiteral("The publishing session is unavailable. Sign in again.");
inline const QString unsafeAddress =
    QStringLiteral("The request was not sent: an id in its address is not valid. Nothing was changed.");
inline const QString unusableUploadURL = QStringLiteral("The server returned an upload URL the app could not use.");
// Something answered, but not in HTTP: no refusal came, and nothing says
// whether the request was carried out.
inline const QString notHttp = QStringLiteral(
    "The server's answer was not an HTTP answer, so this app cannot tell whether the request went through.");
inline const QString uploadNotHttp = QStringLiteral("The upload did not complete: storage answered, but not in HTTP.");
inline const QString nothingPlaced =
    QStringLiteral("The server finished the upload without saying where the file is stored, so it cannot be used. Drop "
                   "the file again.");

} // namespace tovrel::PublishAPIError
