#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"
#include "portalsim/PortalSimProcess.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "support/FreePort.h"
#include "support/SourceTree.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroNetworkReply>
#include <QCoroTask>

#include <list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovrel;

// scripts/start-app.sh run as an operator runs it, in a tree laid out like
// the source tree: the scripts are the real ones, the simulators the built
// ones, and the application a stand-in that writes down the environment it
// was started with and runs until the test lets it quit. The user's home,
// state, configuration and runtime folders are temporary, and the farm
// address names a free port, so nothing of the machine's own is touched.
class StartScriptTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    int farmPort = 0;
    MemorySecretStore store; // the app's session store, kept across its runs
    QString firstBase;
    QByteArray firstCa;
    QString portalBase; // of the portal simulator now running
    test::PortalSimControl portal{net, portalBase};
    std::list<QProcess> scripts;

    QString path(const QString &name) const { return tmp.filePath(name); }

    static bool writeExecutable(const QString &file, const QByteArray &text) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return false;
        f.close();
        return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    static QByteArray readFile(const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QProcess &startScript(const QString &farmUrl, const QStringList &arguments = {}) {
        QProcess &script = scripts.emplace_back();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"TOVREL_PORTAL_BASE", "KESTRELGROVE_SUPABASE_URL", "KESTRELGROVE_SUPABASE_ANON_KEY",
                                 "TOVREL_EXTRA_CA_CERTS", "TOVREL_REMOTE_ROUTES", "TOVREL_TUNNEL_DOMAIN"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home/.local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("home/.cache")));
        env.insert(QStringLiteral("TOVREL_FARM_URL"), farmUrl);
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(path(QStringLiteral("tree/scripts/start-app.sh")), arguments);
        return script;
    }

    // What the running stand-in was started with; empty while none runs.
    QHash<QString, QString> appEnvironment() const {
        QHash<QString, QString> out;
        for (const QByteArray &line : readFile(path(QStringLiteral("app/env"))).split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        return out;
    }

    // Lets the stand-in quit, as the operator quits the app.
    void quitApp() {
        const int fd = ::open(QFile::encodeName(path(QStringLiteral("app/quit"))).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            [[maybe_unused]] const auto n = ::write(fd, "\n", 1);
            ::close(fd);
        }
    }

    bool answers(int port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        return socket.waitForConnected(test::kPatienceMs);
    }

    QJsonObject farm(const QByteArray &method, const QString &route, const QJsonObject &body = {}) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(farmPort).arg(route)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = net.sendCustomRequest(request, method, QJsonDocument(body).toJson());
        QCoro::waitFor(qCoro(reply).waitForFinished());
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        QDir dir(tmp.path());
        for (const char *sub : {"home", "state", "app", "tree/build/default/src/app", "tree/build/default/tools/farmsim",
                                "tree/build/default/tools/portalsim"})
            QVERIFY(dir.mkpath(QString::fromLatin1(sub)));
        QVERIFY2(!test::sourceDir().isEmpty(), test::kNoSourceDir);
        QVERIFY(QFile::link(test::sourceDir() + QStringLiteral("/scripts"), path(QStringLiteral("tree/scripts"))));
        QVERIFY(QFile::link(QStringLiteral(FARMSIM_PATH), path(QStringLiteral("tree/build/default/tools/farmsim/farmsim"))));
        QVERIFY(QFile::link(QStringLiteral(PORTALSIM_PATH),
                            path(QStringLiteral("tree/build/default/tools/portalsim/portalsim"))));
        QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("app/quit"))).constData(), 0600) == 0);
        // The stand-in: "--show-running" finds it running while it runs; a
        // start writes down its environment and waits for the word to quit.
        const QByteArray app = path(QStringLiteral("app")).toUtf8();
        QVERIFY(writeExecutable(path(QStringLiteral("tree/build/default/src/app/tovrel")),
                                "#!/bin/sh\n"
                                "app='" + app + "'\n"
                                "if [ \"$#\" = 1 ] && [ \"$1\" = --show-running ]; then\n"
                                "    [ -e \"$app/env\" ] || exit 3\n"
                                "    echo shown >>\"$app/shown\"\n"
                                "    exit 0\n"
                                "fi\n"
                                "env >\"$app/env.new\"\n"
                                "echo \"ARGUMENTS=$*\" >>\"$app/env.new\"\n"
                                "mv \"$app/env.new\" \"$app/env\"\n"
                                "read -r word <\"$app/quit\"\n"
                                "rm -f \"$app/env\"\n"));
        farmPort = test::freePort();
        QVERIFY(farmPort != 0);
    }

    // A test that failed half-way leaves no app and no simulators behind:
    // the app quits, and the script stops the simulators as it ends.
    void cleanup() {
        quitApp();
        for (QProcess &script : scripts) {
            if (!script.waitForFinished(test::kPatienceMs)) {
                script.terminate();
                quitApp();
                script.waitForFinished(10'000);
            }
        }
        scripts.clear();
    }

    void aRestartKeepsTheSessionTheAddressAndTheFarm() {
        QProcess &first = startScript(QStringLiteral("http://127.0.0.1:%1/").arg(farmPort));
        QTRY_VERIFY2_WITH_TIMEOUT(!appEnvironment().isEmpty(), first.peek(1 << 16).constData(), 120'000);
        QHash<QString, QString> env = appEnvironment();
        QCOMPARE(env.value("TOVREL_FARM_URL"), QStringLiteral("http://127.0.0.1:%1/").arg(farmPort));
        QVERIFY(answers(farmPort));
        firstBase = env.value("TOVREL_PORTAL_BASE");
        QVERIFY2(firstBase.startsWith(QLatin1String("https://127.0.0.1:")), qPrintable(firstBase));
        QCOMPARE(env.value("KESTRELGROVE_SUPABASE_URL"), firstBase);
        const QString ca = env.value("TOVREL_EXTRA_CA_CERTS");
        QVERIFY(ca.startsWith(path(QStringLiteral("state/tovrel/simulators/"))));
        QCOMPARE(int(QFileInfo(path(QStringLiteral("state/tovrel/simulators"))).permissions()) & 0x0077, 0);
        firstCa = readFile(ca);
        QVERIFY(ExtraCaCertificates::trust(ca));
        qputenv("TOVREL_PORTAL_BASE", firstBase.toUtf8());

        // The operator signs in as ben and saves a task on the farm.
        ScriptedWebAuthSession browser;
        portalBase = firstBase;
        browser.script = [this](QUrl url) { return portal.authorize(std::move(url), QStringLiteral("ben@harbor.example")); };
        {
            PublishClient client(transfers, store, browser);
            client.configure(firstBase, env.value("KESTRELGROVE_SUPABASE_ANON_KEY"));
            QCoro::waitFor(client.signInWithBrowser());
            QVERIFY2(client.state().isSignedIn(), qPrintable(client.lastError().value_or(QString())));
        }
        QVERIFY(farm("POST", QStringLiteral("tasks"), {{"name", "Likes"}, {"kind", "nl"}, {"body", "Like a post"}})
                    .contains("id"));
        quitApp();
        QVERIFY(first.waitForFinished(test::kPatienceMs));
        QCOMPARE(first.exitCode(), 0);
        // The simulators went with the app.
        QVERIFY(!answers(farmPort));
        QVERIFY(!answers(QUrl(firstBase).port()));

        QProcess &second = startScript(QStringLiteral("http://127.0.0.1:%1/").arg(farmPort));
        QTRY_VERIFY2_WITH_TIMEOUT(!appEnvironment().isEmpty(), second.peek(1 << 16).constData(), 120'000);
        env = appEnvironment();
        QCOMPARE(env.value("TOVREL_PORTAL_BASE"), firstBase);
        QCOMPARE(readFile(env.value("TOVREL_EXTRA_CA_CERTS")), firstCa);
        {
            PublishClient client(transfers, store, browser);
            client.configure(env.value("KESTRELGROVE_SUPABASE_URL"), env.value("KESTRELGROVE_SUPABASE_ANON_KEY"));
            // The Publishing API address saved in the last run.
            client.configureAPI(firstBase);
            QCoro::waitFor(client.restoreSession());
            QCOMPARE(client.state(), SignInState::signedIn(QStringLiteral("ben@harbor.example")));
            QVERIFY(client.identityVerified());
            const Status approved = QCoro::waitFor(client.decide(QStringLiteral("job-101"), QStringLiteral("approve")));
            QVERIFY2(approved, qPrintable(approved.message()));
        }
        QCOMPARE(farm("GET", QStringLiteral("tasks")).value("tasks")[0]["name"].toString(), QStringLiteral("Likes"));
        // The other Mac of the Remote page is the one of the first run, not a second one.
        QVERIFY(env.value("TOVREL_REMOTE_ROUTES").startsWith(QLatin1String("studio.sim.test=")));
        int studios = 0;
        for (const QJsonValue &m : portal.get(QStringLiteral("/_sim/machines")).value("machines").toArray())
            studios += m["name"].toString() == QLatin1String("Studio Mac") && !m["revoked"].toBool();
        QCOMPARE(studios, 1);

        // Started again while the app runs: nothing starts, and it says so.
        QProcess &again = startScript(QStringLiteral("http://127.0.0.1:%1/").arg(farmPort));
        QVERIFY(again.waitForFinished(test::kPatienceMs));
        QCOMPARE(again.exitCode(), 0);
        QCOMPARE(again.readAll(), QByteArray("Tovrel is already running; its window was brought forward.\n"));
        QCOMPARE(readFile(path(QStringLiteral("app/shown"))), QByteArray("shown\n"));
        QCOMPARE(appEnvironment(), env);

        quitApp();
        QVERIFY(second.waitForFinished(test::kPatienceMs));
        QCOMPARE(second.exitCode(), 0);
    }

    // --fresh-sims: a new certificate authority, the stored session refused,
    // the farm's saved tasks and the portal's jobs as they were at first.
    // The farm address may name localhost, in any letter case, without a
    // trailing slash.
    void freshSimsStartFromEmptyState() {
        if (firstCa.isEmpty())
            QSKIP("needs the first run");
        QProcess &fresh =
            startScript(QStringLiteral("http://LocalHost:%1").arg(farmPort), {QStringLiteral("--fresh-sims")});
        QTRY_VERIFY2_WITH_TIMEOUT(!appEnvironment().isEmpty(), fresh.peek(1 << 16).constData(), 120'000);
        const QHash<QString, QString> env = appEnvironment();
        QVERIFY(answers(farmPort));
        QVERIFY(readFile(env.value("TOVREL_EXTRA_CA_CERTS")) != firstCa);
        QVERIFY(ExtraCaCertificates::trust(env.value("TOVREL_EXTRA_CA_CERTS")));
        const QString base = env.value("TOVREL_PORTAL_BASE");
        portalBase = base;
        QCOMPARE(portal.jobState(QStringLiteral("job-101")), QStringLiteral("pending_approval"));
        QCOMPARE(farm("GET", QStringLiteral("tasks")).value("tasks").toArray().size(), 0);
        ScriptedWebAuthSession browser;
        PublishClient client(transfers, store, browser);
        client.configure(base, env.value("KESTRELGROVE_SUPABASE_ANON_KEY"));
        QCoro::waitFor(client.restoreSession());
        QVERIFY(client.state().isSignedOut());

        quitApp();
        QVERIFY(fresh.waitForFinished(test::kPatienceMs));
        const QByteArray said = fresh.readAll();
        QVERIFY2(said.contains("Starting the simulators from empty state."), said.constData());
    }
};

QTEST_GUILESS_MAIN(StartScriptTest)
#include "StartScriptTest.moc"
