#pragma once

#include "FixOutcome.h"
#include "FixRunner.h"

namespace tovrel {

// Stands for one press of the keep-awake button: setting the machine's sleep
// needs the operator's own click, so set() takes one. Nothing is read from it.
struct KeepAwakePress {};

// The machine's sleep on mains power, through the power-management tool. Both
// operations block until the tool (and, for set(), the administrator prompt)
// has finished: call them on a worker.
namespace KeepAwake {

// Turns off system sleep while on mains power ("pmset -c disablesleep 1"),
// through the system's administrator prompt.
FixOutcome set(KeepAwakePress press, const FixRunner &runner);
// The power settings as "pmset -g" prints them.
FixOutcome read(const FixRunner &runner);

} // namespace KeepAwake
} // namespace tovrel
