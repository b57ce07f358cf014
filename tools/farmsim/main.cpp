// farmsim: a simulated farm daemon on loopback, for the console's tests and
// for working on the console without phones.
//
//   farmsim [--port 8700] [--phones 8] [--fps 15] [--token T] [--seed N]
//           [--lease-ttl S] [--no-churn] [--data-dir D]
//
//   --port 0       picks a free port. The first line on stdout is always
//                  "farmsim listening on 127.0.0.1:<port>", flushed, so a test
//                  can start the program and read where it listens.
//   --fps N        frames a second on every phone's stream (1 to 60).
//   --token T      every farm API request must carry "Authorization: Bearer T"
//                  (HTTP 401 otherwise). The phones' own ports take no token.
//   --seed N       the fleet (UDIDs, job outcomes, failures) follows from it.
//   --lease-ttl S  time to live of control leases, seconds (default 60).
//   --no-churn     no jobs, failures or recoveries happen by themselves; tests
//                  then drive the fleet through the API and the _sim requests.
//   --data-dir D   where run log folders go (default: a temporary folder that
//                  is removed on exit).
//   --state-file F keeps what the operator set up (the fleet with its
//                  contexts, homes and pins, phones on the cable, saved tasks
//                  and triggers) in F across runs: read at start when it
//                  exists (a damaged file stops the start), written whenever
//                  it changes. --phones and --seed then only shape a new fleet.
//   --hostile      every text the farm serves is hostile (markup, right-to-left
//                  and zero-width marks, 10,000 characters or none, emoji,
//                  controls), numbers sit at the edges of JSON, streams have
//                  odd shapes (21:9, 1:20, 1x1, 8000x2) and one sends frames
//                  whose header claims 65,000 x 65,000, and a few records
//                  carry a wrong type; the phones stay ready. --seed picks the
//                  values. The run listed first under Failed has an error of
//                  62 lines, its cause last.
//   --readable     with --hostile: no record carries a wrong type or a number
//                  its field cannot hold, so the console reads every list and
//                  its pages have content to show the hostile texts in.
//   --portal-port P  also serves this Mac's remote-control portal over https
//                  on 127.0.0.1:P (0 picks a free port), as the host named by
//                  --portal-host H with the certificate and key in the PEM
//                  files --portal-cert C and --portal-key K, accepting the
//                  session tokens --portal-tokens T1,T2. The second line on
//                  stdout is then "farmsim portal listening on
//                  127.0.0.1:<port> host=<H>". --portal-pause-limit MS
//                  (30000 unless given) ends a request that stops arriving
//                  for that long.
//   --scale-jobs N   starts with N runs in its history (oldest first, a few
//                  still running or waiting, one in eight failed) and keeps
//                  that many rather than 500.
//   --scale-log-lines N  starts with N lines in its log (half about the
//                  first phone) and keeps that many rather than 5,000.
//   --scale-overflowing  answers every run and log line it holds, whatever
//                  "limit" or "n" the request asks, as an older daemon does.
//
// Besides the farm API it answers test-only requests under "_sim/":
//   POST _sim/faults        {"path": "devices", "method"?: "GET", "status"?: 503,
//                            "body"?: {...}, "count"?: 1 (0: until cleared),
//                            "delay_ms"?: 0, "drop"?: false, "target"?: "api"|"wda"}
//   GET  _sim/faults, POST _sim/faults/clear
//   POST _sim/phones        {"action": "plug", "udid"?, "name"?, "model"?, "platform"?, "state"?}
//                           {"action": "unplug"|"replug", "key"|"udid"}
//                           {"action": "medic", "key", "outcome", "rung"?, "message"?}: the repair's verdict
//   GET  _sim/touches?device=<key>, POST _sim/touches/clear?device=<key>
//   GET  _sim/requests      the last 500 farm API requests (method, path, query, body)
//   POST _sim/jobs          {"suite"?, "priority"?, "device"?, "outcome"?, "duration_s"?}
//                           {"status": any word, "suite"?, "device"?, "attempts"?, "recording"? (reported as
//                            "result_path"), "error"?, "duration_s"?, "ago_s"?}: a job kept exactly as given
//   POST _sim/logs          {"lines": ["any text", ...], "device"?}: appended to the log as given
//                           {"rate": n}: the farm writes n lines a second by itself (0 stops)
//   POST _sim/agent         {"run_ids"?: false}: runs started from now on name no run id
//                           {"end": phone, "reason"?: "error"}: ends the phone's running run now
//   POST _sim/library       {"tasks": n, "triggers"?: m}: n saved tasks and m triggers on them (up to
//                           100,000 each), put in at once; no trigger fires within a day
//   POST _sim/tick          advance the simulation now
//   GET|POST _sim/portal    the remote-control portal's requests and test
//                           controls (see RemotePortal.h)
#include "FarmState.h"
#include "PhoneServers.h"
#include "RemotePortal.h"
#include "SimHttpServer.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "core/SmallFile.h"

#include <QCommandLineParser>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bounds of what is read from files at start: far above any saved fleet and
// any certificate or key.
constexpr qint64 stateLimit = qint64(64) << 20;
constexpr qint64 pemLimit = 1 << 20;
int g_signalFd[2] = {-1, -1};

void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] auto n = ::write(g_signalFd[0], &b, 1);
}
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("farmsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated farm daemon on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("API port; 0 picks a free one."), QStringLiteral("port"), QStringLiteral("8700"));
    const QCommandLineOption phones(QStringLiteral("phones"), QStringLiteral("Phones in the fleet."), QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption fps(QStringLiteral("fps"), QStringLiteral("Frames a second on every phone's stream."), QStringLiteral("n"), QStringLiteral("15"));
    const QCommandLineOption token(QStringLiteral("token"), QStringLiteral("Bearer token every API request must carry."), QStringLiteral("token"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the simulation."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption ttl(QStringLiteral("lease-ttl"), QStringLiteral("Control lease time to live, seconds."), QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption noChurn(QStringLiteral("no-churn"), QStringLiteral("Nothing happens by itself."));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Folder for run logs."), QStringLiteral("dir"));
    const QCommandLineOption hostile(
        QStringLiteral("hostile"),
        QStringLiteral("Serve hostile values: markup, right-to-left and zero-width marks, 10,000-character and empty "
                       "texts, emoji, controls, numbers at the edges of JSON, odd stream shapes, a few records of the "
                       "wrong type. Deterministic for a --seed."));
    const QCommandLineOption longNames(
        QStringLiteral("long-names"),
        QStringLiteral("Serve plain texts as long as a real farm's get: rack positions in the phones' names, full "
                       "model descriptions, a dropped pin and a long place, long roles and account names."));
    const QCommandLineOption readable(
        QStringLiteral("readable"),
        QStringLiteral("With --hostile: no record carries a wrong type or a number its field cannot hold, so every "
                       "list reads and the pages have content."));
    const QCommandLineOption stateFile(QStringLiteral("state-file"),
                                       QStringLiteral("File that keeps the fleet, contexts, tasks and triggers across runs."),
                                       QStringLiteral("file"));
    const QCommandLineOption scaleJobs(QStringLiteral("scale-jobs"), QStringLiteral("Runs in the history at start, all kept."), QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption scaleLogLines(QStringLiteral("scale-log-lines"), QStringLiteral("Lines in the log at start, all kept."), QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption scaleOverflowing(
        QStringLiteral("scale-overflowing"),
        QStringLiteral("Answer every run and log line held, whatever \"limit\" or \"n\" a request asks."));
    const QCommandLineOption portalPort(QStringLiteral("portal-port"), QStringLiteral("Remote-control portal port; 0 picks a free one."), QStringLiteral("port"));
    const QCommandLineOption portalHost(QStringLiteral("portal-host"), QStringLiteral("The portal's host name."), QStringLiteral("host"));
    const QCommandLineOption portalCert(QStringLiteral("portal-cert"), QStringLiteral("The portal's certificate (PEM)."), QStringLiteral("file"));
    const QCommandLineOption portalKey(QStringLiteral("portal-key"), QStringLiteral("The portal's private key (PEM)."), QStringLiteral("file"));
    const QCommandLineOption portalTokens(QStringLiteral("portal-tokens"), QStringLiteral("Session tokens the portal accepts, comma-separated."), QStringLiteral("tokens"));
    const QCommandLineOption portalPause(QStringLiteral("portal-pause-limit"),
                                         QStringLiteral("How long a portal request may stop arriving before its connection is ended, ms."),
                                         QStringLiteral("ms"), QStringLiteral("30000"));
    parser.addOptions({port, phones, fps, token, seed, ttl, noChurn, dataDir, stateFile, hostile, readable, longNames, scaleJobs, scaleLogLines, scaleOverflowing, portalPort, portalHost, portalCert, portalKey, portalTokens, portalPause});
    parser.process(app);

    bool okPort = false, okPhones = false, okFps = false, okSeed = false, okTtl = false, okJobs = false, okLines = false;
    const int portValue = parser.value(port).toInt(&okPort);
    const int fpsValue = parser.value(fps).toInt(&okFps);
    farmsim::FarmState::Options options;
    options.phones = parser.value(phones).toInt(&okPhones);
    options.seed = parser.value(seed).toUInt(&okSeed);
    options.leaseTtlS = parser.value(ttl).toDouble(&okTtl);
    options.churn = !parser.isSet(noChurn);
    options.dataDir = parser.value(dataDir);
    options.hostile = parser.isSet(hostile);
    options.longNames = parser.isSet(longNames);
    options.readable = parser.isSet(readable);
    options.scaleJobs = parser.value(scaleJobs).toInt(&okJobs);
    options.scaleLogLines = parser.value(scaleLogLines).toInt(&okLines);
    options.scaleOverflowing = parser.isSet(scaleOverflowing);
    if (!okPort || portValue < 0 || portValue > 65535 || !okPhones || options.phones < 0 || options.phones > 500
        || !okFps || fpsValue < 1 || fpsValue > 60 || !okSeed || !okTtl || options.leaseTtlS <= 0
        || !okJobs || options.scaleJobs < 0 || options.scaleJobs > 1'000'000
        || !okLines || options.scaleLogLines < 0 || options.scaleLogLines > 1'000'000) {
        QTextStream(stderr) << "farmsim: a flag has a value out of range; see --help\n";
        return 2;
    }

    farmsim::FarmState state(tovrel::Clock::system(), options);
    if (parser.isSet(stateFile)) {
        const QString path = parser.value(stateFile);
        // The file lies in the user's state folder, where anything may stand
        // at its name: nothing is waited on, nor read past a bound.
        const tovrel::SmallFile saved = tovrel::SmallFile::read(path, stateLimit);
        if (saved.kind != tovrel::SmallFile::Kind::absent) {
            QString error;
            const tovrel::Result<QJsonValue> parsed =
                saved.ok() ? tovrel::json::parse(saved.bytes)
                           : tovrel::Result<QJsonValue>(tovrel::Error(
                                 saved.kind == tovrel::SmallFile::Kind::directory ? QStringLiteral("a folder") : saved.problem()));
            if (!parsed || !parsed->isObject() || !state.restoreState(parsed->toObject(), &error)) {
                QTextStream(stderr) << "farmsim: " << path << " cannot be read ("
                                    << (!parsed ? parsed.message() : error.isEmpty() ? QStringLiteral("not an object") : error)
                                    << "); remove it to start from a new fleet\n";
                return 1;
            }
        }
        // Written as a whole, so a farmsim ended at any moment leaves the
        // old state or the new; only when it really changed.
        auto written = std::make_shared<QByteArray>();
        const auto save = [&state, path, written] {
            const QByteArray bytes = QJsonDocument(state.savedState()).toJson(QJsonDocument::Compact);
            if (bytes == *written)
                return;
            const tovrel::Status done = tovrel::AtomicFile::write(path, bytes, {0600, false, false});
            if (done)
                *written = bytes;
            else
                QTextStream(stderr) << "farmsim: the state could not be saved: " << done.message() << "\n";
        };
        QObject::connect(&state, &farmsim::FarmState::stateChanged, &state, save);
        save();
    }
    farmsim::PhoneServers phoneServers(state, fpsValue);
    std::unique_ptr<farmsim::RemotePortal> portal;
    farmsim::SimHttpServer api(
        state.faults(), QStringLiteral("api"),
        [&state, &portal](const QString &method, const QString &path, const QUrlQuery &query, const QByteArray &body) {
            if (portal && path == QLatin1String("_sim/portal"))
                return portal->control(method, QJsonDocument::fromJson(body).object());
            return state.handle(method, path, query, body);
        },
        parser.value(token).toUtf8());
    const quint16 bound = api.listen(QHostAddress::LocalHost, quint16(portValue));
    if (bound == 0) {
        QTextStream(stderr) << "farmsim: cannot listen on 127.0.0.1:" << portValue << "\n";
        return 1;
    }
    std::fprintf(stdout, "farmsim listening on 127.0.0.1:%u\n", unsigned(bound));
    std::fflush(stdout);

    if (parser.isSet(portalPort)) {
        bool okPortal = false;
        const int portalPortValue = parser.value(portalPort).toInt(&okPortal);
        // Kept in portalsim's state folder: read as the state file is.
        const tovrel::SmallFile certFile = tovrel::SmallFile::read(parser.value(portalCert), pemLimit);
        const tovrel::SmallFile keyFile = tovrel::SmallFile::read(parser.value(portalKey), pemLimit);
        farmsim::RemotePortal::Options portalOptions;
        portalOptions.host = parser.value(portalHost);
        portalOptions.tokens = parser.value(portalTokens).split(QLatin1Char(','), Qt::SkipEmptyParts);
        bool okPause = false;
        portalOptions.pauseLimitMs = parser.value(portalPause).toInt(&okPause);
        if (certFile.ok())
            portalOptions.certificate = QSslCertificate(certFile.bytes, QSsl::Pem);
        if (keyFile.ok())
            portalOptions.key = QSslKey(keyFile.bytes, QSsl::Rsa, QSsl::Pem);
        if (!okPortal || portalPortValue < 0 || portalPortValue > 65535 || portalOptions.host.isEmpty() || !okPause
            || portalOptions.pauseLimitMs < 1
            || portalOptions.certificate.isNull() || portalOptions.key.isNull()) {
            QTextStream(stderr) << "farmsim: the portal needs --portal-host, a readable --portal-cert and --portal-key, and a --portal-pause-limit of 1 ms or more\n";
            return 2;
        }
        portal = std::make_unique<farmsim::RemotePortal>(state, portalOptions);
        const quint16 portalBound = portal->listen(quint16(portalPortValue));
        if (portalBound == 0) {
            QTextStream(stderr) << "farmsim: cannot listen on 127.0.0.1:" << portalPortValue << "\n";
            return 1;
        }
        std::fprintf(stdout, "farmsim portal listening on 127.0.0.1:%u host=%s\n", unsigned(portalBound),
                     qPrintable(portalOptions.host));
        std::fflush(stdout);
    }

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &state, &farmsim::FarmState::tick);
    ticker.start(100);

    // A terminated farmsim still removes its temporary folder.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) == 0) {
        auto *notifier = new QSocketNotifier(g_signalFd[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    return app.exec();
}
