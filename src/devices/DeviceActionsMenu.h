#pragma once

#include "farm/DeviceInfo.h"

#include <functional>

class QMenu;
class QWidget;

namespace tovrel {

class FarmClient;

// The card's context menu: open the phone window, the detail sheet (only
// with `onInspectSheet`), release or quarantine, reboot, restart
// WebDriverAgent. Farm actions are fire and forget: the farm client refreshes
// the fleet after a success and reports a failure itself; the same action
// clicked twice is sent twice.
namespace DeviceActionsMenu {

QMenu *build(const DeviceInfo &device, FarmClient &farm, std::function<void(const QString &key)> openPhone,
             std::function<void()> onInspectSheet, QWidget *parent);

} // namespace DeviceActionsMenu
} // namespace tovrel
