#include "integration/FarmsimProcess.h"
#include "support/Screens.h"
#include "support/SourceTree.h"
#include "platform/ExtraCaCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace tovrel;

// The built application signs in through the browser against the built portal
// simulator, on the Xvfb display this test runs on. The test plays the user
// and the browser: it presses Return on the card with xdotool, takes the page
// the app opened from a stand-in browser that only writes it down, loads that
// page itself and starts the app again with the tovrel: URL the portal
// redirected to, as a desktop's URL handler would.
class SignInEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QProcess portal;
    test::FarmsimProcess farm;
    QString base;
    QString caPath;
    QNetworkAccessManager net;
    QProcess app;
    QByteArray appLog;

    QString path(const QString &name) const { return tmp.filePath(name); }

    static bool writeScript(const QString &file, const QByteArray &text) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return false;
        f.close();
        return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The app's surroundings: its own home, config, data and runtime folders,
    // the stand-in browser, both simulators and their CA.
    QProcessEnvironment appEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "DEFAULT_BROWSER", "TOVREL_BUILD_DIR", "TOVREL_SOURCE_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home/.local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("home/.cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        // Qt opens web pages with xdg-open when there is one, else with
        // $BROWSER: both lead to the stand-in.
        env.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("BROWSER"), path(QStringLiteral("bin/browser")));
        env.insert(QStringLiteral("TOVREL_PORTAL_BASE"), base);
        env.insert(QStringLiteral("KESTRELGROVE_SUPABASE_URL"), base);
        env.insert(QStringLiteral("KESTRELGROVE_SUPABASE_ANON_KEY"), QStringLiteral("portalsim-anon-key"));
        env.insert(QStringLiteral("TOVREL_EXTRA_CA_CERTS"), caPath);
        // The release feed the portal simulator serves: the built-in feed's
        // host is never looked up.
        env.insert(QStringLiteral("TOVREL_RELEASE_FEED_HOST"), QUrl(base).authority());
        env.insert(QStringLiteral("TOVREL_FARM_URL"), farm.base().toString());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("io.quorvane.kestrelgrove.app.shell.debug=true\n"
                                                                      "io.quorvane.kestrelgrove.publish.card.debug=true"));
        return env;
    }

    bool logSays(const QString &text) {
        appLog += app.readAllStandardError();
        return QString::fromUtf8(appLog).contains(text);
    }

    QStringList opened() const {
        QFile f(path(QStringLiteral("opened")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The whole screen, as a person in front of it would see it.
    QString screenshot(const QString &name) {
        const QString shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(shots);
        const QString file = shots + QLatin1Char('/') + name + QStringLiteral(".png");
        QProcess grab;
        grab.start(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                    QStringLiteral("x11grab"), QStringLiteral("-video_size"), QStringLiteral("1280x860"),
                    QStringLiteral("-i"), qEnvironmentVariable("DISPLAY"), QStringLiteral("-frames:v"),
                    QStringLiteral("1"), file});
        if (!grab.waitForFinished(test::kPatienceMs) || grab.exitCode() != 0)
            return {};
        return file;
    }


    static QString output(const QString &program, const QStringList &arguments) {
        QProcess p;
        p.start(program, arguments);
        p.waitForFinished(test::kPatienceMs);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The app's visible windows hold the keyboard and lie above the stand-in
    // browser's window. Window ids in decimal.
    static bool appInFront(const QString &browserWindow) {
        const QStringList app = output(QStringLiteral("xdotool"),
                                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--classname"), QStringLiteral("tovrel")})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!app.contains(output(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed()))
            return false;
        // Top-most first.
        const QString tree = output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
        for (const QString &line : tree.split(QLatin1Char('\n'))) {
            bool ok = false;
            const QString id = QString::number(line.trimmed().section(QLatin1Char(' '), 0, 0).toULongLong(&ok, 16));
            if (!ok)
                continue;
            if (app.contains(id))
                return true;
            if (id == browserWindow)
                return false;
        }
        return false;
    }

    QJsonArray portalRequests() {
        QNetworkReply *reply = net.get(QNetworkRequest(QUrl(base + QStringLiteral("/_sim/requests"))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(test::kPatienceMs);
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("requests")).toArray();
    }

    static bool hasRequest(const QJsonArray &requests, const QString &method, const QString &path) {
        for (const QJsonValue &r : requests)
            if (r[QStringLiteral("method")].toString() == method && r[QStringLiteral("path")].toString() == path)
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        // scripts/setup.sh installs every tool this needs, and ctest runs it
        // on a display of its own: without one of them it fails, since a
        // skip would count as a pass.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QFAIL("needs a display (ctest runs it under scripts/xvfb-test.sh)");
        QVERIFY2(!test::sourceDir().isEmpty(), test::kNoSourceDir);
        for (const char *tool : {"xdotool", "xmessage", "xwininfo", "ffmpeg", "dbus-run-session", "gnome-keyring-daemon",
                                 "xdg-mime"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is not installed (scripts/setup.sh installs it)")
                                     .arg(QString::fromLatin1(tool))));

        QDir dir(tmp.path());
        for (const char *sub : {"home/.config", "home/.local/share", "home/.cache", "runtime", "bin"})
            QVERIFY(dir.mkpath(QString::fromLatin1(sub)));
        QVERIFY(QFile::setPermissions(path(QStringLiteral("runtime")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray browser = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + path(QStringLiteral("opened")).toUtf8() + "'\n";
        QVERIFY(writeScript(path(QStringLiteral("bin/browser")), browser));
        QVERIFY(writeScript(path(QStringLiteral("bin/xdg-open")), browser));

        QVERIFY(test::startProgram(portal, QStringLiteral(PORTALSIM_PATH),
                                   {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"), path(QStringLiteral("portal"))}));
        const QString line = test::nextLine(portal).value_or(QString());
        QVERIFY2(!line.isEmpty(), qPrintable(QString::fromUtf8(portal.readAllStandardError())));
        const auto m = QRegularExpression(QStringLiteral("^portalsim listening on (https://127\\.0\\.0\\.1:\\d+) ca=(.+)$"))
                           .match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        base = m.captured(1);
        caPath = m.captured(2);
        QCOMPARE(*ExtraCaCertificates::trust(caPath), 1);

        QVERIFY(farm.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--no-churn")}));
    }

    void cleanupTestCase() {
        if (app.state() != QProcess::NotRunning) {
            // The app, its session bus and its keyring share one process group.
            ::kill(-pid_t(app.processId()), SIGTERM);
            if (!app.waitForFinished(5000)) {
                ::kill(-pid_t(app.processId()), SIGKILL);
                app.waitForFinished(2000);
            }
        }
        portal.kill();
        portal.waitForFinished();
        farm.stop();
    }

    void signsInThroughTheBrowser() {
        // The live session store is the Secret Service: a bus and an
        // unlocked keyring of the app's own.
        app.setProcessEnvironment(appEnvironment());
        app.setChildProcessModifier([] { ::setpgid(0, 0); });
        app.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("eval \"$(printf '\\n' | gnome-keyring-daemon --unlock --components=secrets)\" "
                                  ">/dev/null; exec \"$0\""),
                   QStringLiteral(TOVREL_APP_PATH)});
        QVERIFY(app.waitForStarted(test::kPatienceMs));
        QTRY_VERIFY2_WITH_TIMEOUT(logSays(QStringLiteral("shell: the sign-in card")), appLog.constData(), test::kPatienceMs);
        QVERIFY2(!logSays(QStringLiteral("shell: the application")), appLog.constData());

        // The user presses Return on the card.
        QProcess key;
        key.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--classname"), QStringLiteral("tovrel"), QStringLiteral("windowfocus"),
                   QStringLiteral("--sync"), QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(key.waitForFinished(test::kPatienceMs));
        QVERIFY2(key.exitCode() == 0, key.readAllStandardError().constData());

        QTRY_VERIFY_WITH_TIMEOUT(!opened().isEmpty(), test::kPatienceMs);
        QTRY_VERIFY2_WITH_TIMEOUT(logSays(QStringLiteral("sign-in card: waiting for the browser")), appLog.constData(),
                                  test::kPatienceMs);
        const QString waitingShot = screenshot(QStringLiteral("e2e-waiting-for-browser"));
        QVERIFY2(!waitingShot.isEmpty(), "screenshot not taken");
        QCOMPARE(opened().size(), 1);
        const QUrl authorize(opened().constFirst());
        QCOMPARE(authorize.scheme() + QStringLiteral("://") + authorize.authority(), base);
        QCOMPARE(authorize.path(), QStringLiteral("/desktop/authorize"));

        // The browser's part: the portal answers the page with the redirect to
        // the app's scheme.
        QNetworkRequest page(authorize);
        page.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = net.get(page);
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(test::kPatienceMs));
        reply->deleteLater();
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
        const QString callback = QString::fromUtf8(reply->rawHeader("Location"));
        QVERIFY2(callback.startsWith(QLatin1String("tovrel://auth/callback?")), qPrintable(callback));

        // The browser is in front of the app, with the keyboard.
        QProcess browserWindow;
        browserWindow.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("stand-in-browser"),
                                                         QStringLiteral("-geometry"), QStringLiteral("1280x860+0+0"),
                                                         QStringLiteral("the browser")});
        QVERIFY(browserWindow.waitForStarted(test::kPatienceMs));
        const auto closeBrowser = qScopeGuard([&browserWindow] {
            browserWindow.kill();
            browserWindow.waitForFinished();
        });
        QProcess front;
        front.start(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--classname"),
                     QStringLiteral("stand-in-browser"), QStringLiteral("windowraise"), QStringLiteral("windowfocus"),
                     QStringLiteral("--sync")});
        QVERIFY(front.waitForFinished(test::kPatienceMs));
        const QString browser = output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--classname"),
                                                                   QStringLiteral("stand-in-browser")})
                                    .trimmed();
        QVERIFY(!browser.isEmpty());
        QVERIFY(!appInFront(browser));

        // The browser hands the URL to xdg-open, as under a plain window
        // manager: the handler the start script registers starts the app
        // again, which hands the URL over and leaves.
        QProcessEnvironment env = appEnvironment();
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
        QProcess registration;
        registration.setProcessEnvironment(env);
        registration.start(QStringLiteral("/bin/bash"), {test::sourceDir() + QStringLiteral("/scripts/register-url-handler.sh"),
                                                         QStringLiteral(TOVREL_APP_PATH)});
        QVERIFY(registration.waitForFinished(test::kPatienceMs));
        QVERIFY2(registration.exitCode() == 0, registration.readAllStandardError().constData());
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral("/usr/bin/xdg-open"), {callback});
        QVERIFY(second.waitForFinished(test::kPatienceMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());
        QCOMPARE(opened().size(), 1); // not handed to the browser instead

        QTRY_VERIFY2_WITH_TIMEOUT(logSays(QStringLiteral("shell: the application; the sidebar shows ada@harbor.example")),
                                  appLog.constData(), test::kPatienceMs);
        // The card said "you come straight back here": the app is in front again.
        QTRY_VERIFY_WITH_TIMEOUT(appInFront(browser), test::kPatienceMs);
        const QJsonArray requests = portalRequests();
        QVERIFY(hasRequest(requests, QStringLiteral("GET"), QStringLiteral("/desktop/authorize")));
        QVERIFY(hasRequest(requests, QStringLiteral("POST"), QStringLiteral("/api/desktop/token")));
        QVERIFY(hasRequest(requests, QStringLiteral("GET"), QStringLiteral("/auth/v1/user")));
        // Nothing was refused and thrown away on the way.
        QVERIFY(!hasRequest(requests, QStringLiteral("POST"), QStringLiteral("/auth/v1/logout")));
        QVERIFY2(!appLog.contains("could not be saved"), appLog.constData());

        const QString shot = screenshot(QStringLiteral("e2e-signed-in"));
        QVERIFY2(!shot.isEmpty(), "screenshot not taken");
        QVERIFY(test::isDark(QImage(shot)));
    }

    // Starting the app again from the desktop brings the running one to the
    // front instead of running a second app beside it.
    void aPlainSecondStartShowsTheRunningApp() {
        QVERIFY2(app.state() == QProcess::Running, "the app of the sign-in did not stay running");
        QProcess second;
        second.setProcessEnvironment(appEnvironment());
        second.start(QStringLiteral(TOVREL_APP_PATH), QStringList());
        QVERIFY(second.waitForFinished(test::kPatienceMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(logSays(QStringLiteral("single instance: a second start asked for the main window")),
                                  appLog.constData(), test::kPatienceMs);
        QVERIFY(!second.readAllStandardError().contains("shell:"));
    }
};

QTEST_GUILESS_MAIN(SignInEndToEndTest)
#include "SignInEndToEndTest.moc"
