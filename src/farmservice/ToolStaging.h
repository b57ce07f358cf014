#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace tovrel::ToolStaging {

// Puts the farm and the MCP tools that the application carries into a support
// root, never overwriting or deleting what stands there, and, when the bundle
// carries its "farm.sha256" manifest, only after every listed file of the
// fresh copy matched its SHA-256 digest. Synchronous: call it on a worker.

// The MCP half of a staging.
struct Part {
    QString stagedAt;                    // always "<root>/mcp"
    int filesCopied = 0;                 // regular files of the fresh copy; 0 when none was made
    std::optional<int> hashVerified;     // manifest entries verified; none without manifest or copy
    bool alreadyPresent = false;         // a complete "<root>/mcp" was there and was left alone
    std::optional<QString> supersededAt; // where an incomplete "<root>/mcp" was moved aside
    bool operator==(const Part &) const = default;
};

// What one staging did.
struct Report {
    QString stagedAt;                // the farm in place, or "<root>/farm" when copied now
    int filesCopied = 0;
    std::optional<int> hashVerified;
    bool alreadyPresent = false;     // a complete farm was in place and nothing was copied for it
    Part mcp;
    bool operator==(const Report &) const = default;
};

// The refusals. A staging fails with one of these (as an Error of domain
// StagingError::domain whose code is the kind) or with a file-system error.
struct StagingError {
    enum class Kind {
        noBundlePayload = 1,
        incompleteBundlePayload,
        noBundleMcp,
        destinationIncomplete,
        versionedLayoutBroken,
        manifestFileMissing,
        manifestOmits,
        hashMismatch,
        destinationAppeared,
        unreadableManifest,
    };
    static const QString domain;

    Kind kind = Kind::unreadableManifest;
    QString path;     // every kind but unreadableManifest
    QString expected; // hashMismatch: the manifest's digest as written
    QString actual;   // hashMismatch: the digest of the staged bytes

    QString description() const;
    Error toError() const { return Error(description(), domain, int(kind)); }
    // The kind of a refusal; none for any other error.
    static std::optional<Kind> kindOf(const Error &error);
};

// Test seam: runs just before the last look at the destinations.
struct Hooks {
    std::function<void()> beforeLastLook;
};

// Stages what is missing of the farm (from `payload`, the bundle's "farm"
// folder) and of the MCP tools (from "mcp" beside it) into `root`. With
// manifest bytes every fresh copy is verified before it goes live; without
// them nothing is verified.
Result<Report> stage(const QString &root, const QString &payload, const std::optional<QByteArray> &manifestData,
                     const Hooks &hooks = {});

// Manifest path -> digest as written; none when the manifest is unreadable.
std::optional<QMap<QString, QString>> parseManifest(const QByteArray &bytes);

// Verifies a fresh copy against the entries under "<inside>/"; the number of
// entries verified, or the refusal.
Result<int> verify(const QMap<QString, QString> &entries, const QString &inside, const QString &requiring,
                   const QString &staged);

// Regular files at any depth below the folder, hidden ones included, links
// not counted; 0 when the folder cannot be walked.
int countRegularFiles(const QString &folder);

} // namespace tovrel::ToolStaging
