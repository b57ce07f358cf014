// The history pages against the farm simulator: Activity over the client's
// jobs, the run detail sheet (a real recording made with ffmpeg, the
// placeholder, the unreadable run), and the Logs page's poll, chips and
// scroll-lock.
#include "core/Clock.h"
#include "design/SegmentedPicker.h"
#include "design/SwitchToggle.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "farmviews/StatusPill.h"
#include "farm/FarmClient.h"
#include "history/ActivityModel.h"
#include "history/ActivityRowDelegate.h"
#include "history/ActivityView.h"
#include "history/Chip.h"
#include "history/LogsModel.h"
#include "history/LogsView.h"
#include "history/RecordingPlayer.h"
#include "history/RunDetailModel.h"
#include "history/RunDetailView.h"
#include "integration/FarmsimProcess.h"
#include "platform/Desktop.h"
#include "support/Await.h"
#include "support/Fifo.h"
#include "support/LayoutCheck.h"
#include "support/OutsideText.h"
#include "support/Patience.h"
#include "support/RecordingTransfers.h"
#include "support/WholeTextCopy.h"

#include "HostileValues.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// One simulator, and a farm client on it.
struct Farm {
    FarmsimProcess sim;
    RecordingTransfers net;
    std::unique_ptr<FarmClient> client;

    bool start(int phones) {
        if (!sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QString::number(phones), QStringLiteral("--no-churn")}))
            return false;
        FarmClient::Ports ports;
        ports.network = &net;
        client = std::make_unique<FarmClient>(sim.base(), ports);
        await(client->refresh());
        return client->connected();
    }

    int job(QJsonObject body) {
        QNetworkAccessManager n;
        QNetworkRequest req(sim.base().resolved(QUrl(QStringLiteral("_sim/jobs"))));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = n.post(req, QJsonDocument(body).toJson());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const int id = QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("id")).toInt();
        reply->deleteLater();
        return id;
    }

    void lines(const QStringList &texts, const QString &device = {}) {
        QJsonObject body{{"lines", QJsonArray::fromStringList(texts)}};
        if (!device.isEmpty())
            body.insert("device", device);
        sim.post(QStringLiteral("_sim/logs"), body);
    }

    // The farm API requests the simulator saw for `path`, as "path?query".
    QStringList seen(const QString &path) {
        QStringList out;
        for (const QJsonValue &r : sim.get(QStringLiteral("_sim/requests")).object().value("requests").toArray())
            if (r["path"].toString() == path)
                out << r["query"].toString();
        return out;
    }
};

QString logLine(const QString &device, const QString &level, const QString &event) {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"ts", 1750000000.0}, {"device", device}, {"level", level},
                                                       {"event", event}}).toJson(QJsonDocument::Compact));
}

QStringList manyLines(int n, const QString &device = QStringLiteral("farm-01")) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << logLine(device, i % 3 == 0 ? "warn" : "info", QStringLiteral("event-") + QString::number(i));
    return out;
}

QList<qint64> ids(const QList<JobInfo> &jobs) {
    QList<qint64> out;
    for (const JobInfo &j : jobs)
        out << j.id;
    return out;
}

void show(QWidget &view, QSize size) {
    view.resize(size);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
}

void clickRow(QListView *list, int row) {
    const QRect r = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

class HistoryFarmTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString recording;

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        recording = dir.filePath(QStringLiteral("failure.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                                               "-t", "1", "-pix_fmt", "yuv420p", recording});
        QVERIFY(ended(ffmpeg));
        QCOMPARE(ffmpeg.exitCode(), 0);
    }

    // ---- Activity -------------------------------------------------------

    void activityOverTheFarmsJobs() {
        Farm f;
        QVERIFY(f.start(2));
        const int q1 = f.job({{"status", "queued"}});
        const int q2 = f.job({{"status", "queued"}});
        const int run = f.job({{"status", "running"}, {"device", "farm-01"}, {"duration_s", 3600}});
        const int failed = f.job({{"status", "failed"}, {"device", "farm-02"}, {"attempts", 3}, {"duration_s", 30}, {"ago_s", 120}});
        const int infra = f.job({{"status", "infra_failed"}, {"device", "farm-02"}, {"duration_s", 5}, {"ago_s", 60}});
        const int canceled = f.job({{"status", "canceled"}, {"ago_s", 30}});
        const int odd = f.job({{"status", "needs_triage"}, {"ago_s", 10}});
        await(f.client->refresh());

        ActivityView view(*f.client, LiveDesktop::shared());
        view.resize(1100, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
        QCOMPARE(view.header()->text(), QStringLiteral("2 waiting \u00B7 1 running \u00B7 4 finished"));
        QCOMPARE(view.picker()->width(), 280);
        QCOMPARE(view.picker()->accessibleName(), QStringLiteral("Filter activity"));
        QVERIFY(view.bannerBox()->isHidden());

        // The newest queued job first (same enqueue second: larger id), then
        // the running one that started an hour ago, then the finished ones.
        QCOMPARE(ids(view.model().visible()), (QList<qint64>{q2, q1, run, odd, canceled, infra, failed}));

        // Nothing has passed yet.
        QTest::mouseClick(view.picker()->segment(3), Qt::LeftButton);
        QCOMPARE(view.currentContent(), view.emptyFilterLine());
        QCOMPARE(view.emptyFilterLine()->text(), QStringLiteral("Nothing passed right now."));
        const int passed = f.job({{"status", "passed"}, {"device", "farm-01"}, {"duration_s", 42}, {"ago_s", 1}});
        await(f.client->refresh());
        QCOMPARE(view.header()->text(), QStringLiteral("2 waiting \u00B7 1 running \u00B7 5 finished"));
        QCOMPARE(view.currentContent(), view.list());
        QCOMPARE(ids(view.model().visible()), QList<qint64>{passed});
        QTest::mouseClick(view.picker()->segment(1), Qt::LeftButton);
        QCOMPARE(ids(view.model().visible()), (QList<qint64>{q2, q1, run}));
        QTest::mouseClick(view.picker()->segment(2), Qt::LeftButton);
        QCOMPARE(ids(view.model().visible()), (QList<qint64>{infra, failed}));

        // The ×3 badge: read out with the row, and its own tooltip.
        const QModelIndex row = view.list()->model()->index(1, 0);
        QCOMPARE(row.data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("smoke on farm-02: Failed, took 30.0s, 3 attempts"));
        QCOMPARE(row.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Opens the run detail."));
        const QRectF badge = ActivityRowDelegate::layout(view.list()->visualRect(row), view.model().at(1)).badge;
        QVERIFY(!badge.isEmpty());
        QHelpEvent help(QEvent::ToolTip, badge.center().toPoint(), view.list()->viewport()->mapToGlobal(badge.center().toPoint()));
        QApplication::sendEvent(view.list()->viewport(), &help);
        QCOMPARE(QToolTip::text(), QStringLiteral("This job ran 3 times."));

        // An in-flight row opens nothing; a finished one opens its run.
        QTest::mouseClick(view.picker()->segment(0), Qt::LeftButton);
        clickRow(view.list(), 2);
        QVERIFY(!view.sheet());
        clickRow(view.list(), 5); // canceled, below the passed job and the unknown status
        QVERIFY(view.sheet());
        QCOMPARE(view.sheet()->titleLabel()->text(), QStringLiteral("Run #") + QString::number(canceled));
        QTRY_COMPARE_WITH_TIMEOUT(view.sheet()->model().phase(), RunDetailModel::Phase::shown, kPatienceMs);
        QTest::keyClick(view.sheet(), Qt::Key_Return); // Done
        QTRY_VERIFY_WITH_TIMEOUT(!view.sheet(), kPatienceMs);
        QVERIFY(!view.model().selectedRun());
        clickRow(view.list(), 4); // the unknown status is a finished job too
        QVERIFY(view.sheet());
        QCOMPARE(view.sheet()->titleLabel()->text(), QStringLiteral("Run #") + QString::number(odd));
        view.sheet()->reject();
    }

    // ---- Run detail -----------------------------------------------------

    void recordingOrPlaceholder_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("player");
        QTest::newRow("an .mp4 that exists") << "failure.mp4" << true;
        QTest::newRow("capital extension") << "FAILURE.MP4" << false;
        QTest::newRow("a deleted file") << "gone.mp4" << false;
        QTest::newRow("not a video") << "result.json" << false;
        QTest::newRow("no path") << "" << false;
    }
    void recordingOrPlaceholder() {
        QFETCH(QString, file);
        QFETCH(bool, player);
        QFile::copy(recording, dir.filePath(QStringLiteral("FAILURE.MP4")));
        QFile::copy(recording, dir.filePath(QStringLiteral("result.json")));
        Farm f;
        QVERIFY(f.start(1));
        QJsonObject body{{"status", "failed"}, {"device", "farm-01"}, {"duration_s", 12}, {"error", "Assertion failed"}};
        if (!file.isEmpty())
            body.insert("recording", dir.filePath(file));
        const int id = f.job(body);
        RecordingDesktop desktop;
        RunDetailView sheet(*f.client, desktop, id);
        sheet.show();
        QTRY_COMPARE_WITH_TIMEOUT(sheet.model().phase(), RunDetailModel::Phase::shown, kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(sheet.model().settled(), kPatienceMs);
        QCOMPARE(sheet.size(), QSize(560, 620));
        QVERIFY(sheet.pill()->isVisible());
        QCOMPARE(sheet.currentBody(), sheet.runView());
        QCOMPARE(bool(sheet.player()), player);
        QCOMPARE(!sheet.revealButton(), player);
        if (player) {
            QMediaPlayer *media = sheet.player()->player();
            // Read through the descriptor opened on that very file.
            QVERIFY2(media->source().toLocalFile().startsWith("/dev/fd/"), qPrintable(media->source().toString()));
            QCOMPARE(QFileInfo(media->source().toLocalFile()).canonicalFilePath(),
                     QFileInfo(dir.filePath(file)).canonicalFilePath());
            // Loading the movie is decoding work: it takes as long as the
            // machine is busy.
            QTRY_VERIFY_WITH_TIMEOUT(media->mediaStatus() == QMediaPlayer::LoadedMedia || media->error() != QMediaPlayer::NoError,
                                     kPatienceMs);
            QCOMPARE(media->error(), QMediaPlayer::NoError);
            QCOMPARE(media->playbackState(), QMediaPlayer::StoppedState);
        } else {
            QTest::mouseClick(sheet.revealButton(), Qt::LeftButton);
            const QString logDir = f.sim.get(QStringLiteral("runs/") + QString::number(id)).object().value("log_dir").toString();
            QVERIFY(!logDir.isEmpty());
            QCOMPARE(desktop.revealed, QStringList{logDir});
        }
        // Sixty lines of the run's own phone.
        QTRY_COMPARE_WITH_TIMEOUT(f.seen(QStringLiteral("logs/tail")), QStringList{"n=60&device=farm-01"}, kPatienceMs);
    }

    // The recording is looked at before its player is made; a FIFO put in
    // its place by then (nothing writes to it) would hold the player's own
    // open, on the main thread, for good. The player takes only a regular
    // file and answers at once. Seen waiting in the FIFO's open, the main
    // thread is let go by a writer and the test fails instead of hanging;
    // where the kernel does not say what a thread waits on, a player not
    // made after twenty seconds is taken to wait there.
    void aFifoInTheRecordingsPlaceNeverHoldsThePlayer() {
        const QString fifo = dir.filePath(QStringLiteral("swapped.mp4"));
        QVERIFY(test::makeFifo(fifo));
        const pid_t mainThread = ::gettid();
        std::atomic<bool> made{false};
        std::atomic<bool> held{false};
        std::thread release([&] {
            QElapsedTimer waited;
            waited.start();
            while (!made) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (!test::waitsForOtherEnd(mainThread) && waited.elapsed() < kPatienceMs)
                    continue;
                held = true;
                if (const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK); writer >= 0)
                    ::close(writer);
            }
        });
        auto player = std::make_unique<RecordingPlayer>(QUrl::fromLocalFile(fifo));
        made = true;
        release.join();
        QVERIFY2(!held, "the player waited for a writer to the FIFO");
        QVERIFY(player->player()->source().isEmpty());
        player.reset();
        QFile::remove(fifo);
    }

    void runWithoutDeviceAsksForAllDevices() {
        Farm f;
        QVERIFY(f.start(1));
        f.lines(manyLines(3));
        const int id = f.job({{"status", "passed"}, {"duration_s", 2}});
        RecordingDesktop desktop;
        RunDetailView sheet(*f.client, desktop, id);
        sheet.show();
        QTRY_VERIFY_WITH_TIMEOUT(sheet.logPanel(), kPatienceMs);
        QVERIFY(!sheet.noLogsLine());
        QCOMPARE(f.seen(QStringLiteral("logs/tail")), QStringList{"n=60"});
    }

    // The run's error is read whole: the cause on line 62 and the exception
    // at the end of a traceback of 5,991 characters were cut off; they show,
    // scroll into view and copy with the rest.
    void runErrorIsShownWhole_data() {
        QTest::addColumn<QString>("error");
        QString trace = QStringLiteral("Assertion failed: cart total\n");
        for (int i = 1; i < 61; ++i)
            trace += QStringLiteral("  at Checkout.step") + QString::number(i) + QStringLiteral("(Checkout.swift:") +
                     QString::number(100 + i) + QStringLiteral(")\n");
        trace += QStringLiteral("Caused by: the cart service answered 503");
        QTest::newRow("62 lines") << trace;
        QString traceback = QStringLiteral("Traceback (most recent call last):\n");
        while (traceback.size() < 5950)
            traceback += QStringLiteral("  File \"/opt/farm/runner.py\", line 88, in run\n");
        traceback += QStringLiteral("TimeoutError: WebDriverAgent did not answer");
        QTest::newRow("a traceback of 5,991 characters") << traceback;
    }
    void runErrorIsShownWhole() {
        QFETCH(QString, error);
        Farm f;
        QVERIFY(f.start(1));
        const int id = f.job({{"status", "failed"}, {"device", "farm-01"}, {"error", error}});
        RecordingDesktop desktop;
        RunDetailView sheet(*f.client, desktop, id);
        sheet.show();
        QTRY_VERIFY_WITH_TIMEOUT(sheet.errorText(), kPatienceMs);
        const QString wrong = notShownWhole(sheet.errorText(), error, Scrolls::yes);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // And the sheet still has room for the rest of the run.
        QVERIFY(sheet.errorText()->height() < RunDetailView::sheetHeight / 2);
    }

    // The summary shows the farm's suite as it wrote it, of any length: one
    // that does not fit the sheet ends in "…" between two characters, with
    // the whole of it on hover, as names are cut everywhere; it never runs
    // out of the sheet's edge cut mid-letter.
    void aLongSuiteIsCutWithAnEllipsis_data() {
        QTest::addColumn<QString>("suite");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << QStringLiteral("smoke") << false;
        QTest::newRow("words") << QStringLiteral("checkout with a saved card, a gift card and two coupons on a slow "
                                                 "network, then a refund from the order history")
                               << true;
        QTest::newRow("one long word") << QStringLiteral("checkout_saved_card_").repeated(8) << true;
    }
    void aLongSuiteIsCutWithAnEllipsis() {
        QFETCH(QString, suite);
        QFETCH(bool, cut);
        Farm f;
        QVERIFY(f.start(1));
        const int id = f.job({{"status", "passed"}, {"device", "farm-01"}, {"suite", suite}});
        RecordingDesktop desktop;
        RunDetailView sheet(*f.client, desktop, id);
        sheet.show();
        QTRY_COMPARE_WITH_TIMEOUT(sheet.model().phase(), RunDetailModel::Phase::shown, kPatienceMs);
        // A layout shows what is added to it a turn later, and only then is
        // it laid out and its text cut: a busy machine may end the wait
        // before that turn.
        QLabel *value = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((value = LayoutCheck::labelShowing(&sheet, suite)) && value->isVisible(), kPatienceMs);
        LayoutCheck::layOutPending();
        QCOMPARE(value->text().endsWith(QChar(0x2026)), cut);
        if (cut) {
            QVERIFY(suite.startsWith(value->text().chopped(1)));
            QVERIFY(LayoutCheck::tooltipHolds(value, suite));
        } else {
            QCOMPARE(value->text(), suite);
        }
        QCOMPARE(LayoutCheck::textFault(value), std::nullopt);
        QCOMPARE(LayoutCheck::clipFault(value), std::nullopt);
    }

    // A line of the phone's log too long for the sheet ends in "…" between
    // two characters, with the whole event on hover, as names are cut
    // everywhere; it never runs out of the sheet's edge cut mid-letter. So
    // does a level wider than its column.
    void aLongLogLineIsCutWithAnEllipsis_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("levelCut");
        QTest::addColumn<bool>("eventCut");
        QTest::newRow("short") << "info" << QStringLiteral("wda_restart ok") << false << false;
        QTest::newRow("one long word") << "info" << QStringLiteral("checkout_saved_card_").repeated(8) << false << true;
        QTest::newRow("an emoji family")
            << "info" << QString::fromUcs4(U"\U0001F469\u200D\U0001F469\u200D\U0001F467").repeated(60) << false << true;
        QTest::newRow("emoji joined twice")
            << "info" << QString::fromUcs4(U"\U0001F469\u200D\u200D").repeated(60) << false << true;
        QTest::newRow("flags") << "info" << QString::fromUcs4(U"\U0001F1FA\U0001F1F3").repeated(60) << false << true;
        QTest::newRow("Thai with SARA AM")
            << "info" << QStringLiteral("\u0E19\u0E49\u0E33\u0E15\u0E01").repeated(60) << false << true;
        QTest::newRow("a level wider than its column") << "warning" << QStringLiteral("low battery") << true << false;
    }
    void aLongLogLineIsCutWithAnEllipsis() {
        QFETCH(QString, level);
        QFETCH(QString, event);
        QFETCH(bool, levelCut);
        QFETCH(bool, eventCut);
        Farm f;
        QVERIFY(f.start(1));
        f.lines({logLine("farm-01", level, event)});
        const int id = f.job({{"status", "passed"}, {"device", "farm-01"}});
        RecordingDesktop desktop;
        RunDetailView sheet(*f.client, desktop, id);
        sheet.show();
        // Shown, a turn after it was added (see aLongSuiteIsCutWithAnEllipsis).
        QTRY_VERIFY_WITH_TIMEOUT(sheet.logPanel() && sheet.logPanel()->isVisible(), kPatienceMs);
        LayoutCheck::layOutPending();
        const QList<std::pair<QString, bool>> texts{{level.toUpper(), levelCut}, {event, eventCut}};
        for (const auto &[text, cut] : texts) {
            QLabel *shown = LayoutCheck::labelShowing(sheet.logPanel(), text);
            QVERIFY2(shown, qPrintable(text));
            QCOMPARE(shown->text().endsWith(QChar(0x2026)), cut);
            if (cut) {
                QVERIFY2(OutsideText::cutBetweenCharacters(text, shown->text()), qPrintable(shown->text()));
                QVERIFY(LayoutCheck::tooltipHolds(shown, text));
            } else {
                QCOMPARE(shown->text(), text);
            }
            QCOMPARE(LayoutCheck::textFault(shown), std::nullopt);
            QCOMPARE(LayoutCheck::clipFault(shown), std::nullopt);
        }
    }

    void unreadableRunSaysSo_data() {
        QTest::addColumn<bool>("fault");
        QTest::newRow("the farm answers null") << false;
        QTest::newRow("HTTP 500") << true;
    }
    void unreadableRunSaysSo() {
        QFETCH(bool, fault);
        Farm f;
        QVERIFY(f.start(1));
        int id = 9999;
        if (fault) {
            id = f.job({{"status", "failed"}});
            QCOMPARE(f.sim.post("_sim/faults", {{"path", "runs/" + QString::number(id)}, {"status", 500}}), 200);
        }
        RecordingDesktop desktop;
        RunDetailView sheet(*f.client, desktop, id);
        sheet.show();
        QCOMPARE(sheet.currentBody(), sheet.progressView());
        QTRY_COMPARE_WITH_TIMEOUT(sheet.model().phase(), RunDetailModel::Phase::unreadable, kPatienceMs);
        QCOMPARE(sheet.currentBody(), static_cast<QWidget *>(sheet.unreadableLine()));
        QCOMPARE(sheet.unreadableLine()->text(),
                 QStringLiteral("This run could not be loaded \u2014 close and open it again to retry."));
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Run #") + QString::number(id));
        QVERIFY(sheet.pill()->isHidden());
        QCOMPARE(f.seen(QStringLiteral("logs/tail")), QStringList{"n=60"});
        QCOMPARE(f.client->lastError().has_value(), fault);
        if (fault)
            QVERIFY(f.client->lastError()->startsWith(QStringLiteral("run ") + QString::number(id) + QStringLiteral(": ")));
        QTest::mouseClick(sheet.doneButton(), Qt::LeftButton);
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }

    // ---- Logs -----------------------------------------------------------

    void chipsFetchOrFilter() {
        Farm f;
        QVERIFY(f.start(3));
        f.lines({logLine("farm-02", "warn", "w"), logLine("farm-02", "warning", "long word"),
                 logLine("farm-01", "WARN", "upper"), "not json", logLine("farm-03", "error", "<i>e</i>")});
        ManualSleeper sleeper;
        sleeper.hold = true;
        LogsView view(*f.client, sleeper);
        view.resize(900, 500);
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, kPatienceMs);
        QCOMPARE(f.net.lastQuery("logs/tail"), QStringLiteral("n=300"));
        const QList<Chip *> &devices = view.deviceChips();
        QCOMPARE(devices.size(), 4);
        QVERIFY(devices[0]->isSelected());
        QVERIFY(view.scrollLockSwitch()->isChecked());
        for (const LogLine &l : view.model().lines())
            QVERIFY(l.raw != QLatin1String("not json"));
        // Tooltips render rich text: the raw line shows escaped, as written.
        const QModelIndex last = view.model().index(int(view.model().visible().size()) - 1, 0);
        QCOMPARE(last.data(Qt::DisplayRole).toString(), QStringLiteral("<i>e</i>"));
        QVERIFY(last.data(Qt::ToolTipRole).toString().contains(QStringLiteral("&lt;i&gt;e&lt;/i&gt;")));

        // A level chip filters what is held, without a fetch.
        const int fetches = f.net.count("logs/tail");
        QTest::mouseClick(view.levelChips()[2], Qt::LeftButton); // "warn"
        QCOMPARE(view.model().visible().size(), 1);
        QCOMPARE(view.model().visible().first().event, QStringLiteral("w"));
        QVERIFY(view.levelChips()[2]->isSelected() && !view.levelChips()[0]->isSelected());
        // The rows' text can be copied.
        view.list()->selectAll();
        QTest::keySequence(view.list(), QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("15:06:40\tfarm-02\tWARN\tw"));
        QCoreApplication::processEvents();
        QCOMPARE(f.net.count("logs/tail"), fetches);

        // A device chip asks for its phone at once, and the chip already
        // selected asks nothing.
        QTest::mouseClick(devices[2], Qt::LeftButton);
        QCOMPARE(f.net.count("logs/tail"), fetches + 1);
        QCOMPARE(f.net.lastQuery("logs/tail"), QStringLiteral("n=300&device=farm-02"));
        QTRY_VERIFY_WITH_TIMEOUT(f.seen("logs/tail").contains("n=300&device=farm-02"), kPatienceMs);
        QTest::mouseClick(devices[2], Qt::LeftButton);
        QCOMPARE(f.net.count("logs/tail"), fetches + 1);
        QVERIFY(devices[2]->isSelected() && !devices[0]->isSelected());
        QTRY_COMPARE_WITH_TIMEOUT(view.model().lines().size(), 2, kPatienceMs);

        // The phone leaves the fleet: its filter stays, no chip is selected.
        await(f.client->deleteDevice(QStringLiteral("farm-02")));
        QCOMPARE(view.deviceChips().size(), 3);
        QCOMPARE(view.model().deviceFilter(), std::optional<QString>(QStringLiteral("farm-02")));
        for (Chip *c : view.deviceChips())
            QVERIFY(!c->isSelected());
        QTest::mouseClick(view.deviceChips()[0], Qt::LeftButton);
        QVERIFY(!view.model().deviceFilter());
        QVERIFY(view.deviceChips()[0]->isSelected());
    }

    // The first fetch is slow; the operator picks a phone meanwhile. The
    // slow answer (all phones) lands last and must not be shown.
    void aLateFetchNeverLandsUnderANewChip() {
        Farm f;
        QVERIFY(f.start(2));
        f.lines({logLine("farm-01", "info", "one"), logLine("farm-02", "info", "two")});
        QCOMPARE(f.sim.post("_sim/faults", {{"path", "logs/tail"}, {"delay_ms", 1500}, {"count", 1}}), 200);
        ManualSleeper sleeper;
        sleeper.hold = true;
        LogsView view(*f.client, sleeper);
        QSignalSpy stored(&view.model(), &LogsModel::visibleChanged);
        const int finishedBefore = f.net.finished;
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(f.net.count("logs/tail"), 1, kPatienceMs);
        QTest::mouseClick(view.deviceChips()[2], Qt::LeftButton); // farm-02
        QTRY_COMPARE_WITH_TIMEOUT(f.net.finished, finishedBefore + 2, kPatienceMs);
        QCoreApplication::processEvents();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(view.model().lines().size(), 1);
        QCOMPARE(view.model().lines().first().device, QStringLiteral("farm-02"));
        QCOMPARE(sleeper.parked(), 1); // the cancelled loop ended without sleeping
    }

    // A line of the daemon's in any shape keeps its row within reach: an
    // event of 10,000 line breaks or 64 KiB, a device of 64 KiB, a level of
    // one huge character. The first made a row 5,000 pixels tall.
    void hostileLinesKeepTheirRowsLow() {
        using Kind = HostileValues::Kind;
        Farm f;
        QVERIFY(f.start(1));
        f.lines({logLine("farm-01", "info", HostileValues::text(Kind::lineBreaks, QStringLiteral("event"))),
                 logLine(HostileValues::text(Kind::long64k, QStringLiteral("farm-01")), "info", "event"),
                 logLine("farm-01", HostileValues::text(Kind::hugeMarks, {}),
                         HostileValues::text(Kind::long64k, QStringLiteral("event")))});
        ManualSleeper sleeper;
        sleeper.hold = true;
        LogsView view(*f.client, sleeper);
        show(view, QSize(900, 420));
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, kPatienceMs);
        const QAbstractItemModel *rows = view.list()->model();
        QTRY_VERIFY_WITH_TIMEOUT(rows->rowCount() >= 3, kPatienceMs);
        for (int r = 0; r < rows->rowCount(); ++r) {
            const int height = view.list()->visualRect(rows->index(r, 0)).height();
            QVERIFY2(height < 700, qPrintable(QString::number(r) + QStringLiteral(": ") + QString::number(height)));
        }
    }

    // A row shows at most a screenful of its event; the line clicked is read
    // whole under the list, its last line reached by scrolling, and stays
    // there while the list is fetched anew.
    void aClickedEventIsShownWhole() {
        QString event = QStringLiteral("wda_restart failed:");
        for (int i = 1; i < 62; ++i)
            event += QStringLiteral("\n  at Runner.step") + QString::number(i) + QStringLiteral(" (runner.py:") + QString::number(i) +
                     QLatin1Char(')');
        event += QStringLiteral("\nCaused by: port 8101 is taken");
        Farm f;
        QVERIFY(f.start(1));
        f.lines({logLine("farm-01", "error", event)});
        ManualSleeper sleeper;
        sleeper.hold = true;
        LogsView view(*f.client, sleeper);
        show(view, QSize(900, 600));
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT((row = int(std::find_if(view.model().visible().cbegin(), view.model().visible().cend(),
                                                         [&](const LogLine &l) { return l.event == event; }) -
                                            view.model().visible().cbegin())) < view.model().visible().size(),
                                 kPatienceMs);
        QVERIFY(!view.eventDetail()->isVisibleTo(&view));
        view.list()->scrollTo(view.list()->model()->index(row, 0));
        clickRow(view.list(), row);
        QVERIFY(view.eventDetail()->isVisibleTo(&view));
        const QString wrong = notShownWhole(view.eventDetail(), event, Scrolls::yes);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(view.eventDetail()->height() <= LogsView::detailLines * 20);
        // The next fetch replaces every row; what was clicked stays.
        const int fetches = f.net.count(QStringLiteral("logs/tail"));
        sleeper.release();
        QTRY_VERIFY_WITH_TIMEOUT(f.net.count(QStringLiteral("logs/tail")) > fetches, kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, kPatienceMs);
        QCOMPARE(view.eventDetail()->text(), event);
    }

    void scrollLockFollows_data() {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("follows");
        QTest::newRow("a count change scrolls") << true << 5 << true;
        QTest::newRow("the same count does not") << true << 0 << false;
        QTest::newRow("scroll-lock off does not") << false << 5 << false;
    }
    void scrollLockFollows() {
        QFETCH(bool, lock);
        QFETCH(int, added);
        QFETCH(bool, follows);
        Farm f;
        QVERIFY(f.start(1));
        f.lines(manyLines(120));
        ManualSleeper sleeper;
        sleeper.hold = true;
        LogsView view(*f.client, sleeper);
        view.resize(900, 420);
        QSignalSpy followed(&view.model(), &LogsModel::followRequested);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, kPatienceMs);

        // The first fill shows the list from its first line.
        QCOMPARE(view.currentContent(), view.list());
        const int first = int(view.model().visible().size());
        QVERIFY(first >= 120);
        QCOMPARE(followed.size(), 0);
        QCOMPARE(view.list()->verticalScrollBar()->value(), 0);

        view.scrollLockSwitch()->setChecked(lock);
        QCOMPARE(view.model().scrollLock(), lock);
        if (added)
            f.lines(manyLines(added));
        QSignalSpy stored(&view.model(), &LogsModel::visibleChanged);
        sleeper.release();
        QTRY_VERIFY_WITH_TIMEOUT(stored.size() == 1 && sleeper.parked() == 1, kPatienceMs);
        QCOMPARE(int(view.model().visible().size()), first + added);
        QCOMPARE(followed.size(), follows ? 1 : 0);
        QScrollBar *bar = view.list()->verticalScrollBar();
        if (follows) {
            QCOMPARE(view.followAnimation()->duration(), 100);
            QCOMPARE(view.followAnimation()->easingCurve().type(), QEasingCurve::Linear);
            QVERIFY(bar->maximum() > 0);
            QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), kPatienceMs);
        } else {
            QCOMPARE(bar->value(), 0);
        }
    }
};

QTEST_MAIN(HistoryFarmTest)
#include "HistoryFarmTest.moc"
