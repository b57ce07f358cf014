#pragma once

#include <QCoroTask>

namespace tovrel {

// Asked before every action sent to a phone: may the caller still act under
// its control lease? DeviceLease answers with a heartbeat.
class LeaseAffirming {
public:
    virtual ~LeaseAffirming() = default;
    virtual QCoro::Task<bool> affirm() = 0;
};

} // namespace tovrel
