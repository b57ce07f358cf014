#pragma once

#include "SimHttp.h"

#include <QHash>
#include <QString>

#include <optional>

class PortalSim;
class SimDatabase;

// The maker's publishing API and its media storage, over SimDatabase's
// tables:
//   POST  /api/jobs/<id>          {"action": "submit" | "approve" | "reject"}
//   POST  /api/jobs/<id>/handoff  {}
//   PATCH /api/jobs/<id>          {"scheduledAt": milliseconds | null}
//   POST  /api/jobs/device        {"device", "platform", "username", "kind", "mediaRefs",
//                                  "caption"?, "scheduledAt"?} -> 201 {"id", "state"}
//   POST  /api/media/sign?device=<key>     -> {"uploadUrl", "path"}
//   PUT   /storage/v1/upload/<path>?token=… (the signed address; no Authorization)
//   POST  /api/media/finalize     {"path", "kind"} -> {"path": media reference}
//   GET   /_sim/media             what was finalised, with sizes and SHA-256
//   GET   /_sim/jobs              every job's state, time, author and approver
//   GET   /_sim/created           each job creation's id and body as received
// Every API call needs a signed-in user's bearer token and sees only that
// user's organisation; refusals answer {"error": sentence}. Jobs change state
// as the actions say; approving needs a second person (author ids compared
// without letter case). Only drafts, pending and approved jobs take a new
// time, and an approved job moved returns to pending approval without its
// approver.
class SimPublishApi {
public:
    // The largest post the app ever sends (a video of 300 MiB).
    static constexpr qint64 mediaLimit = qint64(300) << 20;
    // The signed uploads: the server hands their bodies over as files
    // (SimHttpsServer::streamBodies), written in the media folder when there
    // is one.
    static inline const QString uploadPrefix = QStringLiteral("/storage/v1/upload/");

    explicit SimPublishApi(SimDatabase &db) : m_db(db) {}

    void install(PortalSim &sim);
    // Whether a signed upload's body is to be read: its head alone is
    // refused when it is not (SimHttpsServer::streamBodies).
    bool wantsBody(const SimRequest &request) const { return !refusedOnHead(request); }

    // Uploaded bytes are kept in `folder`, named by their SHA-256, so that
    // state() and restore() carry them across runs; without it only their
    // size and SHA-256 are kept.
    void keepMediaIn(const QString &folder) { m_mediaFolder = folder; }
    QJsonObject state() const;
    // Puts saved uploads, media references and creations in place; an
    // upload whose bytes are gone from the media folder is left out.
    void restore(const QJsonObject &state);

private:
    struct Upload {
        QString device;
        QString token;
        qint64 size = 0;
        QString mime;
        bool stored = false;
        bool finalised = false;
        QString sha256; // of the bytes, once stored
    };

    SimResponse jobPost(PortalSim &sim, const SimRequest &request);
    SimResponse jobPatch(PortalSim &sim, const SimRequest &request);
    SimResponse sign(PortalSim &sim, const SimRequest &request);
    SimResponse put(const SimRequest &request);
    // What put() refuses before it looks at the body.
    std::optional<SimResponse> refusedOnHead(const SimRequest &request) const;
    static QString uploadPath(const SimRequest &request);
    SimResponse finalise(PortalSim &sim, const SimRequest &request);
    SimResponse media() const;
    // A new draft for a phone: the body checked as the compose page builds
    // it, the account found or added by platform and user name.
    SimResponse createJob(PortalSim &sim, const SimRequest &request);
    SimResponse created() const;
    SimResponse jobs() const;

    SimDatabase &m_db;
    QHash<QString, Upload> m_uploads;   // by storage path
    QHash<QString, QString> m_finalised; // media reference -> storage path
    QList<QPair<QString, QByteArray>> m_created; // job id, body as received
    QString m_mediaFolder;
};
