#pragma once

#include "core/Fence.h"

#include <QObject>
#include <QString>

#include <map>

namespace tovrel {

class FarmClient;

// Which roam action on each phone the operator asked for last, for work that
// waits before it sends: a street route waits for its directions. Once
// started, such work goes on whatever happens to the view that started it
// (it closes, or shows another phone); only a newer request that changes the
// same phone (another route, a pin, a home, a pause, resume or reverse, a
// stick move, a restore, from whichever view, or a scatter or snap home of
// the whole fleet) makes it late, so the phone ends where the operator last
// sent it.
class RoamSupersede : public QObject {
    Q_OBJECT
public:
    // The one that belongs to `farm`, made on first use and gone with it.
    static RoamSupersede &of(FarmClient &farm);

    explicit RoamSupersede(FarmClient &farm);

    // A new action on the phone: every ticket out for it is late from now on.
    Fence::Ticket start(const QString &key);
    // A new action on every phone of the fleet: every ticket out is late.
    void startAll();

private:
    // One per phone ever acted on: as many as the farm has phones.
    std::map<QString, Fence> m_phones;
};

} // namespace tovrel
