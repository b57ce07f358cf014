#pragma once

#include "core/AtomicFile.h"
#include "core/Result.h"
#include "farm/FarmAPIProvisionError.h"

#include <QString>

#include <QCoroTask>

#include <functional>

namespace tovrel {

class FarmToken;

// Changes the farm API token on both sides: first the farm's
// ".project/secrets.local.json" (so the old token stops opening the farm),
// then this Mac's token store. Only "farm_api_token" changes in that file; the
// other members (the portal identity among them) stay as they are.
namespace FarmAPIProvision {

// Stores the trimmed token on this Mac's side.
using Save = std::function<QCoro::Task<Status>(QString token)>;

QString projectFolder(const QString &root); // root + "/.project"
QString secretsPath(const QString &root);   // projectFolder + "/secrets.local.json"

// True when the farm's file was written, false when the farm has no
// ".project" folder and only this Mac's side was saved. Fails with a
// FarmAPIProvisionError or with the error of `save`; `save` runs only after
// the farm's file was written and verified.
QCoro::Task<Result<bool>> provision(QString root, QString raw, Save save);
QCoro::Task<Result<bool>> provision(QString root, QString raw, FarmToken &token);

// Sets "farm_api_token" in the secrets file, every other byte kept; the new
// file is written beside it as ".secrets.local.tmp-<UUID>" with mode 0600,
// verified, renamed over it and verified again. A file that exists but is not
// a JSON object is never replaced.
Status writeFarmSide(const QString &root, const QString &token);

// What a failed write stands for: whether the previous file is still there
// decides the sentence.
FarmAPIProvisionError writeFailure(AtomicFile::Stage stage);

} // namespace FarmAPIProvision

} // namespace tovrel
