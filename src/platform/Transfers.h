#pragma once

#include "platform/Transfer.h"

#include <QCoroTask>

#include <memory>

namespace tovrel {

// The outside peers the application talks to. Each has connections and a
// thread of its own (Transfers::of), so a peer that floods, trickles or
// never answers holds up only its own requests, and none of them holds up
// a later one: a transfer never waits for another to end.
enum class Peer {
    farm,          // the farm daemon
    backend,       // the hosted backend (auth, database) and the web portal's sign-in
    publishing,    // the publishing API and its media storage
    updates,       // the update feed
    maps,          // the map services: tiles, place search, routes
    machineLink,   // the control plane and the backend reads of the machine link
    remote,        // the remote Macs' sessions and phone requests
    remoteStreams, // the remote Macs' phone screens
    phones,        // each phone's WebDriverAgent
};

// Where a client's requests go: start() sends one and hands back the call
// that ends with its answer. The live ones are the peers' (of()); tests put
// fakes in their place.
class Transfers {
public:
    virtual ~Transfers() = default;

    // Sends `request`; the call is made on, and ends on, the calling thread.
    virtual std::shared_ptr<Transfer::Call> start(Transfer::Request request) = 0;

    // Sends `request` and waits for its end.
    QCoro::Task<Transfer::Read> send(Transfer::Request request);

    // The application's transfers to `peer`, made on first use; they last
    // as long as the process.
    static Transfers &of(Peer peer);
};

} // namespace tovrel
