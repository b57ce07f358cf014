#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tovrel {

// The portal's operator allowlist, ".project/farm_operators.json": the owner
// as its only entry, written once and never replaced.
struct OwnerAllowlistEntry {
    QString uid; // the owner's user id, or the e-mail when no usable id is known
    QString email;

    // {"<uid>": {"devices": "all", "email": ..., "role": "owner"}}, pretty-printed.
    QByteArray jsonData() const;
};

// Failures of the allowlist write: an Error of domain "OwnerAllowlistWrite"
// whose code is the case. The folder's own failure is the system's error.
struct OwnerAllowlistWriteError {
    enum class Kind { failed = 1, alreadyExists };
    static const QString &domain();
    static Error failed(const QString &text);
    static Error alreadyExists();
    static std::optional<Kind> kindOf(const Error &e);
};

namespace OwnerAllowlist {

QString path(const QString &root); // root + "/.project/farm_operators.json"

// Refuses when anything is at the path; the final move never replaces a file
// that appeared meanwhile, so of two racing writers one fails.
Status write(const OwnerAllowlistEntry &entry, const QString &root);

} // namespace OwnerAllowlist

} // namespace tovrel
