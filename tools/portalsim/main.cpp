#include "PortalSim.h"
#include "SimCertificates.h"
#include "SimDatabase.h"
#include "SimHttpsServer.h"
#include "SimMachineApi.h"
#include "SimOperateApi.h"
#include "SimAppcast.h"
#include "SimPublishApi.h"
#include "SimStateDir.h"
#include "SimTunnelApi.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

// portalsim: the maker's portal, the backend's auth service and database
// interface, and the publishing API with its media storage on loopback,
// over https with a CA made at start. The first line of output names the
// address and the CA file to trust.
//
// With --state-dir its world outlives a run: the folder keeps the CA and
// certificates, the port (taken again unless something else holds it; --port
// overrides it) and the data the clients changed (sessions, tables, uploads,
// machines, tunnels).
//
// With --hostile every name, address, caption and sentence it serves is
// hostile (markup, right-to-left and zero-width marks, 10,000 characters or
// none, emoji, controls), times and numbers sit at the edges and a few rows
// carry a wrong type; --seed picks the values. Users are then named by id.
// --readable leaves out the wrong types and the numbers no field of theirs can
// hold, so the console reads every table and its pages show the hostile texts.
// Both --hostile and --long-names add a post waiting for a decision under a
// caption of 41 lines and a failed post with a long traceback.
//
// --scale-approvals N adds N posts of the first organisation waiting for
// approval, most of them for its first user's decision (saved data in
// --state-dir takes their place, as it does the other rows').
//
// --pause-limit MS ends a request of which nothing has come for that long
// (30 s unless given): answered 408, its body not kept.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("portalsim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Tovrel portal and auth service (https, own CA)."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1; 0 picks a free one."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("Folder for the CA and certificates."),
                                 QStringLiteral("dir"));
    const QCommandLineOption stateDir(
        QStringLiteral("state-dir"),
        QStringLiteral("Folder that keeps the CA, the port and the data across runs (instead of --dir)."),
        QStringLiteral("dir"));
    const QCommandLineOption signInPage(
        QStringLiteral("sign-in-page"),
        QStringLiteral("The browser sign-in shows a page with a button for each user, unless its address names one."));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("User (e-mail or id) who signs in by default; the first otherwise."),
                                  QStringLiteral("user"));
    const QCommandLineOption anonKey(QStringLiteral("anon-key"), QStringLiteral("The backend's public client key."),
                                     QStringLiteral("key"), QStringLiteral("portalsim-anon-key"));
    const QCommandLineOption ttl(QStringLiteral("token-ttl"), QStringLiteral("Access token lifetime in seconds."),
                                 QStringLiteral("seconds"), QStringLiteral("3600"));
    const QCommandLineOption tunnelDomain(QStringLiteral("tunnel-domain"),
                                          QStringLiteral("Domain of the tunnel hosts it hands out (<uuid>.<domain>)."),
                                          QStringLiteral("domain"), QStringLiteral("tunnels.portalsim.test"));
    const QCommandLineOption hostile(
        QStringLiteral("hostile"),
        QStringLiteral("Serve hostile values: markup, right-to-left and zero-width marks, 10,000-character and empty "
                       "texts, emoji, controls, times and numbers at the edges, a few rows of the wrong type. "
                       "Deterministic for a --seed; users are then named by id."));
    const QCommandLineOption readable(
        QStringLiteral("readable"),
        QStringLiteral("With --hostile: no row carries a wrong type or a number its field cannot hold, so every "
                       "table reads and the pages have content."));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the --hostile values."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption longNames(
        QStringLiteral("long-names"),
        QStringLiteral("Organisation and machine names as long as real ones get, one of each written as one word; a "
                       "post waiting for a decision under a caption of 41 lines and a failed one with a traceback."));
    const QCommandLineOption scaleApprovals(QStringLiteral("scale-approvals"),
                                            QStringLiteral("More posts of the first organisation waiting for approval."),
                                            QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption pauseLimit(
        QStringLiteral("pause-limit"),
        QStringLiteral("Milliseconds a request may send nothing before it is ended: answered 408, its body not "
                       "kept (") +
            QString::number(SimHttpsServer::defaultPauseLimitMs) + QStringLiteral(" unless given)."),
        QStringLiteral("ms"), QString::number(SimHttpsServer::defaultPauseLimitMs));
    parser.addOptions({port, dir, stateDir, user, anonKey, ttl, tunnelDomain, signInPage, hostile, readable, seed,
                       longNames, scaleApprovals, pauseLimit});
    parser.process(app);

    std::unique_ptr<QTemporaryDir> temporary;
    std::unique_ptr<SimStateDir> state;
    QString folder = parser.value(dir);
    QString error;
    if (parser.isSet(stateDir)) {
        if (parser.isSet(dir)) {
            std::fprintf(stderr, "portalsim: give --dir or --state-dir, not both\n");
            return 2;
        }
        state = SimStateDir::open(parser.value(stateDir), &error);
        if (!state) {
            std::fprintf(stderr, "portalsim: %s\n", qPrintable(error));
            return 1;
        }
        folder = state->path();
    } else if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("portalsim-XXXXXX")));
        folder = temporary->path();
    } else if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "portalsim: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    const std::optional<SimCertificates> certs =
        state ? SimCertificates::keep(folder, &error) : SimCertificates::make(folder, &error);
    if (!certs) {
        std::fprintf(stderr, "portalsim: %s\n", qPrintable(error));
        return 1;
    }

    PortalSim::Options options;
    options.anonKey = parser.value(anonKey);
    options.defaultUser = parser.value(user);
    options.tokenLifetime = parser.value(ttl).toInt();
    options.signInPage = parser.isSet(signInPage);
    bool seedOk = false;
    const HostileValues hostileValues(parser.value(seed).toUInt(&seedOk));
    if (!seedOk) {
        std::fprintf(stderr, "portalsim: --seed takes a whole number\n");
        return 2;
    }
    const bool isHostile = parser.isSet(hostile);
    SimData world = isHostile ? SimData::hostile(hostileValues) : SimData::standard();
    if (parser.isSet(longNames))
        world = SimData::longNames(std::move(world));
    PortalSim sim(options, world);
    if (!options.defaultUser.isEmpty() && !sim.data().user(options.defaultUser)) {
        std::fprintf(stderr, "portalsim: no user %s\n", qPrintable(options.defaultUser));
        return 1;
    }
    bool waitingOk = false;
    const int waiting = parser.value(scaleApprovals).toInt(&waitingOk);
    if (!waitingOk || waiting < 0 || waiting > 1'000'000) {
        std::fprintf(stderr, "portalsim: --scale-approvals takes a whole number up to 1000000\n");
        return 2;
    }
    bool pauseOk = false;
    const int pause = parser.value(pauseLimit).toInt(&pauseOk);
    if (!pauseOk || pause < 1 || pause > 3'600'000) {
        std::fprintf(stderr, "portalsim: --pause-limit takes a whole number of milliseconds from 1 to 3600000\n");
        return 2;
    }
    SimDatabase database(sim.data(), QDateTime::currentSecsSinceEpoch());
    database.addWaitingPosts(sim.data(), waiting, QDateTime::currentSecsSinceEpoch());
    database.install(sim);
    if (isHostile) {
        database.makeHostile(hostileValues, parser.isSet(readable));
        sim.setHostile(hostileValues);
    }
    if (isHostile || parser.isSet(longNames))
        database.addLongReads(sim.data(), QDateTime::currentSecsSinceEpoch());
    SimPublishApi publishing(database);
    publishing.install(sim);
    SimMachineApi machines(sim.data());
    machines.install(sim);
    if (isHostile)
        machines.makeHostile(hostileValues);
    if (parser.isSet(longNames))
        machines.addLongNames();
    SimTunnelApi tunnels(machines, parser.value(tunnelDomain));
    tunnels.install(sim);
    SimOperateApi operate(machines, folder);
    operate.install(sim);
    SimAppcast appcast;
    appcast.install(sim);
    if (isHostile)
        appcast.makeHostile(hostileValues);

    auto snapshot = [&] {
        return QJsonObject{{"version", 1},
                           {"sessions", sim.sessionsState()},
                           {"tables", database.state()},
                           {"publishing", publishing.state()},
                           {"machines", machines.state()},
                           {"tunnels", tunnels.state()}};
    };
    if (state) {
        publishing.keepMediaIn(state->mediaFolder());
        const std::optional<QJsonObject> saved = state->load(&error);
        if (!saved || (!saved->isEmpty() && saved->value("version").toInt() != 1)) {
            std::fprintf(stderr, "portalsim: %s; remove %s to start from empty state\n",
                         qPrintable(saved ? QStringLiteral("the saved data is of an unknown version") : error),
                         qPrintable(state->path()));
            return 1;
        }
        if (!saved->isEmpty()) {
            sim.restoreSessions(saved->value("sessions").toArray());
            database.restore(saved->value("tables").toObject());
            publishing.restore(saved->value("publishing").toObject());
            machines.restore(saved->value("machines").toArray());
            tunnels.restore(saved->value("tunnels").toArray());
        }
    }

    // Whatever changes the world is written at once: the simulator may be
    // ended by a signal at any moment.
    SimHttpsServer server(certs->certificate, certs->key, sim.faults(), [&](const SimRequest &request) {
        SimResponse response = sim.handle(request);
        if (state && request.method != "GET") {
            QString why;
            if (!state->save(snapshot(), &why))
                std::fprintf(stderr, "portalsim: the state could not be saved: %s\n", qPrintable(why));
        }
        return response;
    });
    server.setPauseLimit(pause);
    // Uploads as large as the app sends go to a file as they come, never held
    // whole: into the media folder, which keeps them, or else beside the
    // certificates until they have been answered. One the storage refuses on
    // its address and headers is answered before its body comes.
    server.streamBodies("PUT", SimPublishApi::uploadPrefix, SimPublishApi::mediaLimit,
                        state ? state->mediaFolder() : folder,
                        [&publishing](const SimRequest &request) { return publishing.wantsBody(request); });
    const bool portGiven = parser.isSet(port);
    const quint16 wanted = portGiven ? quint16(parser.value(port).toUInt()) : state ? state->savedPort() : 0;
    bool listening = server.listen(wanted);
    // The port of the last run is taken: any free one, and the next run tries that.
    if (!listening && !portGiven && wanted != 0)
        listening = server.listen(0);
    if (!listening) {
        std::fprintf(stderr, "portalsim: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    if (state && !state->savePort(server.port(), &error))
        std::fprintf(stderr, "portalsim: the port could not be saved: %s\n", qPrintable(error));
    std::printf("portalsim listening on https://127.0.0.1:%u ca=%s\n", unsigned(server.port()), qPrintable(certs->caPath));
    std::fflush(stdout);
    return app.exec();
}
