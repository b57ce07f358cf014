#pragma once

#include <QNetworkReply>

#include <memory>

namespace tovrel {

// A coroutine resumes inside the reply's finished() signal, so the reply must
// not be deleted directly there.
struct LaterDeleter {
    void operator()(QNetworkReply *reply) const {
        if (reply)
            reply->deleteLater();
    }
};

using ReplyPtr = std::unique_ptr<QNetworkReply, LaterDeleter>;

} // namespace tovrel
