// The "Set up this Mac" sheet on an X display (Xvfb), signed in to the
// simulated portal, with a staged farm, a probe, a registration and a few
// outcomes on the later cards; saved under the build tree for a look by eye.
#include "platform/CurlTransfers.h"
#include "portalsim/PortalSimProcess.h"
#include "portalsim/SimSignIn.h"

#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmSandbox.h"
#include "platform/ExtraCaCertificates.h"
#include "publishing/TovrelAccount.h"
#include "setup/SetupWizardView.h"

#include "support/Await.h"
#include "support/FakeProgram.h"
#include "support/Patience.h"
#include "support/ScriptedFixRunner.h"
#include "support/Screens.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <sys/stat.h>

using namespace tovrel;
using namespace tovrel::test;

// The simulator and the network objects belong to the class and serve its single test. The farm,
// the scripted runner and the model are local to that test.
class SetupWizardScreenshotTest : public QObject {
    Q_OBJECT
    QProcess sim;
    QString base;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    // Declared after net and base because it is built from them, and members are initialised in
    // this order. base is still empty at that point and gets its value in initTestCase.
    test::PortalSimControl control{net, base};
    QString shots;
    QTemporaryDir data;

    // Gives back the path, or an empty string when the image is not dark or could not be written,
    // so callers need only test for emptiness. isDark comes first, so a picture that fails it is
    // not saved.
    QString save(const QImage &image, const QString &name) {
        const QString path = shots + QLatin1Char('/') + name + QStringLiteral(".png");
        return isDark(image) && image.save(path) ? path : QString();
    }

private Q_SLOTS:
    // A QSKIP in this slot skips the tests of the whole class, and it comes before the simulator
    // is started.
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs a display (run under xvfb-run)");
        ::umask(022);
        // Stage 3's section looks at the live support root: keep it here.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        Theme::registerBundledFonts();
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));
        QString ca;
        START_PORTALSIM(sim, base, ca);
        // The backend port further down reads its address through TovrelAccount, which these
        // variables point at the simulator.
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        qputenv("KESTRELGROVE_SUPABASE_URL", base.toUtf8());
        qputenv("KESTRELGROVE_SUPABASE_ANON_KEY", "portalsim-anon-key");
        QVERIFY(ExtraCaCertificates::trust(ca));
    }
    void cleanupTestCase() {
        // kill() returns at once; waiting afterwards keeps the QProcess from being destroyed while
        // its program still runs.
        sim.kill();
        sim.waitForFinished();
    }

    void sheet() {
        FarmSandbox box;
        box.writeBundle();
        const QString bin = box.path("bin");
        // Answers -V with a version and any other call with the list. The four items differ in
        // state, so the picture shows ok, missing, offpath and unknown side by side.
        writeScript(bin + "/python3",
                    "if [ \"$1\" = -V ]; then echo 'Python 3.12.4'; exit 0; fi\n" + printExactly(QStringLiteral(R"({"items":[
 {"name":"python3","ok":true,"version":"3.12.4","fix":"","state":"ok","detail":""},
 {"name":"ffmpeg","ok":false,"version":"","fix":"brew install ffmpeg","state":"missing","detail":""},
 {"name":"cloudflared","ok":false,"version":"2024.1.0","fix":"","state":"offpath","detail":""},
 {"name":"Xcode CLT","ok":false,"version":"","fix":"","state":"unknown","detail":""}]})")));
        ScriptedFixRunner runner;
        runner.answer("/usr/bin/osascript", 1, "User canceled. (-128)");
        runner.answer("/usr/bin/pmset", 0, " disablesleep 0");
        FarmDaemon daemon(box.places());
        auto session = test::signIn(control, transfers, base, "portalsim-anon-key", "ada@harbor.example");
        QVERIFY(session->client->state().isSignedIn());

        SetupWizardPorts ports;
        ports.daemon = &daemon;
        ports.fixRunner = runner.runner();
        ports.environment = QProcessEnvironment::systemEnvironment();
        // bin comes first, so the scripted python3 is found before a system one.
        ports.environment.insert("PATH", bin + ":/usr/bin:/bin");
        ports.hostName = "studio-mac";
        ports.home = box.home();
        ports.builtIn = {base, "portalsim-anon-key"};
        ports.backend = [] { return OwnerBootstrap::PortalConfig{TovrelAccount::backendURL(), TovrelAccount::backendAnonKey()}; };
        ports.publish = session->client.get();
        ports.network = &transfers;
        auto model = SetupWizardModel::make(ports);
        // The sheet asks for a FarmClient, but this test starts no farm for it to reach.
        FarmClient farm(QUrl("http://127.0.0.1:9/"));

        SetupWizardView view(model, SetupWizardContext{&farm, session->client.get(), nullptr, {}});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
        test::await(model->appear());
        test::await(model->probe());
        test::await(model->registerMachine("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b", QStringLiteral("Harbor Farm")));
        model->setFreshEmail("owner@harbor.example");
        test::await(model->restartDaemon());
        test::await(model->setKeepAwake());
        // Checked before the pictures are taken, so that they cannot show a failed registration
        // unnoticed.
        QCOMPARE(model->registrationNote(), WizardPhrase::of(WizardPhrase::Kind::registered));
        // Badges are padded to two digits: card 1 reads "01", card 10 stays "10".
        QCOMPARE(view.card(1)->findChild<QLabel *>("badge")->text(), QStringLiteral("01"));
        QCOMPARE(view.card(10)->findChild<QLabel *>("badge")->text(), QStringLiteral("10"));
        // Lets pending layout and paint events run, so that the pictures show the last state.
        QCoreApplication::processEvents();

        QVERIFY(!save(view.grab().toImage(), "setup-wizard").isEmpty());
        auto *page = view.findChild<QScrollArea *>()->widget();
        // Taken from the page inside the scroll area and not from the window, so cards scrolled
        // out of sight are included. 20 pixels are left below card 4.
        const QRect upper(0, 0, page->width(), view.card(4)->geometry().bottom() + 20);
        QVERIFY(!save(page->grab(upper).toImage(), "setup-wizard-stages-1-4").isEmpty());
        const int top = view.card(5)->geometry().top() - 20;
        // The rectangle starts at top, so top is taken off its height. If card 5 began at 900 and
        // card 10 ended at 2000, top would be 880 and the height 2000 + 20 - 880 = 1140.
        const QRect lower(0, top, page->width(), view.card(10)->geometry().bottom() + 20 - top);
        QVERIFY(!save(page->grab(lower).toImage(), "setup-wizard-stages-5-10").isEmpty());

        // Return closes the sheet through "Done".
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!view.isVisible(), kPatienceMs);
        // Tells a close through "Done" from one through Escape, which would leave Rejected.
        QCOMPARE(view.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(SetupWizardScreenshotTest)
#include "SetupWizardScreenshotTest.moc"
