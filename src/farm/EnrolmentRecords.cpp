/*
 * Turns the farm's replies about finding, enrolling and running into typed records, each from one
 * JSON value. Every read() takes its fields in a row and checks the reader once at the end, so a
 * partly filled record is never returned as a success. Records nest by handing one read() to
 * another's reader, or, for a run, by reading the same value twice.
 */
#include "DetectResponse.h"
#include "DetectedDevice.h"
#include "EnrollResult.h"
#include "RunDetail.h"

#include "core/Json.h"

#include <functional>

namespace tovrel {

Result<DetectedDevice> DetectedDevice::read(const QJsonValue &value) {
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("detected phone"));
    DetectedDevice d;
    d.udid = r.string(QStringLiteral("udid"));
    d.model = r.string(QStringLiteral("model"));
    d.version = r.optString(QStringLiteral("version"));
    d.connection = r.string(QStringLiteral("connection"));
    d.enrolled = r.boolean(QStringLiteral("enrolled"));
    d.name = r.optString(QStringLiteral("name"));
    d.platform = r.optString(QStringLiteral("platform"));
    d.state = r.optString(QStringLiteral("state"));
    if (!r.ok())
        return r.failure();
    return d;
}

Result<DetectResponse> DetectResponse::read(const QJsonValue &value) {
    json::Reader r(value);
    DetectResponse out;
    out.connected = r.list<DetectedDevice>(QStringLiteral("connected"), &DetectedDevice::read);
    if (!r.ok())
        return r.failure();
    return out;
}

Result<EnrollResult> EnrollResult::read(const QJsonValue &value) {
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("enrolment"));
    EnrollResult out;
    // An empty result has two causes: no device in the reply, or one that its own read() refused.
    // Only when the reader is still ok is "missing" recorded, so an earlier, more exact error is
    // not covered by it.
    if (auto device = r.optRecord<DeviceInfo>(QStringLiteral("device"), &DeviceInfo::read))
        out.device = std::move(*device);
    else if (r.ok())
        r.fail(QStringLiteral("\"device\" is missing"));
    out.wdaReady = r.optBoolean(QStringLiteral("wdaReady"));
    out.message = r.string(QStringLiteral("message"));
    if (!r.ok())
        return r.failure();
    return out;
}

Result<RunDetail> RunDetail::read(const QJsonValue &value) {
    // The job's fields and logDir sit side by side in one object, so JobInfo reads the value first
    // and its error ends the read before logDir is looked at.
    Result<JobInfo> job = JobInfo::read(value);
    if (!job)
        return job.error();
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("run"));
    RunDetail out;
    // Assigns the JobInfo base part alone; logDir is filled next.
    static_cast<JobInfo &>(out) = std::move(job).value();
    out.logDir = r.string(QStringLiteral("logDir"));
    if (!r.ok())
        return r.failure();
    return out;
}

} // namespace tovrel
