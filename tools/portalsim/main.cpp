#include "PortalSim.h"
#include "SimCertificates.h"
#include "SimDatabase.h"
#include "SimHttpsServer.h"
#include "SimMachineApi.h"
#include "SimOperateApi.h"
#include "SimAppcast.h"
#include "SimPublishApi.h"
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
    parser.addOptions({port, dir, user, anonKey, ttl, tunnelDomain});
    parser.process(app);

    std::unique_ptr<QTemporaryDir> temporary;
    QString folder = parser.value(dir);
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("portalsim-XXXXXX")));
        folder = temporary->path();
    } else if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "portalsim: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    QString error;
    const std::optional<SimCertificates> certs = SimCertificates::make(folder, &error);
    if (!certs) {
        std::fprintf(stderr, "portalsim: %s\n", qPrintable(error));
        return 1;
    }

    PortalSim::Options options;
    options.anonKey = parser.value(anonKey);
    options.defaultUser = parser.value(user);
    options.tokenLifetime = parser.value(ttl).toInt();
    PortalSim sim(options);
    if (!options.defaultUser.isEmpty() && !sim.data().user(options.defaultUser)) {
        std::fprintf(stderr, "portalsim: no user %s\n", qPrintable(options.defaultUser));
        return 1;
    }
    SimDatabase database(sim.data(), QDateTime::currentSecsSinceEpoch());
    database.install(sim);
    SimPublishApi publishing(database);
    publishing.install(sim);
    SimMachineApi machines(sim.data());
    machines.install(sim);
    SimTunnelApi tunnels(machines, parser.value(tunnelDomain));
    tunnels.install(sim);
    SimOperateApi operate(machines, folder);
    operate.install(sim);
    SimAppcast appcast;
    appcast.install(sim);
    SimHttpsServer server(certs->certificate, certs->key, sim.faults(),
                          [&sim](const SimRequest &request) { return sim.handle(request); });
    if (!server.listen(quint16(parser.value(port).toUInt()))) {
        std::fprintf(stderr, "portalsim: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("portalsim listening on https://127.0.0.1:%u ca=%s\n", unsigned(server.port()), qPrintable(certs->caPath));
    std::fflush(stdout);
    return app.exec();
}
