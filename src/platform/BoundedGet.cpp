#include "platform/BoundedGet.h"

#include "platform/Transfer.h"

namespace tovrel {

QCoro::Task<Result<QByteArray>> boundedGet(Transfers &transfers, QUrl url, qint64 maxBytes, int timeoutMs) {
    Transfer::Request request(std::move(url));
    request.pause = std::chrono::milliseconds(timeoutMs);
    // A tile or an answer that keeps trickling in is given up all the same.
    request.bounds = Transfer::Bounds{maxBytes, std::chrono::milliseconds(2 * qint64(timeoutMs))};
    QCoro::Task<Transfer::Read> sending = transfers.send(std::move(request));
    Transfer::Read read = co_await sending;
    if (read.refusal == Transfer::Refusal::tooLarge)
        co_return Error(QStringLiteral("The map service sent more than it may."), QStringLiteral("Map"));
    // Something answered there, in a way this app does not read.
    if (read.unreadable())
        co_return Error(QStringLiteral("The map service answered in a form this app does not read."),
                        QStringLiteral("Map"));
    // Something answered there, which is no failure to reach it.
    if (read.notHttp())
        co_return Error(QStringLiteral("The map service answered, but not in HTTP."), QStringLiteral("Map"), read.code);
    if (read.status != 200) {
        if (read.status == 0 || read.refusal == Transfer::Refusal::timedOut)
            co_return Error(QStringLiteral("The map service could not be reached."), QStringLiteral("Map"),
                            read.code);
        co_return Error(QStringLiteral("The map service answered HTTP ") + QString::number(read.status) +
                            QStringLiteral("."),
                        QStringLiteral("Map"), read.status);
    }
    // A reply cut short after its headers still has a status: it is not an answer.
    if (!read.ok())
        co_return Error(QStringLiteral("The map service's answer broke off."), QStringLiteral("Map"), read.code);
    co_return std::move(read.body);
}

} // namespace tovrel
