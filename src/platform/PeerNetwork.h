#pragma once

#include <memory>

class QNetworkAccessManager;

namespace tovrel {

// The outside peers the application reads from, each through a network
// access manager of its own. Qt 6.4 bounds no reply's headers, and a
// manager's network thread does not return to its loop while a socket of it
// has bytes: a peer sending header lines at full speed holds every request
// of its manager until it stops (abort() ends the reply on the main thread,
// not on that thread). On a manager of its own, such a peer holds up its own
// requests only, which end at their deadlines meanwhile. Each phone's
// WebDriverAgent, the remote Macs' links that must leave at once and a
// release of a control lease have managers of their own besides.
enum class Peer {
    farm,        // the farm daemon
    backend,     // the hosted backend (auth, database) and the web portal's sign-in
    publishing,  // the publishing API and its media storage
    updates,     // the update feed
    maps,        // the map services: tiles, place search, routes
    machineLink, // the control plane and the backend reads of the machine link
    remote,      // the remote Macs
};

namespace PeerNetwork {

// The application's manager of `peer`, made on first use on the main thread.
// It lives as long as the process, and is never deleted: deleting a manager
// whose thread a peer holds blocks the deleting thread for five seconds
// (Qt waits that long for its network thread), so a quit must not do it.
QNetworkAccessManager &of(Peer peer);

// Lets a manager the caller made go without waiting on it. In the next turn
// of the event loop its replies are deleted, as deleting the manager would
// (whoever waits on one sees it gone); the manager itself is deleted once
// its network thread answers again: a request that cannot connect is sent
// through it, and it goes when that request has failed, at once on a thread
// that is free, after the flood on one a peer holds, or never (left to the
// process's end) while the peer goes on. Main thread; the manager must have
// no parent.
void retire(QNetworkAccessManager *manager);

struct Retire {
    void operator()(QNetworkAccessManager *manager) const { retire(manager); }
};
// A manager the holder made for itself, retired when the holder goes.
using Owned = std::unique_ptr<QNetworkAccessManager, Retire>;
Owned own();

} // namespace PeerNetwork
} // namespace tovrel
