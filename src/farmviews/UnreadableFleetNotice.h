#pragma once

#include "farmviews/ListFailureNotice.h"

#include <QString>

#include <functional>

namespace tovrel {

// Above the phones the page still shows when the farm's last poll brought no
// phone list this app could read while its job list was read (the farm
// answered with a phone list it could not read, or sent none in time): says
// so, why, that the phones shown are from the last list that could be read,
// and offers "Retry". A farm that answers is not unreachable, and its phones
// are not gone.
class UnreadableFleetNotice : public ListFailureNotice {
    Q_OBJECT
public:
    explicit UnreadableFleetNotice(std::function<void()> onRetry, QWidget *parent = nullptr);

    // `answered`: the farm sent a list, which could not be read.
    void setReason(const QString &reason, bool answered = true);
};

} // namespace tovrel
