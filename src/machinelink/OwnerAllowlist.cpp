/*
 * Builds and writes the operator allowlist with the owner as its single entry. A write checks that
 * the path is free, makes the project folder, then has a finished temporary file moved into place
 * without replacing anything. Failures of the write itself carry a domain and code that kindOf()
 * turns back into a case; a folder failure passes through unchanged. Nothing is cached, so the
 * disk alone decides whether a write may go ahead.
 */
#include "machinelink/OwnerAllowlist.h"

#include "core/AtomicFile.h"
#include "machinelink/OwnerBootstrap.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace tovrel {

QByteArray OwnerAllowlistEntry::jsonData() const {
    // QJsonObject keeps its keys sorted, so the text reads devices, email, role whatever the order
    // here.
    const QJsonObject entry{{QStringLiteral("role"), QStringLiteral("owner")},
                            {QStringLiteral("email"), email},
                            {QStringLiteral("devices"), QStringLiteral("all")}};
    return QJsonDocument(QJsonObject{{uid, entry}}).toJson(QJsonDocument::Indented);
}

const QString &OwnerAllowlistWriteError::domain() {
    static const QString d = QStringLiteral("OwnerAllowlistWrite");
    return d;
}

Error OwnerAllowlistWriteError::failed(const QString &text) {
    return Error(text, domain(), int(Kind::failed));
}

Error OwnerAllowlistWriteError::alreadyExists() {
    return Error(QStringLiteral("An operator allowlist already exists at the path the portal reads, so nothing was "
                                "written. Manage the team on the portal's Account page."),
                 domain(), int(Kind::alreadyExists));
}

std::optional<OwnerAllowlistWriteError::Kind> OwnerAllowlistWriteError::kindOf(const Error &e) {
    // The range test relies on contiguous values starting at 1: a case added after alreadyExists
    // needs the upper bound moved.
    if (e.domain != domain() || e.code < int(Kind::failed) || e.code > int(Kind::alreadyExists))
        return std::nullopt;
    return Kind(e.code);
}

namespace OwnerAllowlist {

QString path(const QString &root) {
    return OwnerBootstrap::projectFolder(root) + QStringLiteral("/farm_operators.json");
}

Status write(const OwnerAllowlistEntry &entry, const QString &root) {
    const QString target = path(root);
    struct stat st {};
    // lstat does not follow links, so even a dangling symlink at the path counts as taken.
    if (::lstat(QFile::encodeName(target).constData(), &st) == 0)
        return OwnerAllowlistWriteError::alreadyExists();
    const Status folder = OwnerBootstrap::makeProjectFolder(root);
    if (!folder)
        return folder;
    AtomicFile::Options options;
    options.mode = 0600;
    // Covers the gap after the lstat above: a file that appears in between fails the write, which
    // reports failed rather than alreadyExists.
    options.noReplace = true;
    const QString tempFile = AtomicFile::tempName(QStringLiteral("farm_operators"));
    AtomicFile::Stage stage = AtomicFile::Stage::create;
    const Status written = AtomicFile::write(target, entry.jsonData(), options, &stage, tempFile);
    if (!written) {
        if (stage == AtomicFile::Stage::replace)
            return OwnerAllowlistWriteError::failed(QStringLiteral("Could not put the allowlist in place: ") +
                                                    written.message());
        return OwnerAllowlistWriteError::failed(QStringLiteral("Could not create a temporary file in ") +
                                                OwnerBootstrap::projectFolder(root) + QLatin1Char('.'));
    }
    return {};
}

} // namespace OwnerAllowlist

} // namespace tovrel
