// The WebDriverAgent setup sheet on an X display (Xvfb), with step 1's rows,
// a build banner and a raw block, saved under the build tree for a look by eye.
#include "ScriptedWizard.h"

#include "design/Theme.h"
#include "farmservice/WDASetupView.h"
#include "support/Await.h"
#include "support/Patience.h"
#include "support/Screens.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

// Drives the setup dialog through its three steps on scripted answers and saves what it looks like
// as PNG files. The setup slot runs first and fills the output directory that each save builds its
// path from; without a display it skips the whole class. The single test then queues one answer
// per step, awaits the steps in order and grabs the dialog at the top, at the bottom and as
// unclipped content. A grab that isn't dark or can't be written comes back as an empty path, which
// fails the test.
class WDASetupScreenshotTest : public QObject {
    Q_OBJECT

    QString shots;

    // Returns the written path, or an empty string when the image fails isDark or can't be saved,
    // so callers need just one isEmpty check. Pending events run first so that queued layout and
    // repaint work is in the grab.
    QString save(QWidget *widget, const QString &name) {
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        const QString path = shots + QLatin1Char('/') + name + QStringLiteral(".png");
        return isDark(image) && image.save(path) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase makes Qt Test skip the remaining test functions too, so nothing
        // tries to grab a window without a display.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs a display (run under xvfb-run)");
        Theme::registerBundledFonts();
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        // mkpath also succeeds when the directory is already there, so repeated runs overwrite the
        // earlier images.
        QVERIFY(QDir().mkpath(shots));
    }

    void sheet() {
        ScriptedWizard script;
        DetectedDevice phone;
        phone.udid = QStringLiteral("00008130-001A2B3C4D5E6F70");
        phone.model = QStringLiteral("iPhone 16 Pro");
        script.phones = {phone};
        const auto check = [](const char *name, bool hard, const char *state, const char *message) {
            return QJsonObject{{"check", name}, {"hard", hard}, {"state", state}, {"message", message}};
        };
        const QJsonObject prereqs{
            {"host", QJsonArray{check("xcode", true, "ok", "Xcode 16.2 (16C5032a)"),
                                check("signing identity", true, "fail",
                                      "No Apple Development identity in the login keychain. Sign in to Xcode with your "
                                      "Apple ID."),
                                check("go-ios", false, "warn", "go-ios 1.0.121 is older than 1.0.140"),
                                check("farm API", false, "ok", "127.0.0.1:8700 answers"),
                                check("wda .ipa", false, "missing", "")}},
            {"wda_source", QJsonObject{{"state", "missing"},
                                       {"message", "WebDriverAgent's source is fetched on the first build."}}}};
        const QJsonObject build{
            {"build", QJsonObject{{"outcome", "ok"},
                                  {"team", "ABCDE12345"},
                                  {"message", "Signed WebDriverAgentRunner with Apple Development: ann@example.com "
                                              "(ABCDE12345)."}}}};
        script.answers.insert("--prereqs-only", ScriptedWizard::says(QString::fromUtf8(QJsonDocument(prereqs).toJson())));
        script.answers.insert("--build", ScriptedWizard::says(QString::fromUtf8(QJsonDocument(build).toJson())));
        // The bring-up run has no flag of its own, so its answer is filed under "--udid". The text
        // isn't JSON, which is what produces the raw block in the last step.
        script.answers.insert("--udid",
                              ScriptedWizard::says("Cannot run farmctl: Python >= 3.12 is required. No executable python3 "
                                                   "found in /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:"
                                                   "/root/.local/bin:/opt/homebrew/bin:/usr/local/bin",
                                                   -1));
        WDASetupDialog dialog(script.ports());
        dialog.show();
        // Grabbing waits for exposure, so the window has been laid out at its real size.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
        WDASetupView *view = dialog.view();
        view->model().setUdid(phone.udid);
        // The order matters: the "wda .ipa" row is "missing", so it is the build's "ok" outcome
        // that opens the bring-up step.
        await(view->model().checkMac());
        await(view->model().build());
        await(view->model().bringUp());
        QVERIFY(!save(&dialog, QStringLiteral("wda-setup-sheet")).isEmpty());

        auto *scroll = view->findChild<QScrollArea *>();
        // At its maximum the bar shows the end of the steps, which the first image may cut off.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(!save(&dialog, QStringLiteral("wda-setup-sheet-bottom")).isEmpty());
        // Grabbing the scrolled widget itself, not the area around it, takes in its full height
        // whatever the scroll position.
        QVERIFY(!save(scroll->widget(), QStringLiteral("wda-setup-steps")).isEmpty());
    }
};

QTEST_MAIN(WDASetupScreenshotTest)
#include "WDASetupScreenshotTest.moc"
