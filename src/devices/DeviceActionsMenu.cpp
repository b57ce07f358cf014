/*
 * Turns the list from DeviceCardFacts::menuItems() into a QMenu owned by `parent`. An item with no
 * text becomes a separator; "open" and "inspect" run the caller's callbacks, and any other action
 * string goes to the farm client as it is.
 */
#include "devices/DeviceActionsMenu.h"

#include "devices/DeviceCardFacts.h"
#include "farm/FarmClient.h"

#include <QMenu>
#include <QPointer>

namespace tovrel::DeviceActionsMenu {

QMenu *build(const DeviceInfo &device, FarmClient &farm, std::function<void(const QString &)> openPhone,
             std::function<void()> onInspectSheet, QWidget *parent) {
    auto *menu = new QMenu(parent);
    const QString key = device.key;
    // The menu can outlive the client, so the handler checks this pointer before it sends; the key
    // is copied for the same reason.
    QPointer<FarmClient> client(&farm);
    for (const DeviceCardFacts::MenuItem &item : DeviceCardFacts::menuItems(device, bool(onInspectSheet))) {
        if (item.text.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction *a = menu->addAction(item.text);
        a->setData(item.action);
        if (item.action == QLatin1String("open")) {
            QObject::connect(a, &QAction::triggered, menu, [openPhone, key] {
                if (openPhone)
                    openPhone(key);
            });
        } else if (item.action == QLatin1String("inspect")) {
            // Called without a check: menuItems() was told whether the callback exists, and must
            // offer this item only if it does.
            QObject::connect(a, &QAction::triggered, menu, [onInspectSheet] { onInspectSheet(); });
        } else {
            const QString action = item.action;
            QObject::connect(a, &QAction::triggered, menu, [client, key, action] {
                if (client)
                    client->deviceAction(key, action);
            });
        }
    }
    return menu;
}

} // namespace tovrel::DeviceActionsMenu
