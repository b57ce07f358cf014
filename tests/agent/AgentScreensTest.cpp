// Screenshots of a phone window's agent drawers on a real (virtual) display
// against the farm simulator, under the build tree for a look by eye.
#include "AgentSim.h"

#include "agent/AgentChatModel.h"
#include "agent/AgentChatView.h"
#include "agent/AgentContextEditor.h"
#include "agent/AgentContextModel.h"
#include "agent/ApprovalBanner.h"
#include "agent/GrowingTextEdit.h"
#include "agent/RunPhasePill.h"
#include "agent/StepFeed.h"
#include "design/SwitchToggle.h"
#include "design/Theme.h"
#include "support/Screens.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonArray>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

class AgentScreensTest : public QObject {
    Q_OBJECT

    AgentSim a;
    FarmClient *farm = nullptr;
    QString shots;

    void save(QWidget *widget, const QString &name) {
        QTest::qWait(200);
        const QImage image = widget->grab().toImage();
        const QString path = shots + QStringLiteral("/agent-") + name + QStringLiteral(".png");
        QVERIFY2(image.save(path), qPrintable(path));
        QVERIFY(isDark(image));
    }

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        QVERIFY(a.start(3));
        farm = a.farm.get();
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));
    }
    void cleanupTestCase() { a.farm.reset(); }

    // Bubbles of a few lines, a run that waits for approval, its steps and pill.
    void chatDrawer() {
        const DeviceInfo p = farm->devices().first();
        auto w = a.window(p, PhoneWindowDrawer::chatDrawer);
        AgentChatView *view = w->findChild<AgentChatView *>();
        QVERIFY(view);
        save(w.get(), QStringLiteral("chat-empty"));
        await(view->model().submitPanelChat(QStringLiteral("Teleport to SoHo, NYC")));
        await(view->model().submitPanelChat(QStringLiteral("Show live GPS status")));
        QCOMPARE(a.sim.post(QStringLiteral("_sim/faults"), {{"path", "chat"}, {"status", 500}, {"count", 1}}), 200);
        view->dryRunSwitch()->setChecked(false);
        view->confirmSwitch()->setChecked(true);
        view->promptField()->setText(QStringLiteral("Open Instagram and check notifications"));
        view->runButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(view->approvalBanner()->isVisible(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(view->stepFeed()->rowCount() >= 2, 10000);
        QVERIFY(view->phasePill()->isVisible());
        view->promptField()->setText(QStringLiteral("Then open the camera"));
        save(w.get(), QStringLiteral("chat"));
        // Let the run go so the farm is quiet for the next window.
        QCOMPARE(a.sim.post(QStringLiteral("_sim/agent"), {{"end", p.key}}), 200);
    }

    void controlsDrawer() {
        const DeviceInfo p = farm->devices().at(1);
        DeviceContextRecord stored;
        stored.role = QStringLiteral("QA phone for the iOS build");
        stored.notes = QStringLiteral("Signed in to the staging accounts only.\nNever post to production.");
        stored.accounts = QList<DeviceAccount>{{"instagram", "qa.team"}, {"tiktok", "qa_team_2"}};
        QVERIFY(await(farm->saveDeviceContext(p.key, stored)).has_value());
        auto w = a.window(p, PhoneWindowDrawer::controlsDrawer);
        AgentContextEditor *card = w->findChild<AgentContextEditor *>();
        QVERIFY(card);
        QTRY_VERIFY_WITH_TIMEOUT(card->model().loaded(), 10000);
        card->headerButton()->click();
        card->roleField()->setText(QStringLiteral("QA phone for the iOS 18 build"));
        save(w.get(), QStringLiteral("context"));
    }
};

QTEST_MAIN(AgentScreensTest)
#include "AgentScreensTest.moc"
