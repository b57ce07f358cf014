#pragma once

#include "core/Json.h"
#include "core/Result.h"

#include <QString>

// The reply records of the publishing API. Keys exactly as sent, every one
// required with its type; unknown keys are ignored.
namespace tovrel::PublishReplies {

// Job action and rescheduling.
struct DecidedJob {
    QString id;
    QString state;
    static Result<DecidedJob> read(const QJsonValue &v) {
        json::Reader r(v, json::Keys::Exact);
        DecidedJob out{r.string(QStringLiteral("id")), r.string(QStringLiteral("state"))};
        if (!r.ok())
            return r.failure();
        return out;
    }
};

struct GrantedHandoff {
    QString jobId;
    QString state;
    qint64 revision = 0;
    QString operatorName; // "operator"
    QString deviceName;
    static Result<GrantedHandoff> read(const QJsonValue &v) {
        json::Reader r(v, json::Keys::Exact);
        GrantedHandoff out;
        out.jobId = r.string(QStringLiteral("jobId"));
        out.state = r.string(QStringLiteral("state"));
        out.revision = r.integer(QStringLiteral("revision"));
        out.operatorName = r.string(QStringLiteral("operator"));
        out.deviceName = r.string(QStringLiteral("deviceName"));
        if (!r.ok())
            return r.failure();
        return out;
    }
};

// Job creation.
struct CreatedJob {
    QString id;
    QString state;
    static Result<CreatedJob> read(const QJsonValue &v) {
        json::Reader r(v, json::Keys::Exact);
        CreatedJob out{r.string(QStringLiteral("id")), r.string(QStringLiteral("state"))};
        if (!r.ok())
            return r.failure();
        return out;
    }
};

// Media signing: where to put the bytes and the storage path to finalise.
struct SignedUpload {
    QString uploadUrl;
    QString path;
    static Result<SignedUpload> read(const QJsonValue &v) {
        json::Reader r(v, json::Keys::Exact);
        SignedUpload out{r.string(QStringLiteral("uploadUrl")), r.string(QStringLiteral("path"))};
        if (!r.ok())
            return r.failure();
        return out;
    }
};

// Media finalising: "path" is the media reference.
struct UploadedMedia {
    QString path;
    static Result<UploadedMedia> read(const QJsonValue &v) {
        json::Reader r(v, json::Keys::Exact);
        UploadedMedia out{r.string(QStringLiteral("path"))};
        if (!r.ok())
            return r.failure();
        return out;
    }
};

} // namespace tovrel::PublishReplies
