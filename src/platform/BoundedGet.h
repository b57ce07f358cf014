#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QUrl>

#include <QCoroTask>

#include "platform/Transfers.h"

namespace tovrel {

// One GET for the map services: no redirect followed, the transfer given up
// after `timeoutMs` without progress or twice that in all, and the answer
// refused as soon as it grows beyond `maxBytes` (announced or received), so a
// hostile or broken server cannot make us hold more or wait longer. Only
// HTTP 200 counts as an answer.
QCoro::Task<Result<QByteArray>> boundedGet(Transfers &transfers, QUrl url, qint64 maxBytes,
                                           int timeoutMs = 10'000);

} // namespace tovrel
