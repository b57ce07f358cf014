#include "SimAppcast.h"

#include "PortalSim.h"

void SimAppcast::install(PortalSim &sim) {
    sim.route("GET", QStringLiteral("/appcast.xml"), [this](const SimRequest &) {
        return SimResponse{200, {{"Content-Type", "application/rss+xml"}}, m_feed};
    });
    sim.route("GET", QStringLiteral("/appcast-moved.xml"),
              [](const SimRequest &) { return SimResponse::redirect("/appcast.xml"); });
    sim.route("GET", QStringLiteral("/appcast-insecure.xml"), [](const SimRequest &r) {
        return SimResponse::redirect("http://" + r.header("host") + "/appcast.xml");
    });
    sim.route("POST", QStringLiteral("/_sim/appcast"), [this](const SimRequest &r) {
        m_feed = r.body;
        return SimResponse::json(200, {{"bytes", int(m_feed.size())}});
    });
}
