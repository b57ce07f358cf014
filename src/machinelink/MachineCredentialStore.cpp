#include "machinelink/MachineCredentialStore.h"

#include "core/AtomicFile.h"
#include "publishing/DesktopAuth.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrel::MachineCredentialStore {

namespace {

Error fail(MachineCredentialError e) {
    return machinecredential::error(e);
}

// Reads a credential file the way every reader of this machine's small state
// files does: nothing there or a folder is "none", any other failure to look
// or read is "unreadable", and content that is not a credential is "none".
Result<std::optional<QString>> readCredentialFile(const QString &filePath) {
    const QByteArray name = QFile::encodeName(filePath);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return std::optional<QString>();
        return fail(MachineCredentialError::unreadable);
    }
    if (S_ISDIR(st.st_mode))
        return std::optional<QString>();
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(MachineCredentialError::unreadable);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(MachineCredentialError::unreadable);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(bytes);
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
