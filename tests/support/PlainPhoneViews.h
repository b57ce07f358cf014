#pragma once

#include "screens/PhoneWindowViews.h"

#include <QWidget>

namespace tovrel::test {

// What a phone window and a detail sheet embed from other subsystems, as
// plain widgets named after their place: for tests of everything around
// them. A test that looks at one of them puts the real maker in its place.
inline PhoneWindowViews plainPhoneViews() {
    const auto plain = [](const QString &name, QWidget *parent) {
        auto *w = new QWidget(parent);
        w->setObjectName(name);
        return w;
    };
    PhoneWindowViews views;
    views.roamPanel = [plain](const QString &, QWidget *parent) -> QWidget * { return plain("roamPanel", parent); };
    views.agentChat = [plain](const QString &, const QString &, QWidget *parent) -> QWidget * {
        return plain("agentChat", parent);
    };
    views.contextEditor = [plain](const QString &, QWidget *parent) -> QWidget * {
        return plain("contextEditor", parent);
    };
    views.roamButton = [plain](const DeviceInfo &, QWidget *parent) -> QWidget * { return plain("roamButton", parent); };
    return views;
}

} // namespace tovrel::test
