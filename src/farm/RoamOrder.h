#pragma once

#include "farm/RoamStatus.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace tovrel {

// The order of the roam requests that change each phone (pin, route, home,
// control, stick, restore), so that what one of them writes never shows over
// what a newer one wrote. Answers arrive in any order: an older pin taken
// after a newer one must not move the phone back, least of all while the
// farm's list cannot be read and no poll puts the daemon's own view in place.
//
// An answer shows while nothing newer is out (its guess would be covered) or
// taken (its state is the newer word). A refusal puts back the state the
// newest taken request left, or what the phone showed before the first of
// those still out. A status read shows only while no request is out and none
// was taken since the read began: a request sent before the read and taken
// during it may have reached the farm after the read did.
class RoamOrder {
public:
    // What a refused request's guess gives way to.
    struct PutBack {
        std::optional<RoamStatus> state;
    };

    // A request for `key` goes out while the phone shows `shown`; its place in the order.
    quint64 send(const QString &key, const std::optional<RoamStatus> &shown);
    // The farm took request `order`, leaving `state`. True when the phone
    // shows it now; false when something newer is out or was taken.
    bool take(const QString &key, quint64 order, const RoamStatus &state);
    // The farm refused request `order`. What to put back in place of its
    // guess; none when something newer is out or was taken, whose state
    // stands.
    std::optional<PutBack> refuse(const QString &key, quint64 order);

    // Where a read of `key` begins: what the farm had taken for the phone so far.
    quint64 readBegins(const QString &key) const;
    // Whether a read that began at `asOf` (from readBegins) may show what it read.
    bool readMayShow(const QString &key, quint64 asOf) const;

private:
    struct Phone {
        quint64 sent = 0;
        quint64 taken = 0; // the newest request taken, by its place in the order
        quint64 takes = 0; // how many answers were taken, older ones too
        QList<quint64> out;
        std::optional<RoamStatus> before;
    };
    // One entry per phone ever asked: as many as the farm has phones.
    std::map<QString, Phone> m_phones;
};

} // namespace tovrel
