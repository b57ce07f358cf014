#pragma once

#include <QString>

namespace tovrel::WizardFix {

// The setup wizard's record of one Fix press: the message and flag of the
// repair's outcome.
struct Outcome {
    QString output;
    bool ok = false;
    bool operator==(const Outcome &) const = default;
};

} // namespace tovrel::WizardFix
