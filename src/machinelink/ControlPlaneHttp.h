#pragma once

#include "core/Result.h"
#include "platform/Transfer.h"

#include <QByteArray>
#include "platform/Transfers.h"
#include <QUrl>

#include <QCoroTask>

#include <chrono>

// One request of the machine link to the control plane or the backend: 60 s
// pause limit, redirects never followed, and an answer of at most
// answerBytes that ends within 60 s as a whole. Private to the machine link.
namespace tovrel::ControlPlaneHttp {

struct Answer {
    int status = 0; // 0: the answer was not HTTP
    QByteArray body;
};

Transfer::Request request(const QUrl &url);

// A credential, a tunnel's token, a list of an organisation's machines: a
// few kilobytes, a few hundred at most.
inline constexpr qint64 answerBytes = 4 * Transfer::mib;
// Registering a machine or provisioning its tunnel is work on the control
// plane's side: it has the minute any pause may last, but no more, however
// steadily the answer trickles.
inline constexpr std::chrono::milliseconds deadline = std::chrono::seconds(60);
inline constexpr Transfer::Bounds bounds{answerBytes, deadline};

// The failure of an answer refused for its size (or a compressed body
// refused unpacked): the peer answered, so it is no failure to reach it, and
// says so.
inline const QString tooLargeDomain = QStringLiteral("ReplyTooLarge");
inline bool isTooLarge(const Error &error) { return error.domain == tooLargeDomain; }

// The answer, or the networking layer's own description of why none came. A
// transfer that failed after the headers arrived, or ran past the deadline,
// is a transport failure; an answer past answerBytes is refused with the
// too-large sentence (tooLargeDomain). `bounds` other than the defaults are
// for tests.
QCoro::Task<Result<Answer>> send(Transfers &http, Transfer::Request request, QByteArray method,
                                 QByteArray body, Transfer::Bounds bounds = ControlPlaneHttp::bounds);

} // namespace tovrel::ControlPlaneHttp
