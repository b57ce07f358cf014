#include "SimAppcast.h"

#include "PortalSim.h"

void SimAppcast::install(PortalSim &sim) {
    sim.route("GET", QStringLiteral("/appcast.xml"), [this](const SimRequest &) {
        return SimResponse{200, {{"Content-Type", "application/rss+xml"}}, m_feed};
    });
    sim.route("GET", QStringLiteral("/appcast-moved.xml"),
              [](const SimRequest &) { return SimResponse::redirect("/appcast.xml"); });
    // Down to plain http: on this server's own port, or with "?port=" to a
    // port of this machine where a plain http server may well answer.
    sim.route("GET", QStringLiteral("/appcast-insecure.xml"), [](const SimRequest &r) {
        bool ok = false;
        const int port = r.query.queryItemValue(QStringLiteral("port")).toInt(&ok);
        if (ok && port > 0 && port < 65536)
            return SimResponse::redirect("http://127.0.0.1:" + QByteArray::number(port) + "/appcast.xml");
        return SimResponse::redirect("http://" + r.header("host") + "/appcast.xml");
    });
    sim.route("POST", QStringLiteral("/_sim/appcast"), [this](const SimRequest &r) {
        m_feed = r.body;
        return SimResponse::json(200, {{"bytes", int(m_feed.size())}});
    });
}
