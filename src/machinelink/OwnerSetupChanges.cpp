#include "machinelink/OwnerSetupChanges.h"

namespace tovrel {

OwnerSetupChanges &OwnerSetupChanges::shared() {
    // Never destroyed, so no view outlives what it follows.
    static auto *changes = new OwnerSetupChanges;
    return *changes;
}

} // namespace tovrel
