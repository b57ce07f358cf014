#include "platform/Transfer.h"

#include "core/Gate.h"
#include "platform/Transfers.h"

#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace tovrel::Transfer {

Request &Request::setHeader(const QByteArray &name, const QByteArray &value) {
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return *this;
        }
    }
    headers.append({name, value});
    return *this;
}

QByteArray Request::header(const QByteArray &name) const {
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

QString tooLargeText(qint64 maxBytes) {
    const QString size = maxBytes >= mib ? QString::number(maxBytes / mib) + QStringLiteral(" MB")
                                         : QString::number(std::max<qint64>(maxBytes / kib, 1)) + QStringLiteral(" KB");
    return QStringLiteral("The reply was larger than this app reads (over ") + size +
           QStringLiteral("), so none of it was used.");
}

Read refused(Refusal refusal, qint64 maxBytes) {
    Read read;
    read.refusal = refusal;
    switch (refusal) {
    case Refusal::none:
        break;
    case Refusal::tooLarge:
        read.reason = tooLargeText(maxBytes);
        break;
    case Refusal::refusedBody:
        read.reason = refusedBodyText;
        break;
    case Refusal::timedOut:
        read.reason = timedOutText;
        break;
    case Refusal::cancelled:
        read.reason = cancelledText;
        break;
    case Refusal::transport:
        read.reason = notHttpText;
        break;
    }
    return read;
}

Call::Call() {
    m_link->call = this;
}

std::shared_ptr<Call> Call::make() {
    return std::shared_ptr<Call>(new Call, [](Call *call) {
        // Let go unfinished: nobody waits for the transfer any more, so it
        // is removed now, not once the event loop deletes the call.
        if (!call->m_finished)
            call->detach();
        call->deleteLater();
    });
}

Call::~Call() {
    // Let go unfinished: nobody waits for the transfer any more.
    if (!m_finished)
        detach();
}

void Call::detach() {
    std::function<void()> cancelTransfer;
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->call = nullptr;
        cancelTransfer = std::exchange(m_link->cancelTransfer, {});
    }
    if (cancelTransfer)
        cancelTransfer();
}

void Call::cancel() {
    if (m_finished)
        return;
    m_finished = true;
    m_read = refused(Refusal::cancelled);
    detach();
    // Later, never inside the caller's own cancel: the waiting code may be
    // the very code that cancels, or hold what the caller is tearing down.
    QMetaObject::invokeMethod(this, &Call::finished, Qt::QueuedConnection);
}

void Call::finish(Read read) {
    if (m_finished)
        return;
    m_finished = true;
    m_read = std::move(read);
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->call = nullptr;
        m_link->cancelTransfer = {};
    }
    Q_EMIT finished(); // may end the last hold on this call
}

void Call::deliver(const std::shared_ptr<Link> &link, Read read) {
    // Posted under the link's lock: a call let go meanwhile has taken itself
    // off the link first, and a posted event dies with its receiver.
    QMutexLocker lock(&link->mutex);
    Call *call = link->call;
    if (!call)
        return;
    QMetaObject::invokeMethod(
        call, [call, read = std::move(read)]() mutable { call->finish(std::move(read)); }, Qt::QueuedConnection);
}

QCoro::Task<Read> result(std::shared_ptr<Call> call) {
    if (!call->isFinished()) {
        QCoro::Task<bool> ending = emittedOrGone(call.get(), &Call::finished);
        co_await ending;
    }
    co_return call->read();
}

} // namespace tovrel::Transfer

namespace tovrel {

QCoro::Task<Transfer::Read> Transfers::send(Transfer::Request request) {
    std::shared_ptr<Transfer::Call> call = start(std::move(request));
    QCoro::Task<Transfer::Read> ending = Transfer::result(std::move(call));
    co_return co_await ending;
}

} // namespace tovrel
