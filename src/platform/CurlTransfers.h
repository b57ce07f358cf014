#pragma once

#include "platform/Transfers.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace tovrel {

// Transfers over libcurl on a thread of their own, with connections of
// their own. Every transfer is bounded by its request: its deadline is
// checked while it reads, its body and headers are refused once past their
// bounds (and no further byte of them is read), a body that broke off is a
// failure, nothing is unpacked, no redirect is followed unless the request
// says so, no proxy is used whatever the environment names, and only http
// and https are spoken. A transfer never waits for another: each has a
// connection of its own while it runs.
class CurlTransfers final : public Transfers {
public:
    // `name` names the thread (up to 15 bytes show).
    explicit CurlTransfers(QByteArray name);
    // Stops the thread; calls still in flight end as cancelled: those made
    // on this thread at once, others from their own thread's event loop.
    ~CurlTransfers() override;
    CurlTransfers(const CurlTransfers &) = delete;
    CurlTransfers &operator=(const CurlTransfers &) = delete;

    std::shared_ptr<Transfer::Call> start(Transfer::Request request) override;

    // What a stream hands on as it comes, on the transfers' thread: the
    // status of the answer and bytes of its body, as many as came at once.
    // False stops the stream (it then ends as cancelled).
    using Sink = std::function<bool(int status, const char *data, qsizetype size)>;
    // A request whose body is never kept: each piece goes to `sink` as it
    // comes, and the call ends with the status and an empty body once the
    // stream ends. The request's size bound does not apply; its pause limit
    // and deadline do.
    std::shared_ptr<Transfer::Call> stream(Transfer::Request request, Sink sink);

    // Transfers this thread runs now, for checks.
    int running() const;

    // Trusts the certificate authorities of `pem` on top of the system's,
    // for every transfer started from now on, in every set of transfers.
    static void trustAuthorities(const QByteArray &pem);

    // The application's transfers to `peer` (Transfers::of), for streams.
    static CurlTransfers &of(Peer peer);

    // Stops every peer's thread (Transfers::of) for good: what is in flight
    // ends as cancelled, and what is started later ends so at once. As the
    // application ends.
    static void stopAll();

    struct Shared;

private:
    std::shared_ptr<Transfer::Call> begin(Transfer::Request request, Sink sink);
    std::shared_ptr<Shared> m_shared;
};

} // namespace tovrel
