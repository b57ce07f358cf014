#include "FarmAPIProvision.h"

#include "core/JsonEdit.h"
#include "farm/FarmToken.h"

#include <QFile>
#include <QFileInfo>

namespace tovrel::FarmAPIProvision {

namespace {

Error fail(FarmAPIProvisionError e) {
    return farmprovision::error(e);
}

// The secrets file's text, or none when there is no file yet.
Result<std::optional<QByteArray>> readSecrets(const QString &path) {
    if (!QFileInfo::exists(path))
        return std::optional<QByteArray>();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(FarmAPIProvisionError::unreadable);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(FarmAPIProvisionError::unreadable);
    return std::optional<QByteArray>(bytes);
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
