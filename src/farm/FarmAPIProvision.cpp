#include "FarmAPIProvision.h"

#include "core/JsonEdit.h"
#include "core/SmallFile.h"
#include "farm/FarmToken.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>

namespace tovrel::FarmAPIProvision {

Q_LOGGING_CATEGORY(lcProvision, "io.quorvane.kestrelgrove.provision")

namespace {

Error fail(FarmAPIProvisionError e) {
    return farmprovision::error(e);
}

// Far above any secrets file the farm writes; a larger one is not taken in.
constexpr qint64 secretsLimit = 1 << 20;

// The secrets file's text, or none when there is no file yet. Whatever stands
// at the path is never waited on: a FIFO there would hold the settings page
// (the main thread) for good.
Result<std::optional<QByteArray>> readSecrets(const QString &path) {
    SmallFile file = SmallFile::read(path, secretsLimit);
    switch (file.kind) {
    case SmallFile::Kind::absent:
        return std::optional<QByteArray>();
    case SmallFile::Kind::content:
        return std::optional<QByteArray>(std::move(file.bytes));
    case SmallFile::Kind::failed:
        // A file in the project folder's place: no secrets file there yet,
        // and the write says why it cannot make one.
        if (file.error == ENOTDIR)
            return std::optional<QByteArray>();
        break;
    case SmallFile::Kind::directory:
    case SmallFile::Kind::notRegular:
    case SmallFile::Kind::tooLarge:
        break;
    }
    qCWarning(lcProvision).noquote() << "the farm's secrets file was not read:" << path << file.problem();
    return fail(FarmAPIProvisionError::unreadable);
}

} // namespace

QString projectFolder(const QString &root) {
    return root + QStringLiteral("/.project");
}

QString secretsPath(const QString &root) {
    return projectFolder(root) + QStringLiteral("/secrets.local.json");
}

FarmAPIProvisionError writeFailure(AtomicFile::Stage stage) {
    switch (stage) {
    case AtomicFile::Stage::create:
    case AtomicFile::Stage::write:
        return FarmAPIProvisionError::unwritable;
    case AtomicFile::Stage::check:
        return FarmAPIProvisionError::unverified;
    case AtomicFile::Stage::replace:
        return FarmAPIProvisionError::unplaced;
    case AtomicFile::Stage::confirm:
        break;
    }
    return FarmAPIProvisionError::unconfirmed;
}

Status writeFarmSide(const QString &root, const QString &token) {
    const QString path = secretsPath(root);
    Result<std::optional<QByteArray>> secrets = readSecrets(path);
    if (!secrets)
        return secrets.error();
    // The other members (the portal identity among them) belong to other
    // programs: only the token's own text changes, every other byte stays.
    // A farm without the file yet gets one holding only the token.
    const QByteArray text = secrets->value_or(QByteArrayLiteral("{}\n"));
    Result<QByteArray> bytes = json::setMember(text, QStringLiteral("farm_api_token"), QJsonValue(token));
    if (!bytes)
        return fail(FarmAPIProvisionError::unreadable);

    AtomicFile::Stage stage = AtomicFile::Stage::create;
    // Named as the farm names its own temp files beside it.
    const Status written = AtomicFile::write(path, *bytes, AtomicFile::Options{0600, false, true}, &stage,
                                             AtomicFile::tempName(QStringLiteral("secrets.local")));
    if (!written)
        return fail(writeFailure(stage));
    return {};
}

QCoro::Task<Result<bool>> provision(QString root, QString raw, Save save) {
    const QString token = raw.trimmed();
    if (token.isEmpty())
        co_return fail(FarmAPIProvisionError::empty);

    // The farm side first: once it holds the new token the old one no longer
    // opens the farm, and this Mac follows only when that is confirmed.
    const bool farmSide = QFileInfo::exists(projectFolder(root));
    if (farmSide) {
        const Status farm = writeFarmSide(root, token);
        if (!farm)
            co_return farm.error();
    }
    const Status saved = co_await save(token);
    if (!saved)
        co_return saved.error();
    co_return farmSide;
}

QCoro::Task<Result<bool>> provision(QString root, QString raw, FarmToken &token) {
    return provision(std::move(root), std::move(raw), [&token](QString t) { return token.save(std::move(t)); });
}

} // namespace tovrel::FarmAPIProvision
