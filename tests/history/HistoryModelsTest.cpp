// The history pages' logic without widgets: the Activity rows, header,
// filters, ordering and the row diff that lets a poll touch only the jobs
// that changed; the run summary; what a log row shows.
#include "history/ActivityModel.h"
#include "history/LogRowDelegate.h"
#include "history/LogsModel.h"
#include "history/RunDetailModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace tovrel;
using Filter = ActivityModel::Filter;

namespace {

// Builds a job from the fields these tests vary. The suite name comes from the id, so id 4 gives
// "suite-4", which the expected summaries rely on. An omitted device means "farm-01"; a job
// without one needs an explicit std::nullopt in the last place, with enqueued and attempts spelled
// out before it.
JobInfo job(qint64 id, const QString &status, std::optional<double> started = std::nullopt,
            std::optional<double> finished = std::nullopt, double enqueued = 0, qint64 attempts = 1,
            std::optional<QString> device = QStringLiteral("farm-01")) {
    JobInfo j;
    j.id = id;
    j.suite = QStringLiteral("suite-") + QString::number(id);
    j.status = status;
    j.startedAt = started;
    j.finishedAt = finished;
    j.enqueuedAt = enqueued;
    j.attempts = attempts;
    j.deviceKey = std::move(device);
    return j;
}

// Keeps the order of the list, so comparing ids checks which jobs are present and how they are
// sorted in one step.
QList<qint64> ids(const QList<JobInfo> &jobs) {
    QList<qint64> out;
    for (const JobInfo &j : jobs)
        out << j.id;
    return out;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row and reads the columns back with QFETCH, by name and
// exact type.
class HistoryModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A status without wording of its own comes back unchanged, markup included, so a status the
    // farm adds later still shows something.
    void outcomeWords_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("words");
        QTest::newRow("queued") << "queued" << "Waiting";
        QTest::newRow("running") << "running" << "Running";
        QTest::newRow("passed") << "passed" << "Passed";
        QTest::newRow("failed") << "failed" << "Failed";
        QTest::newRow("infra") << "infra_failed" << "Failed (farm side)";
        QTest::newRow("canceled") << "canceled" << "Canceled";
        QTest::newRow("unknown shows itself") << "needs_triage" << "needs_triage";
        QTest::newRow("case matters") << "Passed" << "Passed";
        QTest::newRow("markup is just text") << "<b>odd</b>" << "<b>odd</b>";
    }
    void outcomeWords() {
        QFETCH(QString, status);
        QFETCH(QString, words);
        QCOMPARE(ActivityRow::outcomeWords(status), words);
    }

    // Duration is finish minus start: 142 - 100 gives "42.0s", and 225 - 100 = 125 seconds gives
    // "2m 05s". The summary names the attempts, and the badge shows, at two or three attempts but
    // not at one.
    void summaryAndBadge_data() {
        QTest::addColumn<JobInfo>("job");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<bool>("badge");
        QTest::newRow("passed, one attempt")
            << job(1, "passed", 100, 142) << "suite-1 on farm-01: Passed, took 42.0s" << "Opens the run detail." << "42.0s" << false;
        QTest::newRow("three attempts")
            << job(2, "failed", 100, 225, 0, 3) << "suite-2 on farm-01: Failed, took 2m 05s, 3 attempts"
            << "Opens the run detail." << "2m 05s" << true;
        // Without a finish there is no duration, so the text falls back to a dash and the summary
        // drops its "took" part. The hint is empty because a running job has no detail to open;
        // activate() refuses it too.
        QTest::newRow("running: no took, no hint")
            << job(3, "running", 100) << "suite-3 on farm-01: Running" << "" << "\u2014" << false;
        QTest::newRow("no device")
            << job(4, "canceled", std::nullopt, std::nullopt, 5, 1, std::nullopt) << "suite-4 on no device: Canceled"
            << "Opens the run detail." << "\u2014" << false;
        // 3725 seconds is 62 * 60 + 5, so the minutes run past 59 and the seconds are padded to
        // two digits.
        QTest::newRow("minutes are not folded into hours")
            << job(5, "passed", 0, 3725, 0, 2) << "suite-5 on farm-01: Passed, took 62m 05s, 2 attempts"
            << "Opens the run detail." << "62m 05s" << true;
        // A finish of 100 against a start of 200 would give -100 seconds. It is handled like a
        // missing time: a dash, and no "took" in the summary.
        QTest::newRow("start after end") << job(6, "passed", 200, 100) << "suite-6 on farm-01: Passed"
                                         << "Opens the run detail." << "\u2014" << false;
    }
    void summaryAndBadge() {
        QFETCH(JobInfo, job);
        QFETCH(QString, summary);
        QFETCH(QString, hint);
        QFETCH(QString, duration);
        QFETCH(bool, badge);
        QCOMPARE(ActivityRow::accessibilitySummary(job), summary);
        QCOMPARE(ActivityRow::accessibilityHint(job), hint);
        QCOMPARE(ActivityRow::durationText(job), duration);
        QCOMPARE(ActivityRow::showsRetryBadge(job), badge);
    }

    void retryBadgeTexts() {
        const JobInfo j = job(1, "failed", 0, 1, 0, 3);
        QCOMPARE(ActivityRow::retryBadgeText(j), QStringLiteral("\u00D73"));
        QCOMPARE(ActivityRow::retryBadgeLabel(j), QStringLiteral("Retried, 3 attempts"));
        QCOMPARE(ActivityRow::retryBadgeHelp(j), QStringLiteral("This job ran 3 times."));
    }

    // Exact "queued" counts as waiting and exact "running" as running; whatever is left counts as
    // finished, unknown statuses included. In the mixed row that makes 2, 1 and 5 out of eight.
    // The waiting part disappears at zero, while the other two parts stay.
    void header_data() {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("header");
        QTest::newRow("none") << QStringList{} << "0 running \u00B7 0 finished";
        QTest::newRow("mixed") << QStringList{"queued", "queued", "running", "passed", "failed", "infra_failed", "canceled", "odd"}
                               << "2 waiting \u00B7 1 running \u00B7 5 finished";
        QTest::newRow("no waiting part") << QStringList{"running", "passed"} << "1 running \u00B7 1 finished";
        QTest::newRow("case matters") << QStringList{"Queued", "RUNNING"} << "0 running \u00B7 2 finished";
    }
    void header() {
        QFETCH(QStringList, statuses);
        QFETCH(QString, header);
        QList<JobInfo> jobs;
        for (const QString &s : statuses)
            jobs << job(jobs.size() + 1, s);
        QCOMPARE(ActivityModel::headerLine(jobs), header);
        // The filter never changes the counts.
        ActivityModel model;
        model.setJobs(jobs);
        // In the mixed row this filter leaves one job visible, yet the header must still count all
        // eight.
        model.setFilter(Filter::passed);
        QCOMPARE(model.headerLine(), header);
    }

    // The running filter also keeps queued jobs, and the failed filter also keeps infra_failed.
    // Canceled and unknown statuses match none of the three narrow filters and appear under "all"
    // alone, which has no empty line of its own.
    void filters_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QList<qint64>>("kept");
        QTest::addColumn<QString>("emptyLine");
        QTest::newRow("all") << int(Filter::all) << QList<qint64>{1, 2, 3, 4, 5, 6, 7} << "";
        QTest::newRow("running") << int(Filter::running) << QList<qint64>{1, 2} << "Nothing in flight right now.";
        QTest::newRow("failed") << int(Filter::failed) << QList<qint64>{4, 5} << "Nothing failed right now.";
        QTest::newRow("passed") << int(Filter::passed) << QList<qint64>{3} << "Nothing passed right now.";
    }
    void filters() {
        QFETCH(int, filter);
        QFETCH(QList<qint64>, kept);
        QFETCH(QString, emptyLine);
        // The times fall from 10 to 4 as the ids rise, with the two jobs in flight first, so the
        // sorted order is 1 to 7 and the expected lists can be written in id order.
        const QList<JobInfo> jobs{job(1, "queued", std::nullopt, std::nullopt, 10), job(2, "running", 9),
                                  job(3, "passed", 1, 8), job(4, "failed", 1, 7), job(5, "infra_failed", 1, 6),
                                  job(6, "canceled", 1, 5), job(7, "odd", 1, 4)};
        QCOMPARE(ids(ActivityModel::visibleJobs(jobs, Filter(filter))), kept);
        QCOMPARE(ActivityModel::emptyFilterLine(Filter(filter)), emptyLine);
        const Filter f = Filter(filter);
        // The raw value must lead back to the same filter, and the match is case-sensitive: "All"
        // yields no filter.
        QCOMPARE(ActivityModel::filterFromRaw(ActivityModel::rawValue(f)), std::optional<Filter>(f));
        QVERIFY(!ActivityModel::filterFromRaw(QStringLiteral("All")));
    }

    void ordering() {
        // In flight first, newest first by start (or enqueue); then finished,
        // most recently finished first, ties broken by the larger id.
        const QList<JobInfo> jobs{
            job(1, "passed", 3000, 3540),                        // finished a minute ago
            job(2, "running", 0),                                // running for an hour
            job(3, "queued", std::nullopt, std::nullopt, 3500),  // queued without a start
            job(4, "failed", 3400, 3540),                        // same finish as 1, larger id
            job(5, "odd", std::nullopt, std::nullopt, 3590),     // no times: its enqueue time
            job(6, "running", 3550),
        };
        // In flight, the sort times are 3550 for job 6, 3500 for job 3 by its enqueue time, and 0
        // for job 2. Among the finished, job 5 leads with 3590, then 4 and 1 tie at 3540 and the
        // larger id wins.
        QCOMPARE(ids(ActivityModel::visibleJobs(jobs, Filter::all)), (QList<qint64>{6, 3, 2, 5, 4, 1}));
    }

    // With no jobs, the connection decides between the empty state and nothing at all. Once jobs
    // are held, the filter decides between the list and the empty-filter line, even while
    // disconnected.
    void contentAndSelection() {
        ActivityModel model;
        QCOMPARE(model.content(), ActivityModel::Content::emptyState);
        model.setConnected(false);
        QCOMPARE(model.content(), ActivityModel::Content::nothing);
        model.setJobs({job(1, "running", 5), job(2, "needs_triage", 1, 2)});
        QCOMPARE(model.content(), ActivityModel::Content::list); // held jobs stay listed under the banner
        model.setFilter(Filter::passed);
        QCOMPARE(model.content(), ActivityModel::Content::emptyFilter);
        // The rows must be back before activate() is tried, since it takes a row number of the
        // visible list: row 0 is the running job and row 1 the finished one.
        model.setFilter(Filter::all);

        QSignalSpy opened(&model, &ActivityModel::selectedRunChanged);
        QVERIFY(!model.activate(0)); // running
        QVERIFY(!model.selectedRun());
        QVERIFY(model.activate(1)); // an unknown status is a finished job
        QCOMPARE(model.selectedRun(), std::optional<qint64>(2));
        model.clearSelection();
        QVERIFY(!model.selectedRun());
        // One signal for opening run 2 and one for clearing it; the refused activation of the
        // running job must emit none.
        QCOMPARE(opened.size(), 2);
    }

    // A poll that changes five of 500 jobs touches those five rows, and the
    // rows always equal the ordered list, whatever came and went.
    void pollTouchesOnlyChangedJobs() {
        ActivityModel model;
        // Checks the model's consistency as its signals arrive and reports a breach as a test
        // failure. Declared after the model, so it is destroyed first.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<JobInfo> jobs;
        for (int i = 1; i <= 500; ++i)
            jobs << (i <= 20 ? job(i, "running", 10000 + i) : job(i, "passed", i, i + 1.0));
        model.setJobs(jobs);
        QCOMPARE(model.rowCount(), 500);

        // The spies start after the first fill, so they count the signals of the later polls
        // alone.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Ids 1 to 5 have the oldest starts, 10001 to 10005, and sit at rows 15 to 19 as 5, 4, 3,
        // 2, 1. Finishing at 20000 to 20004 puts them at the head of the finished jobs in that
        // same order.
        for (int i = 0; i < 5; ++i) { // five runs finish: each leaves the top
            jobs[i].status = QStringLiteral("failed");
            jobs[i].finishedAt = 20000.0 + i;
        }
        model.setJobs(jobs);
        QCOMPARE(ids(model.visible()), ids(ActivityModel::visibleJobs(jobs, Filter::all)));
        QCOMPARE(model.lastTouched(), 5);
        QCOMPARE(changed.size(), 5);
        // An upper bound, not an exact count: how the diff reorders rows is left open as long as
        // it stays within one move per changed job.
        QVERIFY(moved.size() <= 5);
        // Sizes cannot be negative, so a sum of zero proves that no row was inserted or removed
        // and the model was not reset. A reset would cost a view its selection and scroll
        // position.
        QCOMPARE(inserted.size() + removed.size() + reset.size(), 0);

        model.setJobs(jobs); // the same poll again
        QCOMPARE(model.lastTouched(), 0);
        // The spy accumulates, so staying at 5 means the repeated poll emitted no further change.
        QCOMPARE(changed.size(), 5);
    }

    void randomPollsKeepRowsInOrder() {
        ActivityModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The fixed seed makes a run repeatable, so a failing round can be reproduced.
        QRandomGenerator rng(7);
        static const char *const statuses[] = {"queued", "running", "passed", "failed", "infra_failed", "canceled"};
        QList<JobInfo> jobs;
        qint64 nextId = 1;
        for (int round = 0; round < 200; ++round) {
            // Some leave, some arrive, some change.
            for (int n = rng.bounded(4); n > 0 && !jobs.isEmpty(); --n)
                jobs.removeAt(rng.bounded(int(jobs.size())));
            // The + 1 allows appending and keeps the bound above zero for an empty list. Ids are
            // never reused, so a job that left cannot be mistaken for a new one. Times come from
            // ranges of 100 values, which makes ties likely and exercises the id tie-break.
            for (int n = rng.bounded(4); n > 0; --n)
                jobs.insert(rng.bounded(int(jobs.size()) + 1), job(nextId++, QString::fromLatin1(statuses[rng.bounded(6)]),
                                                                   rng.bounded(100), 100 + rng.bounded(100), rng.bounded(100)));
            // A job may be drawn twice, and a finished one may go back to queued or running, so
            // rows have to travel in both directions.
            for (int n = rng.bounded(6); n > 0 && !jobs.isEmpty(); --n) {
                JobInfo &j = jobs[rng.bounded(int(jobs.size()))];
                j.status = QString::fromLatin1(statuses[rng.bounded(6)]);
                j.finishedAt = 100 + rng.bounded(100);
            }
            model.setJobs(jobs);
            model.setFilter(Filter(rng.bounded(4)));
            // Whole jobs are compared rather than ids, so a row in the right place with stale
            // contents fails as well. The static visibleJobs() serves as the reference for the
            // incrementally updated rows.
            QCOMPARE(model.visible(), ActivityModel::visibleJobs(jobs, model.filter()));
        }
    }

    // Each run is copied from the one before and then altered, so a change to an earlier case
    // carries into the later ones. The values follow the label order checked in runSummary(). Zero
    // attempts read as "0", not as a dash.
    void runSummary_data() {
        QTest::addColumn<RunDetail>("run");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("error");
        RunDetail queued;
        queued.suite = QStringLiteral("checkout");
        queued.status = QStringLiteral("queued");
        QTest::newRow("queued: no build, device or times")
            << queued << QStringList{"checkout", "\u2014", "\u2014", "0", "\u2014", "\u2014", "\u2014"} << "";
        // Times of 2025: seen from a later year, each stamp carries its year.
        RunDetail running = queued;
        // Unix seconds: 1750000000 is 15:06:40 on June 15, 2025 in UTC, the zone the expected
        // texts are written in.
        running.startedAt = 1750000000;
        running.deviceKey = QStringLiteral("farm-01");
        running.appBuild = QStringLiteral("5.12.104");
        running.attempts = 1;
        running.error = QString(); // present but empty: no error lines
        QTest::newRow("running") << running
                                 << QStringList{"checkout", "5.12.104", "farm-01", "1", "\u2014", "Jun 15, 2025, 15:06:40", "\u2014"} << "";
        RunDetail done = running;
        // 125 seconds after the start, hence "2m 05s" and a finish of 15:08:45.
        done.finishedAt = 1750000125;
        done.attempts = 3;
        done.error = QStringLiteral("<b>Assertion</b> failed");
        QTest::newRow("finished with an error")
            << done << QStringList{"checkout", "5.12.104", "farm-01", "3", "2m 05s", "Jun 15, 2025, 15:06:40", "Jun 15, 2025, 15:08:45"}
            << "<b>Assertion</b> failed";
        RunDetail backwards = done;
        // One second before the start. The duration becomes a dash, but both stamps are still
        // shown as they are.
        backwards.finishedAt = 1749999999;
        backwards.error.reset();
        QTest::newRow("start after end") << backwards
                                         << QStringList{"checkout", "5.12.104", "farm-01", "3", "\u2014", "Jun 15, 2025, 15:06:40", "Jun 15, 2025, 15:06:39"}
                                         << "";
    }
    void runSummary() {
        QFETCH(RunDetail, run);
        QFETCH(QStringList, values);
        QFETCH(QString, error);
        QStringList labels, got;
        for (const RunDetailModel::Row &r : RunDetailModel::summary(run)) {
            labels << r.label;
            got << r.value;
        }
        QCOMPARE(labels, (QStringList{"suite", "build", "device", "attempts", "duration", "started", "finished"}));
        QCOMPARE(got, values);
        // An absent error and an empty one both read as an empty string here, so one column covers
        // both.
        QCOMPARE(RunDetailModel::errorText(run).value_or(QString()), error);
    }

    void logRow_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("columns");
        // The half second is dropped, so 1750000000.5 still shows 15:06:40.
        QTest::newRow("everything") << R"({"ts":1750000000.5,"device":"farm-02","level":"warn","event":"job_retry","job":41})"
                                    << QStringList{"15:06:40", "farm-02", "WARN", "job_retry  job#41"};
        // A missing ts counts as 0, which is midnight; without a job there is no suffix.
        QTest::newRow("missing keys take the defaults") << R"({"event":"bare"})" << QStringList{"00:00:00", "?", "INFO", "bare"};
        QTest::newRow("level as written, upper-cased for show")
            << R"({"ts":0,"device":"d","level":"Warning","event":"e"})" << QStringList{"00:00:00", "d", "WARNING", "e"};
        // The daemon's event fenced off from the job after it; its device on
        // two lines at the most.
        QTest::newRow("an override in the event reorders nothing after it")
            << R"({"ts":0,"device":"a\nb\nc","level":"info","event":"\u202Ejob_end","job":4})"
            << QStringList{"00:00:00", "a\nb\u2026", "INFO", "\u2068\u202Ejob_end\u2069  job#4"};
        // A long event is cut before its job, which stays.
        QTest::newRow("a long event keeps its job")
            << QStringLiteral(R"({"ts":0,"device":"d","level":"info","event":"%1","job":9})").arg(QString(3000, QLatin1Char('e')))
            << QStringList{"00:00:00", "d", "INFO", QString(2200, QLatin1Char('e')) + QStringLiteral("\u2026  job#9")};
    }
    void logRow() {
        QFETCH(QString, text);
        QFETCH(QStringList, columns);
        const std::optional<LogLine> line = LogLine::parse(text);
        // QVERIFY leaves the test on failure, so the dereference below is not reached without a
        // parsed line.
        QVERIFY(line);
        QCOMPARE(LogRowDelegate::columns(*line), columns);
    }

    // The filter compares the level as written, not the upper-cased form the row shows: "warn"
    // finds two of the five lines and passes over "WARN" and "warning". No level at all means no
    // filtering.
    void logLevelFilterIsExact() {
        QList<LogLine> lines;
        for (const char *level : {"warn", "WARN", "warning", "error", "warn"})
            lines << *LogLine::parse(QStringLiteral(R"({"level":"%1"})").arg(QLatin1String(level)));
        QCOMPARE(LogsModel::filtered(lines, QStringLiteral("warn")).size(), 2);
        QCOMPARE(LogsModel::filtered(lines, std::nullopt).size(), 5);
        QCOMPARE(LogsModel::filtered(lines, QStringLiteral("info")).size(), 0);
    }
};

// Supplies main(), which creates the application object and runs the slots. The moc include after
// it is needed because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(HistoryModelsTest)
#include "HistoryModelsTest.moc"
