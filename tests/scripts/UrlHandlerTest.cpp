#include "support/FakeProgram.h"
#include "support/Patience.h"
#include "support/SourceTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;

// The browser's sign-in comes back as a tovrel: URL that the browser hands to
// xdg-open, or a desktop opens itself. The real register-url-handler.sh
// registers a stand-in for the app that writes down its arguments, and the
// real openers open the URL: Debian 12's xdg-open (xdg-utils 1.1.3) as a
// plain window manager has it, which cuts Exec at the first blank, drops
// backslashes and keeps quotes, and gio, which reads Exec by the rules.
class UrlHandlerTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    int cases = 0;

    static inline const QString url = QStringLiteral("tovrel://auth/callback?code=1&state=2");

    struct Run {
        int exitCode = -1;
        QString stderrText;
    };
    static Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        Run r;
        if (!p.waitForStarted(test::kPatienceMs) || !test::ended(p) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        r.stderrText = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        QVERIFY2(!test::sourceDir().isEmpty(), test::kNoSourceDir);
        // scripts/setup.sh installs both; a skip would count as a pass.
        for (const char *tool : {"/usr/bin/xdg-open", "/usr/bin/xdg-mime", "/usr/bin/gio"})
            if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
                QFAIL(qPrintable(QStringLiteral("%1 is not installed (scripts/setup.sh installs it)").arg(QLatin1String(tool))));
    }

    // `folder` is where the app is built, `dataHome` the user's data folder,
    // both under a fresh home. A data folder xdg-open cannot search holds
    // no entry it can find: the script says so, and gio still runs the app
    // (gio runs no program whose path holds a %, however it is written).
    void theOpenersRunTheApp_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<bool>("xdgOpenRuns");
        const QString data = QStringLiteral("home/.local/share");
        QTest::newRow("plain") << "builds/tovrel/bin" << data << true;
        QTest::newRow("a blank") << "my builds/tovrel/bin" << data << true;
        QTest::newRow("quotes, backslash, $ and `")
            << "it's \"ours\"/a\\b/$HOME/`false`" << data << true;
        QTest::newRow("globs, %, ~ and #") << "[ab]*?/~100% #1/%u" << data << true;
        QTest::newRow("a line break and a tab") << "one\nline/\ttab" << data << true;
        QTest::newRow("a blank in the data folder too")
            << "it's \"my\" builds/a\\b/$HOME `false`" << "home/my data" << false;
    }
    void theOpenersRunTheApp() {
        QFETCH(QString, folder);
        QFETCH(QString, dataHome);
        QFETCH(bool, xdgOpenRuns);
        const QString root = tmp.filePath(QStringLiteral("case") + QString::number(++cases));
        QDir dir(root);
        for (const QString &sub : {QStringLiteral("home/.config"), dataHome, QStringLiteral("system")})
            QVERIFY(dir.mkpath(sub));

        const QString log = dir.filePath(QStringLiteral("runs"));
        const QString browserLog = dir.filePath(QStringLiteral("browser"));
        const QString app = dir.filePath(folder + QStringLiteral("/tovrel"));
        QVERIFY(test::writeScript(app, test::recordArguments(log)));
        // Where xdg-open finds no handler it tries $BROWSER: a stand-in that
        // gives up, so that no real browser opens and a miss shows.
        QVERIFY(test::writeScript(dir.filePath(QStringLiteral("bin/browser")), test::recordArguments(browserLog) + "\nexit 1"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "WAYLAND_DISPLAY",
                                 "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_DIRS"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(dataHome));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dir.filePath(QStringLiteral("system")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("system")));
        env.insert(QStringLiteral("BROWSER"), dir.filePath(QStringLiteral("bin/browser")));

        const Run registered =
            run(QStringLiteral("/bin/bash"), {test::sourceDir() + QStringLiteral("/scripts/register-url-handler.sh"), app}, env);
        QVERIFY2(registered.exitCode == 0, qPrintable(registered.stderrText));
        QCOMPARE(registered.stderrText.contains(QLatin1String("warning:")), !xdgOpenRuns);

        if (xdgOpenRuns) {
            const Run opened = run(QStringLiteral("/usr/bin/xdg-open"), {url}, env);
            QVERIFY2(opened.exitCode == 0, qPrintable(QString::number(opened.exitCode) + QLatin1Char(' ') + opened.stderrText));
            const QList<QStringList> runs = test::recordedRuns(log);
            QCOMPARE(runs.size(), 1);
            QCOMPARE(runs.constFirst().mid(1), QStringList{url});
            QFile::remove(log);
        }

        // gio may leave the program running when it returns.
        const Run launched = run(QStringLiteral("/usr/bin/gio"), {QStringLiteral("open"), url}, env);
        QVERIFY2(launched.exitCode == 0, qPrintable(launched.stderrText));
        QTRY_COMPARE_WITH_TIMEOUT(test::recordedRuns(log).size(), 1, test::kPatienceMs);
        QCOMPARE(test::recordedRuns(log).constFirst().mid(1), QStringList{url});
        QVERIFY(test::recordedRuns(browserLog).isEmpty());
    }
};

QTEST_GUILESS_MAIN(UrlHandlerTest)
#include "UrlHandlerTest.moc"
