/*
 * Gives each FarmClient one child object with a fence per phone, where a new action makes earlier
 * tickets late.
 */
#include "farm/RoamSupersede.h"

#include "farm/FarmClient.h"

namespace tovrel {

RoamSupersede &RoamSupersede::of(FarmClient &farm) {
    if (auto *fences = farm.findChild<RoamSupersede *>(QString(), Qt::FindDirectChildrenOnly))
        return *fences;
    // Not leaked: the constructor makes the farm its parent, which deletes it.
    return *new RoamSupersede(farm);
}

RoamSupersede::RoamSupersede(FarmClient &farm) : QObject(&farm) {}

Fence::Ticket RoamSupersede::start(const QString &key) {
    return m_phones[key].start();
}

void RoamSupersede::startAll() {
    // A phone never acted on has no ticket out.
    for (auto &[key, fence] : m_phones)
        fence.cancel();
}

} // namespace tovrel
