/*
 * Makes a set of placeholder views for the drawers and a plain GPS button, and fills the gaps in a
 * set that the caller has partly given. Each maker hands its new widget the parent it was called
 * with.
 */
#include "screens/PhoneWindowViews.h"

#include "design/ButtonStyles.h"
#include "design/Icons.h"
#include "design/Theme.h"
#include "farm/RoamFormat.h"
#include "screens/DrawerStandIn.h"

#include <QPushButton>

namespace tovrel {

PhoneWindowViews PhoneWindowViews::standIns() {
    PhoneWindowViews views;
    views.roamPanel = [](const QString &key, QWidget *parent) -> QWidget * {
        return new DrawerStandIn(QStringLiteral(SYM("location")), QStringLiteral("Roam GPS"), key, parent);
    };
    views.agentChat = [](const QString &name, const QString &key, QWidget *parent) -> QWidget * {
        // A phone without a name is shown by its key, so the placeholder still says which phone it
        // stands for.
        return new DrawerStandIn(QStringLiteral(SYM("bubble.left.and.bubble.right.fill")),
                                 QStringLiteral("AI Chat"), name.isEmpty() ? key : name, parent);
    };
    views.contextEditor = [](const QString &key, QWidget *parent) -> QWidget * {
        return new DrawerStandIn(QStringLiteral(SYM("person.crop.circle")), QStringLiteral("Agent context"), key,
                                 parent);
    };
    views.roamButton = [](const DeviceInfo &device, QWidget *parent) -> QWidget * {
        auto *button = new QPushButton(parent);
        button->setIcon(Icons::icon(QStringLiteral(SYM("location")), Theme::ash));
        Theme::iconButtonStyle(button);
        // The roam state as the badges word it; the popover comes with roam.
        button->setToolTip(RoamFormat::badgeSummary(device.roam));
        button->setAccessibleName(QStringLiteral("GPS"));
        return button;
    };
    // Rewrites just the tooltip, in the same wording as when the button was made, so the button
    // itself lives on from poll to poll.
    views.showRoamDevice = [](QWidget *button, const DeviceInfo &device) {
        button->setToolTip(RoamFormat::badgeSummary(device.roam));
    };
    return views;
}

// Covers the three drawer makers only. The GPS button, the two hooks and the screen's ports stay
// as the caller left them, so a missing roamButton is still missing afterwards.
void PhoneWindowViews::fillDrawersWithStandIns() {
    const PhoneWindowViews fallback = standIns();
    if (!roamPanel)
        roamPanel = fallback.roamPanel;
    if (!agentChat)
        agentChat = fallback.agentChat;
    if (!contextEditor)
        contextEditor = fallback.contextEditor;
}

} // namespace tovrel
