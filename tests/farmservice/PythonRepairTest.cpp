// The Python repair end to end: curl downloads the uv installer from a local
// https server (its certificate trusted through CURL_CA_BUNDLE), the file is
// checked against the expected SHA-256 digest before /bin/sh may run it, and
// its private temporary folder is gone afterwards whatever happened.
#include "SimCertificates.h"
#include "SimFaults.h"
#include "SimHttpsServer.h"

#include "farmservice/AutoFix.h"
#include "support/FakeProgram.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <sys/stat.h>

using namespace tovrel;
using namespace tovrel::test;

// One server and one runtime folder serve all rows. Each row sets its own installer bytes, home
// folder and settings, then runs the repair and inspects what it left behind.
class PythonRepairTest : public QObject {
    Q_OBJECT

    QTemporaryDir certs;
    std::optional<SimCertificates> certificates;
    SimFaults faults;
    std::unique_ptr<SimHttpsServer> server;
    // The body served for /uv/install.sh. The handler reads it at request time, so a row has to
    // set it before it starts the repair.
    QByteArray installer;
    // What the server saw of the private folder while the download ran.
    QStringList foldersDuringDownload;
    QTemporaryDir runtime;

    // Runs the repair on a pool thread and spins an event loop here until it ends. Work that
    // depends on this thread's event loop can thus go on while the repair waits for its programs.
    FixOutcome performInWorker(const QString &home, const RepairSettings &settings) {
        QFutureWatcher<FixOutcome> watcher;
        QEventLoop loop;
        // Connected before setFuture, as a future that finishes quickly could otherwise signal
        // before anyone listens.
        connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(QtConcurrent::run([home, settings] {
            return AutoFix::perform(FixAction::python(PythonVersion::v3_12), FixRunner::live(), home, {}, settings);
        }));
        // Skips the loop if the result is already there. Otherwise the finished signal is
        // delivered through this thread's events, so it cannot slip by before exec starts.
        if (!watcher.isFinished())
            loop.exec();
        return watcher.result();
    }

private Q_SLOTS:
    // Skipping here skips the whole test class. The environment variables are set before any
    // repair runs, so the programs it starts inherit them.
    void initTestCase() {
        QString error;
        certificates = SimCertificates::make(certs.path(), &error);
        if (!certificates)
            QSKIP(qPrintable(error));
        if (!QFileInfo(QStringLiteral("/usr/bin/curl")).isExecutable())
            QSKIP("needs /usr/bin/curl");
        server = std::make_unique<SimHttpsServer>(certificates->certificate, certificates->key, faults,
                                                  [this](const SimRequest &request) {
                                                      // Runs while curl waits for its answer, the one
                                                      // moment when the private folder can be seen from
                                                      // outside.
                                                      for (const QString &name : QDir(runtime.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                                                          struct stat st {};
                                                          ::stat(QFile::encodeName(runtime.filePath(name)).constData(), &st);
                                                          // The mask drops the file-type bits and base 8 gives
                                                          // the usual notation, so a folder open to its owner
                                                          // alone is recorded as its name followed by " 700".
                                                          foldersDuringDownload.append(name + QLatin1Char(' ') +
                                                                                       QString::number(st.st_mode & 0777, 8));
                                                      }
                                                      if (request.path == QLatin1String("/uv/install.sh"))
                                                          return SimResponse{200, {}, installer};
                                                      return SimResponse::empty(404);
                                                  });
        // Port 0 lets the system pick a free port; download() asks the server for the number when
        // it builds the URL.
        QVERIFY(server->listen(0));
        qputenv("CURL_CA_BUNDLE", QFile::encodeName(certificates->caPath));
        // The temporary folder goes where the session's private files go.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }

    // Runs before each data row, so the size check in download() counts that row's request only.
    void init() { foldersDuringDownload.clear(); }

    // Only the matching digest may lead to a run. In "download fails" the digest is right too, so
    // the 404 alone accounts for the refusal. The empty digest is refused only after the download,
    // since download() expects a visible folder in every row.
    void download_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("digest"); // "match", "mismatch" or ""
        QTest::addColumn<bool>("ran");
        QTest::addColumn<QString>("message");
        const QString unverified = QStringLiteral("The Python installer could not be verified, so nothing was run.");
        QTest::newRow("digest matches") << "/uv/install.sh" << "match" << true << "Installed Python 3.12.";
        QTest::newRow("digest differs") << "/uv/install.sh" << "mismatch" << false << unverified;
        QTest::newRow("no digest set") << "/uv/install.sh" << "" << false << unverified;
        QTest::newRow("download fails") << "/missing/uv/install.sh" << "match" << false
                                        << "Couldn't download the Python installer (exit 22):\ncurl: (22) The requested "
                                           "URL returned error: 404";
    }
    void download() {
        QFETCH(QString, path);
        QFETCH(QString, digest);
        QFETCH(bool, ran);
        QFETCH(QString, message);
        QTemporaryDir home;
        // Both logs lie in this row's own home folder, so runs of an earlier row cannot be
        // mistaken for its own.
        const QString uvLog = home.filePath("uv.log"), shLog = home.filePath("installer.log");
        // The installer puts a uv in place that records how it is run.
        installer = recordCommandLine(shLog) + "\nmkdir -p " + shellQuote(home.filePath(".local/bin")) +
                    "\nprintf '#!/bin/dash\\n%s\\n' " + shellQuote(QString::fromUtf8(recordArguments(uvLog))) + " > " +
                    shellQuote(home.filePath(".local/bin/uv")) + "\nchmod 755 " + shellQuote(home.filePath(".local/bin/uv")) +
                    "\n";
        // Taken from the very bytes the server will send, so it has to be computed after the
        // installer text is complete.
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex());
        RepairSettings settings;
        settings.uvInstallerURL = QStringLiteral("https://127.0.0.1:%1").arg(server->port()) + path;
        // The matching digest is given in upper case, which shows that case does not matter. The
        // mismatch changes the first digit only (a becomes b, anything else becomes a) and so
        // stays a well-formed digest of full length.
        settings.uvInstallerSHA256 = digest == QLatin1String("match")      ? sha.toUpper()
                                     : digest == QLatin1String("mismatch") ? QString(sha).replace(0, 1, sha.at(0) == 'a' ? "b" : "a")
                                                                           : QString();
        settings.goIOSPackage = QStringLiteral("go-ios");

        // The first field says whether the repair succeeded; here that coincides with whether the
        // installer ran.
        QCOMPARE(performInWorker(home.path(), settings), (FixOutcome{ran, message}));

        // The download went into a private folder of the runtime directory,
        // which is gone now.
        QCOMPARE(foldersDuringDownload.size(), 1);
        // The entry must look like "tovrel-uv-" plus a suffix, then " 700": the folder is closed
        // to other users while the file is on its way.
        QVERIFY2(foldersDuringDownload.first().startsWith("tovrel-uv-") && foldersDuringDownload.first().endsWith(" 700"),
                 qPrintable(foldersDuringDownload.first()));
        // Hidden entries are included, so a leftover dot file would fail the check as well.
        QVERIFY(QDir(runtime.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        const QList<QStringList> installerRuns = recordedRuns(shLog);
        const QList<QStringList> uvRuns = recordedRuns(uvLog);
        if (ran) {
            QCOMPARE(installerRuns.size(), 1);
            // The recorded command line starts with the shell, followed by the script's path.
            // value() yields an empty string for a missing word, so a short record fails the
            // comparison without an out-of-range access.
            QCOMPARE(installerRuns.first().value(0), QStringLiteral("/bin/sh"));
            QVERIFY(QFileInfo(installerRuns.first().value(1)).fileName().startsWith("tovrel-uv-install-"));
            // Exactly one uv run is allowed, and it must use the full path below the home folder
            // that the installer has just filled.
            QCOMPARE(uvRuns, (QList<QStringList>{{home.filePath(".local/bin/uv"), "python", "install", "3.12", "--default",
                                                  "--preview"}}));
        } else {
            QVERIFY(installerRuns.isEmpty());
            QVERIFY(uvRuns.isEmpty());
        }
    }
};

// The event loop in performInWorker needs an application object, but no window system.
QTEST_GUILESS_MAIN(PythonRepairTest)
#include "PythonRepairTest.moc"
