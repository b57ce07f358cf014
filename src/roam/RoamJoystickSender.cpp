/*
 * Uses one hash entry per phone both as the busy mark and as a queue of one. send starts the drive
 * coroutine for an idle phone and otherwise only overwrites the entry; drive loops until it finds
 * the entry empty.
 */
#include "roam/RoamJoystickSender.h"

#include "farm/FarmClient.h"

#include <QPointer>

namespace tovrel {

RoamJoystickSender &RoamJoystickSender::of(FarmClient &farm) {
    if (auto *sender = farm.findChild<RoamJoystickSender *>(QString(), Qt::FindDirectChildrenOnly))
        return *sender;
    return *new RoamJoystickSender(farm);
}

RoamJoystickSender::RoamJoystickSender(FarmClient &farm) : QObject(&farm), m_farm(farm) {}

std::optional<RoamJoystickSender::Vector> RoamJoystickSender::waiting(const QString &key) const {
    auto it = m_phones.constFind(key);
    return it == m_phones.constEnd() ? std::nullopt : *it;
}

void RoamJoystickSender::send(const QString &key, double headingDeg, double speedKmh) {
    const Vector v{headingDeg, speedKmh};
    auto it = m_phones.find(key);
    if (it != m_phones.end()) {
        *it = v;
        return;
    }
    // Entered before drive runs, so that a send made meanwhile waits instead of starting a second
    // loop.
    m_phones.insert(key, std::nullopt);
    drive(key, v); // runs until the phone has no vector left to send
}

QCoro::Task<void> RoamJoystickSender::drive(QString key, Vector first) {
    QPointer<RoamJoystickSender> self(this);
    Vector next = first;
    for (;;) {
        co_await m_farm.roamJoystick(key, next.headingDeg, next.speedKmh);
        if (!self)
            co_return;
        // Looked up afresh, since sends during the await may have rehashed the hash.
        auto it = m_phones.find(key);
        if (it == m_phones.end() || !it->has_value())
            break;
        next = **it;
        it->reset();
    }
    // Removed before the signal, so a slot that calls send starts a new loop.
    m_phones.remove(key);
    Q_EMIT settled(key);
}

} // namespace tovrel
