#pragma once

#include "core/Gate.h"

#include <QNetworkReply>

#include <QCoroTask>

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

// Waits until the reply finishes: true then. A reply deleted with its manager
// (the client closing, the application quitting) never finishes; the wait
// ends all the same, with false, and `reply` is left empty.
inline QCoro::Task<bool> finishedOrGone(ReplyPtr &reply) {
    if (reply->isFinished())
        co_return true;
    QCoro::Task<bool> waiting = emittedOrGone(reply.get(), &QNetworkReply::finished);
    const bool finished = co_await waiting;
    if (!finished)
        (void)reply.release();
    co_return finished;
}

} // namespace tovrel
