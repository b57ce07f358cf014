#include "support/WalkedApp.h"

#include "app/ContentModel.h"
#include "app/KestrelgroveApp.h"
#include "platform/ExtraCaCertificates.h"
#include "support/Patience.h"

#include "LongReads.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

namespace tovrel::test {

namespace {

// Gives false on a failed open, a short write or refused permissions. The file is closed before
// the permissions are set, so that buffered text is on disk before the script can be run.
bool writeScript(const QString &file, const QByteArray &text) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Changes the environment of the whole process. Child processes inherit it when they start, so the
// simulators, started earlier, do not see what start() sets here.
void setEnv(const char *name, const QString &value) {
    qputenv(name, value.toUtf8());
}

} // namespace

WalkedApp::WalkedApp(Options options) : m_options(std::move(options)) {}

// The window goes before the app, and both before the servers they talk to. This also holds after
// start() failed half-way: an unset QPointer and an empty unique_ptr make the first two steps do
// nothing. The temporary folder is a member, so it is removed after this body, when the portal has
// ended.
WalkedApp::~WalkedApp() {
    delete m_window;
    m_app.reset();
    m_portal.kill();
    m_portal.waitForFinished();
    m_farm.stop();
}

// Null until start() has opened the window, and null again once the window is destroyed, because
// m_window is a QPointer.
MainWindow *WalkedApp::mainWindow() const {
    return m_window;
}

QStringList WalkedApp::opened() const {
    QFile f(path(QStringLiteral("opened")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString WalkedApp::startPortal() {
    // Port 0 lets the system choose a free port, so test programs can run side by side; the real
    // one is read from the portal's first line.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"),
                          path(QStringLiteral("portal"))};
    if (m_options.hostile)
        arguments << QStringLiteral("--hostile") << QStringLiteral("--readable");
    if (!startProgram(m_portal, QStringLiteral(PORTALSIM_PATH), arguments + m_options.portalArguments))
        return QStringLiteral("the portal simulator did not start");
    // Making its CA takes a moment.
    const std::optional<QString> said = nextLine(m_portal);
    if (!said)
        return QStringLiteral("the portal simulator said nothing: ") + QString::fromUtf8(m_portal.readAllStandardError());
    const QString &line = *said;
    const auto m =
        QRegularExpression(QStringLiteral("^portalsim listening on (https://127\\.0\\.0\\.1:\\d+) ca=(.+)$")).match(line);
    if (!m.hasMatch())
        return QStringLiteral("the portal simulator said: ") + line;
    m_portalBase = m.captured(1);
    m_caPath = m.captured(2);
    return {};
}

// Returns at the first step that fails and leaves whatever already runs to the destructor.
QString WalkedApp::start() {
    if (!m_tmp.isValid())
        return QStringLiteral("no temporary folder");
    QDir dir(m_tmp.path());
    for (const char *sub : {"home/.config", "home/.local/share", "home/.local/state", "home/.cache", "runtime", "bin"})
        if (!dir.mkpath(QString::fromLatin1(sub)))
            return QStringLiteral("cannot make ") + QString::fromLatin1(sub);
    // The XDG rules want a runtime folder that its owner alone can enter, while mkpath leaves the
    // mode to the umask.
    if (!QFile::setPermissions(path(QStringLiteral("runtime")),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return QStringLiteral("cannot make the runtime folder private");
    // The stand-in browser only writes down what it was asked to open; Qt
    // opens pages with xdg-open when there is one, else with $BROWSER.
    const QByteArray browser = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + path(QStringLiteral("opened")).toUtf8() + "'\n";
    if (!writeScript(path(QStringLiteral("bin/browser")), browser) ||
        !writeScript(path(QStringLiteral("bin/xdg-open")), browser))
        return QStringLiteral("cannot write the stand-in browser");
    // The farm's control script runs under a python3 that fails every
    // command with a traceback as long as real ones get: the WebDriverAgent
    // sheet shows it as raw output.
    QFile traceback(path(QStringLiteral("traceback.txt")));
    if (!traceback.open(QIODevice::WriteOnly) || traceback.write(LongReads::traceback().toUtf8()) < 0)
        return QStringLiteral("cannot write the control script's traceback");
    traceback.close();
    // The version question is answered with success, so python3 looks usable; other calls print
    // the file and exit with 1. The text is kept in a file of its own so that its quotes and line
    // breaks need no shell escaping.
    const QByteArray python = "#!/bin/sh\nif [ \"$1\" = -V ]; then echo 'Python 3.12.4'; exit 0; fi\n/bin/cat '" +
                              path(QStringLiteral("traceback.txt")).toUtf8() + "'\nexit 1\n";
    if (!writeScript(path(QStringLiteral("bin/python3")), python))
        return QStringLiteral("cannot write the stand-in python3");

    if (QString error = startPortal(); !error.isEmpty())
        return error;
    QStringList farmArguments{QStringLiteral("--no-churn"), QStringLiteral("--phones"),
                              QString::number(m_options.phones)};
    if (m_options.hostile)
        farmArguments << QStringLiteral("--hostile") << QStringLiteral("--readable");
    if (!m_farm.start(QStringLiteral(FARMSIM_PATH), farmArguments + m_options.farmArguments))
        return QStringLiteral("the farm simulator did not start");
    // A quiet farm has no runs and no saved tasks of its own (a hostile one
    // brings its own): give Activity and the agent's library something to
    // open.
    if (!m_options.hostile) {
        // A braced list is evaluated left to right, so the posts go out in this order. Having a
        // "status", the runs are stored as described and not simulated: the second finished 30 s
        // ago and began 72 s ago. They name farm-01 and farm-02, so a farm of fewer than two
        // phones answers 404 and start() fails.
        const int statuses[] = {
            m_farm.post(QStringLiteral("_sim/jobs"),
                        {{QStringLiteral("status"), QStringLiteral("running")}, {QStringLiteral("suite"), QStringLiteral("login-flow")},
                         {QStringLiteral("device"), QStringLiteral("farm-01")}, {QStringLiteral("duration_s"), 14}}),
            m_farm.post(QStringLiteral("_sim/jobs"),
                        {{QStringLiteral("status"), QStringLiteral("passed")}, {QStringLiteral("suite"), QStringLiteral("smoke")},
                         {QStringLiteral("device"), QStringLiteral("farm-01")}, {QStringLiteral("duration_s"), 42},
                         {QStringLiteral("ago_s"), 30}}),
            m_farm.post(QStringLiteral("_sim/jobs"),
                        {{QStringLiteral("status"), QStringLiteral("failed")}, {QStringLiteral("suite"), QStringLiteral("checkout")},
                         {QStringLiteral("device"), QStringLiteral("farm-02")}, {QStringLiteral("attempts"), 3},
                         {QStringLiteral("error"), LongReads::runError()},
                         {QStringLiteral("ago_s"), 90}}),
            m_farm.post(QStringLiteral("tasks"),
                        {{QStringLiteral("name"), QStringLiteral("Morning check")}, {QStringLiteral("kind"), QStringLiteral("nl")},
                         {QStringLiteral("body"), QStringLiteral("Open the feed and like the first post")}}),
        };
        for (int status : statuses)
            if (status < 200 || status >= 300)
                return QStringLiteral("the farm simulator refused a run or a task: HTTP ") + QString::number(status);
    }

    setEnv("HOME", home());
    setEnv("XDG_CONFIG_HOME", path(QStringLiteral("home/.config")));
    setEnv("XDG_DATA_HOME", path(QStringLiteral("home/.local/share")));
    setEnv("XDG_STATE_HOME", path(QStringLiteral("home/.local/state")));
    setEnv("XDG_CACHE_HOME", path(QStringLiteral("home/.cache")));
    setEnv("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")));
    setEnv("PATH", path(QStringLiteral("bin")) + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    setEnv("BROWSER", path(QStringLiteral("bin/browser")));
    // Cleared so that what opens a page does not depend on the desktop the test happens to run in.
    for (const char *name :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "DEFAULT_BROWSER"})
        qunsetenv(name);
    // The portal simulator plays the backend too, so both addresses are the same.
    setEnv("TOVREL_PORTAL_BASE", m_portalBase);
    setEnv("KESTRELGROVE_SUPABASE_URL", m_portalBase);
    setEnv("KESTRELGROVE_SUPABASE_ANON_KEY", QStringLiteral("portalsim-anon-key"));
    setEnv("TOVREL_EXTRA_CA_CERTS", m_caPath);
    setEnv("TOVREL_FARM_URL", m_farm.base().toString());
    // The release feed the portal simulator serves: the built-in feed's host
    // is never looked up.
    setEnv("TOVREL_RELEASE_FEED_HOST", QUrl(m_portalBase).authority());
    // Has to come after TOVREL_EXTRA_CA_CERTS is set and before the first HTTPS request to the
    // portal, whose certificate comes from a CA made for this run.
    ExtraCaCertificates::trustFromEnvironment();

    m_app = std::make_unique<KestrelgroveApp>();
    m_window = m_app->openMainWindow();
    if (!QTest::qWaitForWindowExposed(m_window, kPatienceMs))
        return QStringLiteral("the main window did not come on screen");
    return signIn();
}

QString WalkedApp::signIn() {
    // A window that goes away also ends the wait; the second check then tells that apart from
    // success, so the model is not read through a null pointer.
    if (!QTest::qWaitFor([this] { return !m_window || m_window->model()->gate() == ContentModel::Gate::SignIn; },
                         kPatienceMs) ||
        !m_window)
        return QStringLiteral("the sign-in card did not show");
    QAbstractButton *signIn = nullptr;
    // The button is found by its exact label, so a changed wording in the app has to be changed
    // here too.
    for (QAbstractButton *b : m_window->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->text() == QStringLiteral("Sign in with your browser"))
            signIn = b;
    if (!signIn)
        return QStringLiteral("the sign-in card has no sign-in button");
    // A hand's press and release come in turns of their own, each with its
    // repaint, not both in one turn as QTest::mouseClick sends them.
    const QPointer<QAbstractButton> button(signIn);
    QTest::mousePress(button, Qt::LeftButton);
    QTest::qWait(20);
    // The events handled during those 20 ms may have destroyed the button.
    if (button)
        QTest::mouseRelease(button, Qt::LeftButton);
    if (!QTest::qWaitFor([this] { return !opened().isEmpty(); }, kPatienceMs))
        return QStringLiteral("the sign-in did not open the browser");

    // The browser's part: the portal answers its page with the redirect into
    // the app, which the desktop hands to the running app.
    QNetworkRequest page{QUrl(opened().constFirst())};
    page.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_net.get(page);
    const bool done = QTest::qWaitFor([reply] { return reply->isFinished(); }, kPatienceMs);
    // Deletion waits for the event loop, so the reply can still be read below, and it is freed on
    // the timeout path as well.
    reply->deleteLater();
    if (!done)
        return QStringLiteral("the portal's sign-in page did not answer");
    const QString callback = QString::fromUtf8(reply->rawHeader("Location"));
    // An answer without a Location header gives an empty text and fails here too.
    if (!callback.startsWith(QLatin1String("tovrel://auth/callback?")))
        return QStringLiteral("the portal's sign-in page redirected to ") + callback;
    m_app->deliverURL(callback);
    if (!QTest::qWaitFor([this] { return !m_window || m_window->model()->gate() == ContentModel::Gate::App; },
                         kPatienceMs) ||
        !m_window)
        return QStringLiteral("the application did not show its pages after the sign-in");
    return {};
}

} // namespace tovrel::test
