#pragma once

// The farm simulator, a farm client on it, and phone windows wired as the
// application wires them: what the agent drawers' farm tests and
// screenshots start from.
#include "app/AgentWiring.h"
#include "design/Chrome.h"
#include "farm/FarmClient.h"
#include "integration/FarmsimProcess.h"
#include "screens/PhoneWindow.h"
#include "screens/PhoneWindowModel.h"
#include "support/Await.h"
#include "support/PlainPhoneViews.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace tovrel::test {

struct AgentSim {
    FarmsimProcess sim;
    std::unique_ptr<FarmClient> farm;

    bool start(int phones) {
        if (!sim.start(QStringLiteral(FARMSIM_PATH), {"--phones", QString::number(phones), "--no-churn"}))
            return false;
        farm = std::make_unique<FarmClient>(sim.base());
        await(farm->refresh());
        return farm->connected();
    }

    // A phone window on screen with `drawer` open.
    std::unique_ptr<PhoneWindow> window(const DeviceInfo &device, PhoneWindowDrawer drawer) {
        PhoneWindowViews views = test::plainPhoneViews();
        AgentWiring::addTo(views, *farm);
        auto w = std::make_unique<PhoneWindow>(device.key, *farm, views);
        Theme::tovrelChrome(w.get());
        Theme::pills(w.get());
        w->resize(880, 840);
        w->show();
        w->model()->setActiveDrawer(drawer);
        return w;
    }

    // The bodies of the farm requests to `path` the simulator saw.
    QList<QJsonObject> sent(const QString &path) {
        QList<QJsonObject> out;
        for (const QJsonValue &r : sim.get(QStringLiteral("_sim/requests")).object().value("requests").toArray())
            if (r["path"].toString() == path)
                out << r["body"].toObject();
        return out;
    }
};

} // namespace tovrel::test
