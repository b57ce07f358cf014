#pragma once

#include "app/ContentModel.h"
#include "app/StartupPorts.h"
#include "farm/Alert.h"

#include <QList>

#include <functional>

class QObject;
class QWidget;

namespace tovrel {

// How a main window reaches the publishing session: what it reads, when to
// read again, the sign-in card and the start-up operations. The application
// builds it from the live publishing client; tests from a fake.
struct MainWindowWiring {
    std::function<ContentModel::Session()> session;
    std::function<QList<Alert>()> publishAlerts;
    // Calls `changed` (with `context` alive) whenever the session or the
    // publish alerts change.
    std::function<void(QObject *context, std::function<void()> changed)> observe;
    std::function<QWidget *()> signInCard;
    StartupPorts ports;
};

} // namespace tovrel
