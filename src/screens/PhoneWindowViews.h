#pragma once

#include "farm/DeviceInfo.h"
#include "screens/InteractiveScreenModel.h"

#include <QString>

#include <functional>

class QWidget;

namespace tovrel {

// The views of other subsystems that a phone window (and a phone's detail
// sheet) embeds, made on demand: the roam panel and button, the agent chat
// and the agent context editor. Every maker must be given; the two hooks that
// hand a made view the phone anew may be left out.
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
};

} // namespace tovrel
