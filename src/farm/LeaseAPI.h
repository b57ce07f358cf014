#pragma once

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

namespace tovrel {

// The body of a control-lease request: a JSON object with string keys (empty
// when a lease is first asked for).
using LeaseJSON = QJsonObject;

// The answer to a lease request. `status` is the HTTP status of the reply, 0
// when there was no HTTP reply at all (farm unreachable, timeout, bad path,
// unreadable token); statuses of 400 and more arrive as such, not as errors.
// `json` is the reply's JSON object, empty when the body was not an object.
struct LeaseAPIResult {
    int status = 0;
    QJsonObject json;
};

// What a control lease posts through. FarmClient is one; tests give a fake.
class LeaseAPISending {
public:
    virtual ~LeaseAPISending() = default;
    // POSTs `body` to `path` (relative to the farm's base). Never fails.
    virtual QCoro::Task<LeaseAPIResult> postLease(QString path, LeaseJSON body) = 0;
    // The same for a lease given back, which must leave at once even while
    // the sender's other requests wait on a stalled farm: quitting allows it
    // only moments.
    virtual QCoro::Task<LeaseAPIResult> postRelease(QString path, LeaseJSON body) {
        return postLease(std::move(path), std::move(body));
    }
};

} // namespace tovrel
