#pragma once

#include "FixOutcome.h"
#include "FixRunner.h"

#include <QString>

namespace tovrel {

class ServiceManager;

namespace FarmRecovery {

// Starts the farm daemon's user service without restarting a running one;
// when the service manager does not know it yet, loads it from its definition
// file and starts it once more. `uid` is this user's numeric id in decimal,
// `plist` the service's definition file (here its systemd unit file). The
// service manager's commands run through the runner with the repair
// environment. Blocks until they have finished: call it on a worker.
FixOutcome start(const FixRunner &runner, const QString &uid, const QString &label, const QString &plist);
// The same with the given service manager's commands.
FixOutcome start(const FixRunner &runner, const QString &uid, const QString &label, const QString &plist,
                 const ServiceManager &services);

} // namespace FarmRecovery
} // namespace tovrel
