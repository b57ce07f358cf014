#include "machinelink/MachineCredentialStore.h"

#include "core/AtomicFile.h"
#include "core/SmallFile.h"
#include "platform/FileOps.h"
#include "publishing/DesktopAuth.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

namespace tovrel::MachineCredentialStore {

namespace {

Error fail(MachineCredentialError e) {
    return machinecredential::error(e);
}

// Far more than any credential the control plane issues.
constexpr qint64 kCredentialLimit = 64 * 1024;

// Reads a credential file the way every reader of this machine's small state
// files does: nothing there or a folder is "none", anything else that is not
// a regular file of a credential's size, or any failure to look or read, is
// "unreadable", and content that is not a credential is "none".
Result<std::optional<QString>> readCredentialFile(const QString &filePath) {
    const SmallFile file = SmallFile::read(filePath, kCredentialLimit);
    switch (file.kind) {
    case SmallFile::Kind::absent:
    case SmallFile::Kind::directory:
        return std::optional<QString>();
    case SmallFile::Kind::notRegular:
    case SmallFile::Kind::tooLarge:
    case SmallFile::Kind::failed:
        return fail(MachineCredentialError::unreadable);
    case SmallFile::Kind::content:
        break;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(file.bytes);
    if (utf8.hasError())
        return std::optional<QString>();
    return normalize(text);
}

bool somethingAt(const QString &filePath) {
    struct stat st {};
    return ::lstat(QFile::encodeName(filePath).constData(), &st) == 0;
}

} // namespace

QString fileName() {
    return QStringLiteral(".machine-credential");
}

QString path(const QString &root) {
    return root + QLatin1Char('/') + fileName();
}

QString legacyPath(const QString &root) {
    return root + QStringLiteral("/.project/machine.credential");
}

std::optional<QString> normalize(const QString &text) {
    // \S with Unicode properties: no kind of blank may sit in the secret.
    static const QRegularExpression form(
        QStringLiteral("\\A[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\.\\S+\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QString trimmed = text.trimmed();
    if (!form.match(trimmed).hasMatch())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> machineId(const QString &credential) {
    const std::optional<QString> normalised = normalize(credential);
    if (!normalised)
        return std::nullopt;
    const QString first = normalised->section(QLatin1Char('.'), 0, 0, QString::SectionSkipEmpty);
    if (!DesktopAuth::canonicalUuid(first))
        return std::nullopt;
    return first;
}

Result<std::optional<QString>> readStored(const QString &root) {
    return readCredentialFile(path(root));
}

Result<std::optional<QString>> readLegacy(const QString &root) {
    return readCredentialFile(legacyPath(root));
}

Result<QString> save(const QString &root, const QString &pasted) {
    const std::optional<QString> credential = normalize(pasted);
    if (!credential)
        return fail(MachineCredentialError::malformed);

    // On a fresh account the support folder does not exist yet.
    if (!FileOps::makePath(root, 0700))
        return fail(MachineCredentialError::unwritable);
    const QString target = path(root);
    AtomicFile::Options options;
    options.mode = 0600;
    options.verify = true;
    const QString tempFile = AtomicFile::tempName(QStringLiteral("machine-credential"));
    AtomicFile::Stage stage = AtomicFile::Stage::create;
    if (!AtomicFile::write(target, credential->toUtf8(), options, &stage, tempFile)) {
        switch (stage) {
        case AtomicFile::Stage::create:
        case AtomicFile::Stage::write:
            return fail(MachineCredentialError::unwritable);
        case AtomicFile::Stage::replace:
            return fail(MachineCredentialError::unplaced);
        case AtomicFile::Stage::check:
        case AtomicFile::Stage::confirm:
            return fail(MachineCredentialError::unverified);
        }
    }

    // The new file is the live one now; the older copy must not outlive it.
    const QString legacy = legacyPath(root);
    if (somethingAt(legacy)) {
        ::unlink(QFile::encodeName(legacy).constData());
        if (somethingAt(legacy))
            return fail(MachineCredentialError::legacyStuck);
    }
    return target;
}

} // namespace tovrel::MachineCredentialStore
