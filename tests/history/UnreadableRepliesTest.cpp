// The history pages over a farm that answers with what this app cannot use:
// a job list holding a record it refuses, a log tail that is not a list,
// log texts that are not log lines, a status in place of the list. None of
// them is an empty history: each page says what could not be had and why,
// keeps what it last read as older, and never shows its empty state.
#include "core/Clock.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "farm/ReplyBounds.h"
#include "history/ActivityModel.h"
#include "history/ActivityView.h"
#include "history/LogsModel.h"
#include "history/LogsView.h"
#include "history/RunDetailModel.h"
#include "history/RunDetailView.h"
#include "platform/Desktop.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

namespace {

// The texts of the labels under `root` that show.
QString shownTexts(QWidget *root) {
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            out << label->text();
    return out.join(QLatin1Char('|'));
}

QPushButton *shownButton(QWidget *root, const QString &text) {
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->isVisibleTo(root) && b->text() == text)
            return b;
    return nullptr;
}

QJsonObject jobRecord(qint64 id, const QString &status = QStringLiteral("passed")) {
    return {{"id", id},           {"suite", "checkout-" + QString::number(id)}, {"priority", 0},
            {"status", status},   {"device_key", "k1"},                          {"attempts", 1},
            {"enqueued_at", 1.0e9}};
}

FakeHttpReply jobsReply(const QJsonArray &jobs) { return FakeHttpReply::json(200, QJsonObject{{"jobs", jobs}}); }

// One job the reader refuses: it has no suite.
FakeHttpReply refusedJobs() {
    QJsonObject noSuite = jobRecord(9);
    noSuite.remove("suite");
    return jobsReply({jobRecord(8), noSuite});
}

QString logText(const QString &device, const QString &event) {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"ts", 1750000000.0}, {"device", device}, {"level", "info"},
                                                       {"event", event}})
                                 .toJson(QJsonDocument::Compact));
}

FakeHttpReply logReply(const QStringList &texts) {
    return FakeHttpReply::json(200, QJsonObject{{"lines", QJsonArray::fromStringList(texts)}});
}

// A farm that answers; what it answers is up to the test. Its requests have
// an hour each: what a page says of a reply must come from the reply, never
// from a deadline a busy machine let pass (a reply past its size is refused
// for its size, however slowly it is read).
struct Farm {
    FakeHttpServer server;
    std::unique_ptr<FarmClient> client;

    bool start() {
        if (!server.listen())
            return false;
        server.setDefault("/devices", FakeHttpReply::json(200, QJsonObject{{"devices", QJsonArray{}}}));
        server.setDefault("/jobs", jobsReply({}));
        server.setDefault("/logs/tail", logReply({}));
        FarmClient::Ports ports;
        ports.deadlines = FarmClient::Deadlines{std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1)};
        client = std::make_unique<FarmClient>(server.baseUrl(), ports);
        return true;
    }
};

// The Logs page on screen, its first fetch landed and its poll asleep.
struct LogsPage {
    ManualSleeper sleeper;
    std::unique_ptr<LogsView> view;

    bool open(FarmClient &farm) {
        sleeper.hold = true;
        view = std::make_unique<LogsView>(farm, sleeper);
        view->resize(900, 500);
        view->show();
        return QTest::qWaitForWindowExposed(view.get(), kPatienceMs) &&
               QTest::qWaitFor([this] { return sleeper.parked() == 1; }, kPatienceMs);
    }
};

} // namespace

class UnreadableRepliesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }

    // ---- Activity -------------------------------------------------------

    // A job list that could not be had from a farm that answers is neither
    // the empty history nor "unreachable": the page says it could not be
    // loaded and why, with Retry; a list that reads shows its jobs; refused
    // again, those jobs stay under a notice that they are older.
    void activityJobListThatCouldNotBeHad_data() {
        QTest::addColumn<FakeHttpReply>("devices");
        QTest::addColumn<FakeHttpReply>("jobs");
        QTest::addColumn<QString>("reason");
        const FakeHttpReply fleet = FakeHttpReply::json(200, QJsonObject{{"devices", QJsonArray{}}});
        QTest::newRow("a job record without its suite") << fleet << refusedJobs() << "suite";
        QTest::newRow("not JSON") << fleet << FakeHttpReply::raw(200, "<html>busy</html>", "text/html")
                                  << "The reply could not be read";
        QTest::newRow("HTTP 500") << fleet << FakeHttpReply::json(500, QJsonObject{{"error", "queue locked"}})
                                  << "queue locked";
    }
    void activityJobListThatCouldNotBeHad() {
        QFETCH(FakeHttpReply, devices);
        QFETCH(FakeHttpReply, jobs);
        QFETCH(QString, reason);
        Farm f;
        QVERIFY(f.start());
        f.server.setDefault("/devices", devices);
        f.server.setDefault("/jobs", jobs);
        await(f.client->refresh());
        QVERIFY(f.client->connected());
        RecordingDesktop desktop;
        ActivityView page(*f.client, desktop);
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));

        QString texts = shownTexts(&page);
        QVERIFY2(!texts.contains(ActivityModel::emptyStateSentence), qPrintable(texts));
        QVERIFY2(!texts.contains(QStringLiteral("Farm daemon unreachable")), qPrintable(texts));
        QVERIFY2(!texts.contains(QStringLiteral("0 finished")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("Could not load the job list")), qPrintable(texts));
        QVERIFY2(texts.contains(reason), qPrintable(texts));
        QVERIFY2(!texts.contains(QStringLiteral("last list that could be read")), qPrintable(texts));

        // Retry asks again; a list that reads shows its jobs, and nothing of
        // the failure stays.
        f.server.setDefault("/devices", FakeHttpReply::json(200, QJsonObject{{"devices", QJsonArray{}}}));
        f.server.setDefault("/jobs", jobsReply({jobRecord(8)}));
        const int asked = f.server.count("/jobs");
        QPushButton *retry = shownButton(&page, QStringLiteral("Retry"));
        QVERIFY(retry);
        retry->click();
        QTRY_COMPARE_WITH_TIMEOUT(page.model().visible().size(), 1, kPatienceMs);
        QCOMPARE(f.server.count("/jobs"), asked + 1);
        QCOMPARE(page.currentContent(), static_cast<QWidget *>(page.list()));
        QVERIFY(!shownTexts(&page).contains(QStringLiteral("Could not load")));

        // Refused again: the job read before stays, said to be older.
        f.server.setDefault("/jobs", jobs);
        await(f.client->refresh());
        texts = shownTexts(&page);
        QCOMPARE(page.model().visible().size(), 1);
        QCOMPARE(page.currentContent(), static_cast<QWidget *>(page.list()));
        QVERIFY2(texts.contains(QStringLiteral("Could not load the job list")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("The jobs shown are from the last list that could be read")),
                 qPrintable(texts));
    }

    // An unreachable farm keeps the page's banner and says nothing of an
    // empty history either: one that does not answer, and one of which
    // neither list could be read (the banner then says what came back).
    void activityOfAnUnreachableFarmIsNotEmpty_data() {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing answers") << false << QString();
        QTest::newRow("both lists refused") << true << "suite";
    }
    void activityOfAnUnreachableFarmIsNotEmpty() {
        QFETCH(bool, answers);
        QFETCH(QString, reason);
        Farm f;
        QVERIFY(f.start());
        if (answers) {
            f.server.setDefault("/devices", FakeHttpReply::json(200, QJsonObject{{"devices", 7}}));
            f.server.setDefault("/jobs", refusedJobs());
        } else {
            f.server.close();
        }
        await(f.client->refresh());
        QVERIFY(!f.client->connected());
        RecordingDesktop desktop;
        ActivityView page(*f.client, desktop);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        const QString texts = shownTexts(&page);
        QVERIFY2(!texts.contains(ActivityModel::emptyStateSentence), qPrintable(texts));
        QVERIFY2(!texts.contains(QStringLiteral("Could not load the job list")), qPrintable(texts));
        QVERIFY(page.bannerBox()->isVisibleTo(&page));
        QVERIFY2(texts.contains(QStringLiteral("Farm daemon unreachable")), qPrintable(texts));
        QVERIFY2(texts.contains(reason), qPrintable(texts));
    }

    // ---- Logs -----------------------------------------------------------

    // A log tail that could not be had is not "No log events yet": the page
    // says the log could not be loaded and why; lines read before stay,
    // said to be older, but only under the phone they were read for.
    void logThatCouldNotBeHad_data() {
        QTest::addColumn<FakeHttpReply>("failed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("lines is not a list") << FakeHttpReply::json(200, QJsonObject{{"lines", 7}}) << "lines";
        QTest::newRow("a line that is not text")
            << FakeHttpReply::json(200, QJsonObject{{"lines", QJsonArray{logText("k1", "a"), 7}}}) << "lines";
        QTest::newRow("HTTP 503") << FakeHttpReply::json(503, QJsonObject{{"error", "log rotating"}}) << "log rotating";
        QTest::newRow("past its size")
            << FakeHttpReply::raw(200, QByteArray(replybounds::logTail(LogsModel::tailLines) + 1, ' '))
            << "larger than this app reads";
    }
    void logThatCouldNotBeHad() {
        QFETCH(FakeHttpReply, failed);
        QFETCH(QString, reason);
        Farm f;
        QVERIFY(f.start());
        await(f.client->refresh());
        f.server.setDefault("/logs/tail", failed);
        LogsPage logs;
        QVERIFY(logs.open(*f.client));
        LogsView &page = *logs.view;
        ManualSleeper &sleeper = logs.sleeper;

        // Widgets added to a shown page show in a later turn of the event
        // loop: what the page says is waited for.
        QTRY_VERIFY2_WITH_TIMEOUT(shownTexts(&page).contains(QStringLiteral("Could not load the farm log")),
                                  qPrintable(shownTexts(&page)), kPatienceMs);
        QString texts = shownTexts(&page);
        QVERIFY2(!texts.contains(LogsModel::emptyTitle), qPrintable(texts));
        QVERIFY2(texts.contains(reason), qPrintable(texts));
        QVERIFY(page.currentContent() != page.emptyState());

        // The log reads: its lines show, the notice goes.
        f.server.setDefault("/logs/tail", logReply({logText("k1", "one"), logText("k1", "two")}));
        sleeper.release();
        QTRY_COMPARE_WITH_TIMEOUT(page.model().visible().size(), 2, kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, kPatienceMs);
        QVERIFY(!shownTexts(&page).contains(QStringLiteral("Could not load")));

        // It fails again: the lines stay, said to be older.
        f.server.setDefault("/logs/tail", failed);
        sleeper.release();
        QTRY_VERIFY_WITH_TIMEOUT(shownTexts(&page).contains(QStringLiteral("Could not load the farm log")),
                                 kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(sleeper.parked(), 1, kPatienceMs);
        texts = shownTexts(&page);
        QCOMPARE(page.model().visible().size(), 2);
        QCOMPARE(page.currentContent(), static_cast<QWidget *>(page.list()));
        QVERIFY2(texts.contains(QStringLiteral("The lines shown are from the last read that worked")), qPrintable(texts));

        // Another phone's read fails: the first phone's lines are not its own.
        page.model().setDeviceFilter(QStringLiteral("k2"));
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requestsFor("/logs/tail").last().query, QStringLiteral("n=300&device=k2"),
                                  kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(page.model().visible().isEmpty(), kPatienceMs);
        QTRY_VERIFY2_WITH_TIMEOUT(shownTexts(&page).contains(QStringLiteral("Could not load the farm log")),
                                  qPrintable(shownTexts(&page)), kPatienceMs);
        texts = shownTexts(&page);
        QVERIFY2(!texts.contains(LogsModel::emptyTitle), qPrintable(texts));
        QVERIFY2(!texts.contains(QStringLiteral("last read that worked")), qPrintable(texts));
    }

    // Texts of the tail that are not log lines are left out, and the page
    // says so: a tail of nothing but such texts is not an empty log.
    void logLinesThatCouldNotBeRead_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("count");
        QTest::newRow("every line") << QStringList{"not json", "[1]"} << 0 << "2 lines";
        QTest::newRow("one of three") << QStringList{logText("k1", "a"), "{\"ts\": \"noon\"}", logText("k1", "b")} << 2
                                      << "1 line ";
    }
    void logLinesThatCouldNotBeRead() {
        QFETCH(QStringList, texts);
        QFETCH(int, shown);
        QFETCH(QString, count);
        Farm f;
        QVERIFY(f.start());
        await(f.client->refresh());
        f.server.setDefault("/logs/tail", logReply(texts));
        LogsPage logs;
        QVERIFY(logs.open(*f.client));
        QTRY_VERIFY2_WITH_TIMEOUT(
            shownTexts(logs.view.get()).contains(QStringLiteral("Some lines of the farm log could not be read")),
            qPrintable(shownTexts(logs.view.get())), kPatienceMs);
        const QString on = shownTexts(logs.view.get());
        QCOMPARE(logs.view->model().visible().size(), shown);
        QVERIFY2(!on.contains(LogsModel::emptyTitle), qPrintable(on));
        QVERIFY2(on.contains(QStringLiteral("Some lines of the farm log could not be read")), qPrintable(on));
        QVERIFY2(on.contains(count), qPrintable(on));
    }

    // ---- Run detail -----------------------------------------------------

    // The run came, its phone's log did not: the sheet says the log could
    // not be loaded, not that the phone has no log lines.
    void runLogThatCouldNotBeHad_data() {
        QTest::addColumn<FakeHttpReply>("log");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused") << FakeHttpReply::json(200, QJsonObject{{"lines", "none"}})
                                 << "Could not load the farm log";
        QTest::newRow("HTTP 500") << FakeHttpReply::json(500, QJsonObject{{"error", "disk full"}}) << "disk full";
        QTest::newRow("no line readable") << logReply({"garbage"}) << "Some lines of the farm log could not be read";
        QTest::newRow("no lines") << logReply({}) << RunDetailModel::noLogLines;
        QTest::newRow("past its size")
            << FakeHttpReply::unannounced(FakeHttpReply::raw(200, QByteArray(replybounds::logTail(60) + 1, ' ')))
            << "larger than this app reads";
    }
    void runLogThatCouldNotBeHad() {
        QFETCH(FakeHttpReply, log);
        QFETCH(QString, said);
        Farm f;
        QVERIFY(f.start());
        QJsonObject run = jobRecord(5, QStringLiteral("failed"));
        run.insert("log_dir", "/tmp/run-5");
        f.server.setDefault("/runs/5", FakeHttpReply::json(200, run));
        f.server.setDefault("/logs/tail", log);
        RecordingDesktop desktop;
        RunDetailView sheet(*f.client, desktop, 5);
        sheet.show();
        QTRY_VERIFY_WITH_TIMEOUT(sheet.model().settled(), kPatienceMs);
        QCOMPARE(sheet.model().phase(), RunDetailModel::Phase::shown);
        // A widget added to a shown sheet shows in a later turn of the event
        // loop: what the sheet says is waited for, not read at once.
        QTRY_VERIFY2_WITH_TIMEOUT(shownTexts(&sheet).contains(said), qPrintable(shownTexts(&sheet)), kPatienceMs);
        const QString texts = shownTexts(&sheet);
        if (said != RunDetailModel::noLogLines)
            QVERIFY2(!texts.contains(RunDetailModel::noLogLines), qPrintable(texts));
    }

    // ---- More than asked ------------------------------------------------

    // A farm that sends its whole log for a tail: the Logs page and the run
    // sheet show the newest lines they asked for, in the farm's order.
    void aTailLongerThanAskedShowsItsNewestLines_data() {
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<int>("asked");
        QTest::newRow("Logs page") << false << LogsModel::tailLines;
        QTest::newRow("run sheet") << true << RunDetailModel::logLines;
    }
    void aTailLongerThanAskedShowsItsNewestLines() {
        QFETCH(bool, sheet);
        QFETCH(int, asked);
        Farm f;
        QVERIFY(f.start());
        QStringList texts;
        for (int i = 0; i < 3000; ++i)
            texts << logText("k1", "e" + QString::number(i));
        f.server.setDefault("/logs/tail", logReply(texts));
        QList<LogLine> shown;
        if (sheet) {
            QJsonObject run = jobRecord(5, QStringLiteral("failed"));
            run.insert("log_dir", "/tmp/run-5");
            f.server.setDefault("/runs/5", FakeHttpReply::json(200, run));
            RecordingDesktop desktop;
            RunDetailView view(*f.client, desktop, 5);
            view.show();
            QTRY_VERIFY_WITH_TIMEOUT(view.model().settled(), kPatienceMs);
            shown = view.model().logs();
        } else {
            LogsPage logs;
            QVERIFY(logs.open(*f.client));
            shown = logs.view->model().visible();
        }
        QCOMPARE(shown.size(), asked);
        QCOMPARE(shown.first().event, "e" + QString::number(3000 - asked));
        QCOMPARE(shown.last().event, QStringLiteral("e2999"));
    }
};

QTEST_MAIN(UnreadableRepliesTest)
#include "UnreadableRepliesTest.moc"
