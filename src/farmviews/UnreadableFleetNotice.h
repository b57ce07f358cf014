#pragma once

#include "farmviews/ListFailureNotice.h"

#include <QString>

#include <functional>

namespace tovrel {

// Above the phones the page still shows when the farm answered its last poll
// with a phone list this app could not read: says so, why, that the phones
// shown are from the last list that could be read, and offers "Retry". A
// farm that answers is not unreachable, and its phones are not gone.
class UnreadableFleetNotice : public ListFailureNotice {
    Q_OBJECT
public:
    explicit UnreadableFleetNotice(std::function<void()> onRetry, QWidget *parent = nullptr);

    void setReason(const QString &reason);
};

} // namespace tovrel
