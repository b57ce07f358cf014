#pragma once

#include <QString>

namespace tovrel {

// The desktop's notification service. Both calls hand the work over and
// return at once; answers and failures are not reported back.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // Asks to show alerts and play sounds (no badge).
    virtual void requestAuthorization() = 0;
    // Shows one notification now. `criticalSound` asks for the urgent sound.
    virtual void add(const QString &id, const QString &title, const QString &body, bool criticalSound) = 0;
};

} // namespace tovrel
