// Screenshots of the history pages on a real (virtual) display against the
// farm simulator, under the build tree for a look by eye.
#include "core/Clock.h"
#include "design/Chrome.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "history/ActivityModel.h"
#include "history/ActivityView.h"
#include "history/AlertsView.h"
#include "history/LogsModel.h"
#include "history/LogsView.h"
#include "history/RecordingPlayer.h"
#include "history/RunDetailModel.h"
#include "history/RunDetailView.h"
#include "integration/FarmsimProcess.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "support/Await.h"
#include "support/Patience.h"
#include "support/Screens.h"

#include <QDir>
#include <QJsonArray>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

// Starts one simulated farm, fills it with jobs and log lines, then opens the history widgets one
// after another, checks a few facts of their models and saves each window as a PNG. Qt Test runs
// initTestCase before the other slots, and they depend on what it leaves: the connected client,
// the two run ids and the screenshot folder. Every window goes through present, which styles and
// exposes it, and then save. Pictures are not compared with a reference; save only requires them
// to be dark.
class HistoryScreensTest : public QObject {
    Q_OBJECT

    FarmsimProcess sim;
    // Built once the simulator runs, since it needs its base address. Declared after sim, so it is
    // destroyed first.
    std::unique_ptr<FarmClient> farm;
    RecordingDesktop desktop;
    // Holds the recording and deletes it on destruction, so it has to last as long as the tests
    // that play it.
    QTemporaryDir dir;
    QString shots;
    int failedRun = 0;
    int passedRun = 0;

    // Finds the new job's id by reading the list before and after the post, relying on the new job
    // being listed first. Returns 0 when the list did not grow, which includes a list already at
    // the limit of 500.
    int job(const QJsonObject &body) {
        const int before = sim.get(QStringLiteral("jobs?limit=500")).object().value("jobs").toArray().size();
        sim.post(QStringLiteral("_sim/jobs"), body);
        const QJsonArray jobs = sim.get(QStringLiteral("jobs?limit=500")).object().value("jobs").toArray();
        return jobs.size() > before ? jobs.first()["id"].toInt() : 0;
    }

    // A failed QVERIFY here returns from this helper only: the test is marked failed, but its
    // caller carries on.
    void save(QWidget *widget, const QString &name) {
        // Lets pending layout and paint events run before the window is grabbed.
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        const QString path = shots + QStringLiteral("/history-") + name + QStringLiteral(".png");
        QVERIFY2(image.save(path), qPrintable(path));
        // Checked after the file is written, so a picture that fails can still be looked at.
        QVERIFY(isDark(image));
    }

    template <typename W>
    void present(W &w, QSize size) {
        Theme::tovrelChrome(&w);
        Theme::pills(&w);
        w.resize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, kPatienceMs));
    }

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("6"), QStringLiteral("--no-churn")}));
        // TOVREL_BUILD_DIR must be set, as the path is built straight from its value.
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));

        // Two seconds at 10 frames a second. Needs ffmpeg on the PATH: if it cannot start,
        // waitForFinished returns false and the setup fails.
        const QString video = dir.filePath(QStringLiteral("failure.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=390x844:rate=10",
                                               "-t", "2", "-pix_fmt", "yuv420p", video});
        QVERIFY(ffmpeg.waitForFinished(kPatienceMs));

        job({{"status", "queued"}, {"suite", "checkout"}});
        job({{"status", "queued"}, {"suite", "onboarding"}});
        job({{"status", "running"}, {"suite", "login-flow"}, {"device", "farm-03"}, {"duration_s", 14}});
        passedRun = job({{"status", "passed"}, {"suite", "smoke"}, {"device", "farm-01"}, {"duration_s", 42}, {"ago_s", 30}});
        // The only job given a recording, which is why its sheet is the one expected to have a
        // player.
        failedRun = job({{"status", "failed"}, {"suite", "checkout"}, {"device", "farm-02"}, {"attempts", 3},
                         {"duration_s", 125}, {"ago_s", 90}, {"recording", video},
                         {"error", "Assertion failed: expected \"Welcome\" on screen after 10 s; the screen showed the "
                                   "sign-in sheet with an empty e-mail field."}});
        job({{"status", "infra_failed"}, {"suite", "feed-scroll"}, {"device", "farm-04"}, {"attempts", 2}, {"duration_s", 8}, {"ago_s", 200}});
        job({{"status", "canceled"}, {"suite", "settings"}, {"ago_s", 400}});
        job({{"status", "needs_triage"}, {"suite", "agent: open settings"}, {"device", "farm-05"},
             {"duration_s", 3725}, {"ago_s", 600}});

        QStringList lines;
        const char *const events[] = {"job_start", "wda_health", "frame_stats", "job_end", "screen_idle"};
        for (int i = 0; i < 80; ++i) {
            // The first match wins: i = 0 and 55 are errors although 5 divides them, and the
            // upper-case WARN is left with 17, 34, 51 and 68.
            const QString level = i % 11 == 0 ? "error" : i % 5 == 0 ? "warn" : i % 17 == 0 ? "WARN" : "info";
            QJsonObject o{{"ts", 1750000000.0 + i * 7}, {"device", QStringLiteral("farm-0%1").arg(1 + i % 6)},
                          {"level", level}, {"event", QString::fromLatin1(events[i % 5])}, {"source", "supervisor"}};
            if (i % 4 == 0)
                o.insert("job", 40 + i);
            // insert replaces the event set above, giving one overlong text near the end of the
            // log.
            if (i == 78)
                o.insert("event", "wda_restart after repeated health failures: WebDriverAgent did not answer "
                                  "/status within 10 s on port 8101; restarting the runner");
            lines << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }
        sim.post(QStringLiteral("_sim/logs"), {{"lines", QJsonArray::fromStringList(lines)}});

        farm = std::make_unique<FarmClient>(sim.base());
        // Awaited here so that activity can count its rows without waiting.
        await(farm->refresh());
        QVERIFY(farm->connected());
    }

    void activity() {
        ActivityView view(*farm, desktop);
        present(view, {1100, 560});
        // The eight jobs posted by initTestCase; adding one there changes this number.
        QCOMPARE(view.model().visible().size(), 8);
        save(&view, QStringLiteral("activity"));
    }

    void runSheetWithPlayer() {
        RunDetailView sheet(*farm, desktop, failedRun);
        present(sheet, sheet.size());
        QTRY_VERIFY_WITH_TIMEOUT(sheet.model().settled(), kPatienceMs);
        QVERIFY(sheet.player());
        // Media loads asynchronously, so the picture waits until the player has it.
        QTRY_COMPARE_WITH_TIMEOUT(sheet.player()->player()->mediaStatus(), QMediaPlayer::LoadedMedia, kPatienceMs);
        save(&sheet, QStringLiteral("run-player"));
    }

    void runSheetWithPlaceholder() {
        RunDetailView sheet(*farm, desktop, passedRun);
        present(sheet, sheet.size());
        QTRY_VERIFY_WITH_TIMEOUT(sheet.model().settled(), kPatienceMs);
        QVERIFY(sheet.revealButton());
        save(&sheet, QStringLiteral("run-placeholder"));
    }

    void alerts() {
        Preferences prefs;
        ManualClock clock(1'000'000, 1750000000.0);
        // A client of its own, so its alerts are timed by the manual clock. It holds a pointer to
        // that clock, which is declared first and so outlives it.
        FarmClient alerting(sim.base(), FarmClient::Ports{nullptr, nullptr, nullptr, &clock, nullptr});
        await(alerting.refresh());
        QList<Alert> publish{{QStringLiteral("audit-7"), 1750000050.0, QStringLiteral("error"), QStringLiteral("@harbor.cafe"),
                              QStringLiteral("Publish failed")},
                             {QStringLiteral("audit-8"), 1750000020.0, QStringLiteral("error"), QStringLiteral("iPhone 04"),
                              QStringLiteral("The farm stopped on this post \u2014 unblock the phone, then requeue the job by hand")}};
        AlertsModel::PublishFeed feed;
        // Captures publish by reference, so the list must outlive the feed and the views using it.
        feed.alerts = [&publish] { return publish; };
        feed.lastError = [] { return std::optional<QString>(QStringLiteral("The publishing service did not answer.")); };
        {
            // Has to come before the first raise, while the client has no alerts from this test.
            AlertsView empty(alerting, AlertsModel::PublishFeed{}, prefs);
            present(empty, {1100, 560});
            save(&empty, QStringLiteral("alerts-empty"));
        }
        alerting.raise(QStringLiteral("error"), QStringLiteral("farm-02"), QStringLiteral("iPhone 02 quarantined after repeated health failures"));
        clock.advance(95'000);
        alerting.raise(QStringLiteral("info"), QStringLiteral("farm-02"), QStringLiteral("iPhone 02 recovered and is back in the pool"));
        clock.advance(5'000);
        alerting.raise(QStringLiteral("warn"), QStringLiteral("farm-05"), QStringLiteral("Action failed: restart-wda on farm-05"));
        AlertsView view(alerting, feed, prefs);
        present(view, {1100, 560});
        // Three raised alerts plus two from the feed; the feed's lastError adds no row.
        QCOMPARE(view.model().merged().size(), 5);
        save(&view, QStringLiteral("alerts"));
    }

    void logs() {
        LogsView view(*farm);
        present(view, {1100, 560});
        // At least the 80 posted lines; extra ones are accepted.
        QTRY_VERIFY_WITH_TIMEOUT(view.model().visible().size() >= 80, kPatienceMs);
        save(&view, QStringLiteral("logs"));
        // Of the posted lines, i = 30 and 60 are both warn and farm-01.
        view.model().setLevelFilter(QStringLiteral("warn"));
        view.model().setDeviceFilter(QStringLiteral("farm-01"));
        QTRY_VERIFY_WITH_TIMEOUT(!view.model().lines().isEmpty() &&
                                     view.model().lines().first().device == QStringLiteral("farm-01"),
                                 kPatienceMs);
        save(&view, QStringLiteral("logs-filtered"));
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output is included after it.
QTEST_MAIN(HistoryScreensTest)
#include "HistoryScreensTest.moc"
