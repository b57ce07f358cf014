#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tovrel {

class FarmClient;

// Sends the stick's vectors of each phone to the farm, one request in flight
// per phone. A vector that comes while one is out waits, and a newer one
// replaces it: requests sent side by side could land an older vector last,
// and the daemon keeps the last one it got. So the phone ends on the vector
// the operator last gave. Every view that steers a phone uses the one sender
// of its farm client.
class RoamJoystickSender : public QObject {
    Q_OBJECT
public:
    struct Vector {
        double headingDeg = 0;
        double speedKmh = 0;
        bool operator==(const Vector &) const = default;
    };

    // The sender that belongs to `farm`, made on first use and gone with it.
    static RoamJoystickSender &of(FarmClient &farm);

    explicit RoamJoystickSender(FarmClient &farm);

    void send(const QString &key, double headingDeg, double speedKmh);

    bool isSending(const QString &key) const { return m_phones.contains(key); }
    // The vector waiting behind the request in flight, if any.
    std::optional<Vector> waiting(const QString &key) const;

Q_SIGNALS:
    // The phone's last request has ended and none waits.
    void settled(const QString &key);

private:
    QCoro::Task<void> drive(QString key, Vector first);

    FarmClient &m_farm;
    // Phones with a request in flight, and the vector waiting behind it.
    QHash<QString, std::optional<Vector>> m_phones;
};

} // namespace tovrel
