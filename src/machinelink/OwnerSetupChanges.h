#pragma once

#include <QObject>

namespace tovrel {

// Every owner setup of the application, as one signal: each place that sets
// the portal's owner up (the Settings section, the setup wizard) runs its own
// OwnerBootstrapModel, and a view that shows only whether the owner exists
// (the fleet page's callout) must follow whichever of them ran. Every model
// passes on its stage and bound e-mail changes here. Main thread.
class OwnerSetupChanges : public QObject {
    Q_OBJECT
public:
    static OwnerSetupChanges &shared();

Q_SIGNALS:
    void changed();
};

} // namespace tovrel
