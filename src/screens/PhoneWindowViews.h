#pragma once

#include "farm/DeviceInfo.h"
#include "screens/InteractiveScreenModel.h"

#include <QString>

#include <functional>

class QWidget;

namespace tovrel {

// The views of other subsystems that a phone window embeds, made on demand:
// the roam panel and button, the agent chat and the agent context editor.
// Until those subsystems provide theirs, stand-ins name what goes there.
struct PhoneWindowViews {
    std::function<QWidget *(const QString &key, QWidget *parent)> roamPanel;
    std::function<QWidget *(const QString &name, const QString &key, QWidget *parent)> agentChat;
    // Hands the open chat view the phone's name after every change of the
    // fleet (a rename on the farm); none leaves the view as it was made.
    std::function<void(QWidget *chat, const QString &name)> renameAgentChat;
    std::function<QWidget *(const QString &key, QWidget *parent)> contextEditor;
    // The header's GPS button, made once per window: an open popover and
    // what the operator typed in it must survive the polls of a moving phone.
    std::function<QWidget *(const DeviceInfo &device, QWidget *parent)> roamButton;
    // Hands the button the phone as last polled; none leaves it as made.
    std::function<void(QWidget *button, const DeviceInfo &device)> showRoamDevice;
    // For the interactive screen; a missing lease sender becomes the farm.
    InteractiveScreenModel::Ports screen;

    static PhoneWindowViews standIns();
    // The roam panel, agent chat and context editor left unset become stand-ins.
    void fillDrawersWithStandIns();
};

} // namespace tovrel
