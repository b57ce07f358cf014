/*
 * Turns the farm's device and job list replies into typed lists, handing each entry to its own
 * type's read() and returning the reader's failure if anything went wrong.
 */
#include "DevicesResponse.h"
#include "JobsResponse.h"

#include "core/Json.h"
#include "farm/AskedCount.h"

namespace tovrel {

Result<DevicesResponse> DevicesResponse::read(const QJsonValue &value) {
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("device list"));
    DevicesResponse out;
    out.devices = r.list<DeviceInfo>(QStringLiteral("devices"), &DeviceInfo::read);
    if (!r.ok())
        return r.failure();
    return out;
}

Result<JobsResponse> JobsResponse::read(const QJsonValue &value) {
    // Cut before the reader sees it: of 250 jobs, the last 50 cannot fail the reply.
    const QJsonValue kept = askedcount::cut(value, QStringLiteral("jobs"), asked, askedcount::Keep::first);
    json::Reader r(kept, json::Keys::SnakeToCamel, QStringLiteral("job list"));
    JobsResponse out;
    out.jobs = r.list<JobInfo>(QStringLiteral("jobs"), &JobInfo::read);
    if (!r.ok())
        return r.failure();
    return out;
}

} // namespace tovrel
