#pragma once

#include <QObject>

namespace tovrel {

// Every owner setup of the application, as one signal: each place that sets
// the portal's owner up (the Settings section, the setup wizard's stage 3 and
// its fresh configuration) runs its own OwnerBootstrapModel, and every view
// of the portal's gate (the fleet page's callout, the Settings section, the
// wizard's strip and stages) must follow whichever of them ran, not only its
// own. Every model passes on its stage and bound e-mail changes here, and the
// machine link and tunnel say when they put a new host into the gate's
// secrets file. Main thread.
class OwnerSetupChanges : public QObject {
    Q_OBJECT
public:
    static OwnerSetupChanges &shared();

Q_SIGNALS:
    void changed();
};

} // namespace tovrel
