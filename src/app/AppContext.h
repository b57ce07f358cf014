#pragma once

#include "app/StartupPorts.h"
#include "screens/PhoneWindowViews.h"

#include <QString>

#include <functional>

class QWidget;

namespace tovrel {

class AppState;
class Desktop;
class FarmClient;
class FarmToken;
class HeldLeases;
class Notifier;
class Preferences;
class PublishClient;
class UpdateDriver;
class Updater;
namespace NavCommands {
class Actions;
}

// What a main window is built with: the five long-lived objects, created once
// by the application, plus the user's preferences, the notifier, the desktop,
// the built-in backend project, the window-opening actions and the View
// commands. The wall, phone windows and tray get the farm client alone.
struct AppContext {
    FarmClient *farm = nullptr;
    AppState *appState = nullptr;
    PublishClient *publish = nullptr;
    Updater *updater = nullptr;
    UpdateDriver *updateDriver = nullptr;

    Preferences *preferences = nullptr;
    FarmToken *farmToken = nullptr;
    Notifier *notifier = nullptr;
    Desktop *desktop = nullptr;
    // The control leases quitting gives back; none: leases taken are not among them.
    HeldLeases *heldLeases = nullptr;
    BackendSettings backend;
    std::function<void()> openWall;
    std::function<void(const QString &deviceKey)> openPhone;
    // The View menu's commands, one set for the whole application; a window
    // built without them makes its own.
    NavCommands::Actions *commands = nullptr;
    // The fleet's roam map, made afresh each time a page shows it; the
    // callback is called with a phone's key when the operator inspects it.
    std::function<QWidget *(std::function<void(const QString &deviceKey)> onInspectDevice, QWidget *parent)> fleetRoamMap;
    // The other subsystems' views a phone's detail sheet embeds (those of its window).
    std::function<PhoneWindowViews()> phoneViews;
    // Opens the "Set up this Mac" wizard as a sheet over `parent`; unset while
    // no wizard is built in (its button is then disabled).
    std::function<void(QWidget *parent)> openSetupWizard;
};

} // namespace tovrel
