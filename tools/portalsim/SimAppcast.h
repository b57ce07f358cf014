#pragma once

#include "SimHttp.h"

class HostileValues;
class PortalSim;

// The release feed:
//   GET  /appcast.xml              the feed last set (an empty channel at first)
//   GET  /appcast-moved.xml        302 to /appcast.xml on this server
//   GET  /appcast-insecure.xml     302 to http://<this host>/appcast.xml (a downgrade)
//   POST /_sim/appcast             the body becomes the feed, byte for byte
// Other statuses come through /_sim/faults.
class SimAppcast {
public:
    void install(PortalSim &sim);
    // A feed whose titles, release notes and versions are hostile (as far
    // as XML carries them), with an update newer than any build.
    void makeHostile(const HostileValues &values);

private:
    QByteArray m_feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Tovrel</title></channel></rss>\n";
};
