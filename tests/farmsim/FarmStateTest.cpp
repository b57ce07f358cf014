/*
 * Drives a simulated phone farm through its request handler, in process and with no network, and
 * checks the status codes, JSON bodies and state that come back. Most tests build a small farm
 * around a manual clock, post a request, move the clock in ticks and then read the farm again
 * through its own answers. Time passes only when a test advances it, so the expected figures can
 * be worked out by hand. Tests of saved state carry the JSON of one farm into another and compare
 * what the two serve. Where the console's view matters, the raw bytes go through the same parsers
 * and response readers that the console uses.
 */
#include "FarmState.h"
#include "FaultTable.h"
#include "HostileTexts.h"
#include "HostileValues.h"
#include "RouteMotion.h"

#include "core/Json.h"
#include "farm/DevicesResponse.h"
#include "farm/JobsResponse.h"
#include "farm/LogLine.h"
#include "farm/TasksResponse.h"
#include "farm/TriggersResponse.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <limits>

using namespace farmsim;

namespace {

// Request bodies travel as text, as they would over a connection, so the farm's own parsing is
// under test too. An empty object goes out as "{}", not as an empty body.
QByteArray body(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// A quiet fleet driven only by the test, with time under the test's hand.
struct Farm {
    // The order of these three members matters: the state is built from the clock and the path of
    // the directory, so both must be declared before it. They also outlive it, since members are
    // destroyed in reverse order.
    tovrel::ManualClock clock;
    QTemporaryDir dir;
    FarmState state;

    // Delegates to the constructor below. Capturing the flags by reference is fine because the
    // lambda runs during construction and is not kept by the farm.
    explicit Farm(int phones = 3, bool hostile = false, bool readable = false)
        : Farm(phones, [&](FarmState::Options &o) {
              o.hostile = hostile;
              o.readable = readable;
          }) {}
    // A farm of `phones` whose options `shape` sets further.
    Farm(int phones, const std::function<void(FarmState::Options &)> &shape)
        : state(clock, [&] {
              // The options are put together inside the initialiser of the state, since they must
              // be complete before it is constructed. `shape` runs last, so it can override the
              // phone count, the churn setting or the data directory set here.
              FarmState::Options o;
              o.phones = phones;
              o.churn = false;
              o.dataDir = dir.path();
              shape(o);
              return o;
          }()) {}

    // The query is written as in a URL, so a space in a value has to be given as %20.
    SimReply get(const QString &path, const QString &query = {}) {
        return state.handle(QStringLiteral("GET"), path, QUrlQuery(query), {});
    }
    SimReply post(const QString &path, const QJsonObject &o = {}) {
        return state.handle(QStringLiteral("POST"), path, {}, body(o));
    }
    // Moves time in slices and ticks after each one, with the last slice cut to fit: advance(250)
    // ticks after 100, 100 and 50 ms. Work that needs several ticks in turn, such as a job
    // starting and later ending, depends on this. Long spans pass a larger step to keep the number
    // of ticks down.
    void advance(qint64 ms, qint64 step = 100) {
        for (qint64 done = 0; done < ms; done += step) {
            clock.advance(std::min(step, ms - done));
            state.tick();
        }
    }
    // A reply whose body is not an object turns into an empty one here, so a failed lookup shows
    // up as default values in the caller's comparison and not as a crash.
    QJsonObject device(const QString &key) { return get(QStringLiteral("devices/") + key).body.toObject(); }
    // Gives the event names of the log lines that match the query, in the order served. A line
    // that is not a JSON object adds an empty string, so the list keeps one entry for each line.
    QStringList events(const QString &query) {
        QStringList out;
        for (const QJsonValue &l : get(QStringLiteral("logs/tail"), query).body.toObject().value(QLatin1String("lines")).toArray())
            out << QJsonDocument::fromJson(l.toString().toUtf8()).object().value(QLatin1String("event")).toString();
        return out;
    }
};

// `object` with the value at `path` ("phones.0.key") replaced, or removed
// when `value` is undefined.
QJsonObject patched(QJsonObject object, const QStringList &path, const QJsonValue &value) {
    // Walks down the path by recursion and rebuilds the value on the way back, because Qt's JSON
    // types are copied by value. The path must not be empty, and an array index must exist in its
    // array and be followed by a field name.
    const QString &head = path.first();
    if (path.size() == 1) {
        if (value.isUndefined())
            object.remove(head);
        else
            object.insert(head, value);
        return object;
    }
    QJsonValue child = object.value(head);
    if (child.isArray()) {
        // An array uses up two parts of the path, its name and the index. For "phones.0.key" the
        // head is "phones", the index is 0 and the recursion goes on with "key" alone. The changed
        // copy must be inserted again or the edit is lost.
        QJsonArray list = child.toArray();
        const int at = path.at(1).toInt();
        list[at] = patched(list.at(at).toObject(), path.mid(2), value);
        object.insert(head, list);
    } else {
        object.insert(head, patched(child.toObject(), path.mid(1), value));
    }
    return object;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in `_data` supplies the rows for the
// slot of the same name. The tests build their own farms, so none depends on what another has left
// behind.
class FarmStateTest : public QObject {
    Q_OBJECT
private slots:
    void routeMovesWithTheClock() {
        Farm f;
        // Two points about 1 km apart due north, at 36 km/h (10 m/s).
        const QJsonObject route{{"waypoints", QJsonArray{QJsonArray{40.0, -74.0}, QJsonArray{40.009, -74.0}}},
                                {"mode", "drive"}, {"speed_kmh", 36.0}, {"label", "North"}, {"jitter", false}};
        // Jitter is off in the route, so the position follows from speed and time alone and the
        // tight tolerances below can hold.
        const SimReply start = f.post("devices/farm-01/roam/route", route);
        QCOMPARE(start.status, 200);
        // The length comes from the same function the simulation offers, and is then checked
        // against a figure worked out apart from it: 0.009 degrees of latitude at about 111.2 km a
        // degree is some 1000.8 m.
        const double total = RouteMotion::distanceM({40.0, -74.0}, {40.009, -74.0});
        QVERIFY(qAbs(total - 1000.8) < 1.0);
        QCOMPARE(start.body["progress"].toDouble(), 0.0);
        QCOMPARE(start.body["mode"].toString(), QStringLiteral("drive"));

        // 25 s at 10 m/s covers 250 m, which leaves about 750.8 m and puts progress near 0.25.
        f.advance(25000);
        QJsonObject roam = f.device("farm-01")["roam"].toObject();
        QVERIFY(qAbs(roam["remaining_m"].toDouble() - (total - 250)) < 0.5);
        QVERIFY(qAbs(roam["progress"].toDouble() - 250 / total) < 1e-3);
        QCOMPARE(roam["eta_s"].toInt(), 76); // 750.8 m at 10 m/s, rounded up
        QVERIFY(qAbs(roam["heading_deg"].toDouble()) < 0.01);
        QVERIFY(roam["lat"].toDouble() > 40.0 && roam["lat"].toDouble() < 40.009);

        // Paused phones stand still; reversed ones head back the way they came.
        QCOMPARE(f.post("devices/farm-01/roam/control", {{"action", "pause"}}).body["paused"].toBool(), true);
        // Ten seconds would be another 100 m, so an unchanged remainder shows that the pause holds
        // and that paused time is not caught up later.
        f.advance(10000);
        QVERIFY(qAbs(f.device("farm-01")["roam"].toObject()["remaining_m"].toDouble() - (total - 250)) < 0.5);
        f.post("devices/farm-01/roam/control", {{"action", "resume"}});
        const QJsonObject reversed = f.post("devices/farm-01/roam/control", {{"action", "reverse"}}).body.toObject();
        // After turning round, the distance left is the 250 m already covered and not the 750 m
        // that lay ahead, and the heading swings from 0 to 180 degrees.
        QVERIFY(qAbs(reversed["heading_deg"].toDouble() - 180) < 0.01);
        QVERIFY(qAbs(reversed["remaining_m"].toDouble() - 250) < 0.5);

        // The 250 m back take 25 s, so 40 s runs well past the end. Progress must stop at exactly
        // 1, with nothing left and the phone at the first waypoint, while the route still counts
        // as active.
        f.advance(40000);
        roam = f.device("farm-01")["roam"].toObject();
        QCOMPARE(roam["progress"].toDouble(), 1.0);
        QCOMPARE(roam["remaining_m"].toDouble(), 0.0);
        QCOMPARE(roam["eta_s"].toInt(), 0);
        QVERIFY(qAbs(roam["lat"].toDouble() - 40.0) < 1e-9);
        QCOMPARE(roam["active"].toBool(), true);

        // Restoring ends the roaming, and a control action then has nothing to act on. It is
        // answered 409, a conflict with the state of the phone, where a malformed request would
        // get 400.
        QCOMPARE(f.post("devices/farm-01/roam/restore").body["mode"].toString(), QStringLiteral("off"));
        QCOMPARE(f.post("devices/farm-01/roam/control", {{"action", "pause"}}).status, 409);
    }

    void roamRequestsRefuseBadBodies_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QJsonObject>("request");
        // Each row breaks a single thing, so a refusal can be put down to it: a number sent as
        // text, a latitude beyond 90, too few waypoints, or a missing or non-numeric speed.
        QTest::newRow("pin lat as text") << "pin" << QJsonObject{{"lat", "40.7"}, {"lon", -74.0}};
        QTest::newRow("pin off the map") << "pin" << QJsonObject{{"lat", 91.0}, {"lon", 0.0}};
        QTest::newRow("route of one point") << "route" << QJsonObject{{"waypoints", QJsonArray{QJsonArray{1.0, 2.0}}}, {"speed_kmh", 5.0}};
        QTest::newRow("route without speed") << "route" << QJsonObject{{"waypoints", QJsonArray{QJsonArray{1.0, 2.0}, QJsonArray{1.1, 2.0}}}};
        QTest::newRow("joystick speed text") << "joystick" << QJsonObject{{"heading_deg", 90.0}, {"speed_kmh", "fast"}};
    }
    void roamRequestsRefuseBadBodies() {
        QFETCH(QString, verb);
        QFETCH(QJsonObject, request);
        Farm f;
        const SimReply r = f.post("devices/farm-01/roam/" + verb, request);
        QCOMPARE(r.status, 400);
        QVERIFY(!r.body["error"].toString().isEmpty());
        // A refused request must leave no trace: the phone is still not roaming, so the checks
        // have to come before any change to its state.
        QCOMPARE(f.device("farm-01")["roam"].toObject()["mode"].toString(), QStringLiteral("off"));
    }

    void leaseIsExclusiveAndRunsOut() {
        Farm f;
        const SimReply first = f.post("devices/farm-02/lease");
        QCOMPARE(first.status, 200);
        const QString id = first.body["lease_id"].toString();
        // A lease is named by its id together with an epoch, a number that goes up with the next
        // grant for the same phone. Heartbeats below have to match on both.
        const qint64 epoch = first.body["epoch"].toInteger();
        QVERIFY(!id.isEmpty());
        QCOMPARE(first.body["ttl"].toDouble(), 60.0);
        QCOMPARE(f.post("devices/farm-02/lease").status, 409);
        QCOMPARE(f.post("devices/farm-01/lease").status, 200); // other phones are free

        // Heartbeats keep it alive past its first time to live.
        f.advance(50000, 1000);
        // This heartbeat arrives at 50 s, within the 60 s to live, and moves the end to 110 s.
        // That is why the phone is still refused to others at 100 s.
        QCOMPARE(f.post("devices/farm-02/lease/heartbeat", {{"lease_id", id}, {"epoch", epoch}}).status, 200);
        f.advance(50000, 1000);
        QCOMPARE(f.post("devices/farm-02/lease").status, 409);
        // The statuses keep two cases apart: 410 for a well-formed heartbeat that does not match
        // the current lease, and 400 for an epoch that is no usable integer, be it text or a
        // number as large as 1e300.
        QCOMPARE(f.post("devices/farm-02/lease/heartbeat", {{"lease_id", id}, {"epoch", epoch + 1}}).status, 410);
        QCOMPARE(f.post("devices/farm-02/lease/heartbeat", {{"lease_id", id}, {"epoch", "1"}}).status, 400);
        QCOMPARE(f.post("devices/farm-02/lease/heartbeat", {{"lease_id", id}, {"epoch", 1e300}}).status, 400);

        // Without them it runs out, and the next grant fences the old holder out.
        f.advance(61000, 1000);
        // The last accepted heartbeat came at 50 s, so the lease ended at 110 s, and the clock now
        // stands at 161 s. Even the right id and epoch cannot revive it.
        QCOMPARE(f.post("devices/farm-02/lease/heartbeat", {{"lease_id", id}, {"epoch", epoch}}).status, 410);
        const SimReply second = f.post("devices/farm-02/lease");
        QCOMPARE(second.status, 200);
        QCOMPARE(second.body["epoch"].toInteger(), epoch + 1);
        // Guessing the new epoch does not help the old holder, because the old id no longer
        // matches.
        QCOMPARE(f.post("devices/farm-02/lease/heartbeat", {{"lease_id", id}, {"epoch", epoch + 1}}).status, 410);

        // A stale release changes nothing; the holder's release frees the phone.
        QCOMPARE(f.post("devices/farm-02/lease/release", {{"lease_id", id}}).body["ok"].toBool(), false);
        QCOMPARE(f.post("devices/farm-02/lease").status, 409);
        QCOMPARE(f.post("devices/farm-02/lease/release", {{"lease_id", second.body["lease_id"]}}).body["ok"].toBool(), true);
        QCOMPARE(f.post("devices/farm-02/lease").status, 200);
    }

    void jobsRunThroughTheirStates_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("hasError");
        QTest::newRow("passed") << "passed" << 1 << false;
        QTest::newRow("failed") << "failed" << 1 << true;
        // An infrastructure failure is tried a second time, so it ends with two attempts, while an
        // ordinary failure is final after one.
        QTest::newRow("infra failure retried once") << "infra_failed" << 2 << true;
    }
    void jobsRunThroughTheirStates() {
        QFETCH(QString, outcome);
        QFETCH(int, attempts);
        QFETCH(bool, hasError);
        // With a single phone the job can only go to farm-01, which makes the device checks below
        // certain.
        Farm f(1);
        const double queuedAt = f.clock.epochSeconds();
        QCOMPARE(f.post("devices/farm-01/lease").status, 200); // a leased phone takes no jobs
        const int id = f.post("_sim/jobs", {{"suite", "checkout"}, {"outcome", outcome}, {"duration_s", 5.0}}).body["id"].toInt();
        // The new job is expected at the head of the list, ahead of any runs the farm began with.
        QJsonObject job = f.get("jobs", "limit=200").body["jobs"][0].toObject();
        QCOMPARE(job["id"].toInt(), id);
        QCOMPARE(job["status"].toString(), QStringLiteral("queued"));
        QCOMPARE(job["attempts"].toInt(), 0);
        QCOMPARE(job["enqueued_at"].toDouble(), queuedAt);
        // A time that is not known yet is left out of the record, not sent as null or 0.
        QVERIFY(!job.contains("started_at"));

        // Drops the lease directly, without its id, to free the phone at once. Waiting 60 s for it
        // to run out would leave no control over when the job starts.
        f.state.leases().forget("farm-01");
        // One second is enough for a tick to hand the job to the phone, and less than the 5 s it
        // runs, so it is caught while running.
        f.advance(1000);
        job = f.state.jobJson(id);
        QCOMPARE(job["status"].toString(), QStringLiteral("running"));
        QCOMPARE(job["device_key"].toString(), QStringLiteral("farm-01"));
        QCOMPARE(job["attempts"].toInt(), 1);
        QCOMPARE(f.device("farm-01")["status"].toString(), QStringLiteral("busy"));

        // Twelve more seconds leave room for the longest row: two attempts of 5 s each take 10 s.
        f.advance(12000);
        job = f.state.jobJson(id);
        QCOMPARE(job["status"].toString(), outcome);
        QCOMPARE(job["attempts"].toInt(), attempts);
        QCOMPARE(job.contains("error"), hasError);
        QVERIFY(job["finished_at"].toDouble() > job["started_at"].toDouble());
        // The result path and the run's log directory must exist on disk, since a reader of these
        // records will try to open them.
        QVERIFY(QFileInfo::exists(job["result_path"].toString()));
        QCOMPARE(f.device("farm-01")["status"].toString(), QStringLiteral("ready"));

        const QJsonObject run = f.get("runs/" + QString::number(id)).body.toObject();
        QCOMPARE(run["status"].toString(), outcome);
        QVERIFY(QFileInfo(run["log_dir"].toString()).isDir());
        // A number that belongs to no run gives an empty answer, whereas an id that is not a
        // number is a bad request.
        QVERIFY(f.get("runs/999").body.isNull());
        QCOMPARE(f.get("runs/abc").status, 400);
    }

    // Jobs put in as they stand, for the history views: any status word, no
    // phone, a recording path; the simulation never moves them on.
    void jobsAsGivenStayAsGiven() {
        Farm f(1);
        // A request that gives `status` stores the job as it stands. The ones in the test above
        // give `outcome` instead, and those are queued and run.
        const int queued = f.post("_sim/jobs", {{"status", "queued"}}).body["id"].toInt();
        const int odd = f.post("_sim/jobs", {{"status", "needs_triage"}, {"attempts", 3}, {"recording", "/tmp/x.mp4"},
                                             {"duration_s", 42.0}, {"ago_s", 60.0}}).body["id"].toInt();
        // Any status word is accepted except an empty one, and a device that is named must exist.
        QCOMPARE(f.post("_sim/jobs", {{"status", ""}}).status, 400);
        QCOMPARE(f.post("_sim/jobs", {{"status", "running"}, {"device", "nobody"}}).status, 404);
        f.advance(30000); // a ready phone, and still nothing starts or ends

        const QJsonObject q = f.state.jobJson(queued);
        QCOMPARE(q["status"].toString(), QStringLiteral("queued"));
        QCOMPARE(q["attempts"].toInt(), 0);
        QVERIFY(!q.contains("device_key") && !q.contains("started_at"));
        const QJsonObject o = f.state.jobJson(odd);
        QCOMPARE(o["status"].toString(), QStringLiteral("needs_triage"));
        QCOMPARE(o["attempts"].toInt(), 3);
        QCOMPARE(o["result_path"].toString(), QStringLiteral("/tmp/x.mp4"));
        QVERIFY(!o.contains("device_key"));
        // The duration sets the distance between the two times: the start lies 42 s before the
        // end.
        QCOMPARE(o["finished_at"].toDouble() - o["started_at"].toDouble(), 42.0);
        // The job ended 60 s before it was put in and 30 s have passed since, so it is now 90 s
        // old. The bound of 59 s only has to show that `ago_s` was used.
        QVERIFY(o["finished_at"].toDouble() < f.clock.epochSeconds() - 59);
        QCOMPARE(f.device("farm-01")["status"].toString(), QStringLiteral("ready"));
    }

    void logLinesAsGivenAndAtARate() {
        Farm f(2);
        // The farm may start with lines of its own, so later counts are measured from this one.
        const auto before = f.get("logs/tail", "n=5000").body["lines"].toArray().size();
        QCOMPARE(f.post("_sim/logs", {{"lines", QJsonArray{"not json at all", R"({"event":"bare"})",
                                                            R"({"device":"farm-02","level":"WARN","event":"x"})"}}}).status, 200);
        // The tail serves the newest lines in the order they were written, so the three just added
        // come back first to last, even the one that is not JSON.
        QJsonArray lines = f.get("logs/tail", "n=3").body["lines"].toArray();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].toString(), QStringLiteral("not json at all"));
        // The device filter looks at the field inside the line, but the line itself is returned
        // character for character, with its upper-case level intact.
        QCOMPARE(f.get("logs/tail", "n=5&device=farm-02").body["lines"].toArray().last().toString(),
                 QStringLiteral(R"({"device":"farm-02","level":"WARN","event":"x"})"));
        QCOMPARE(f.post("_sim/logs", {{"lines", QJsonArray{1}}}).status, 400);
        QCOMPARE(f.post("_sim/logs", {{"rate", -1}}).status, 400);

        QCOMPARE(f.post("_sim/logs", {{"rate", 200}}).status, 200);
        // 200 lines a second for 2 s makes 400, on top of the 3 given ones. The two refused
        // requests must have added nothing, or the total would be off.
        f.advance(2000);
        lines = f.get("logs/tail", "n=5000").body["lines"].toArray();
        QCOMPARE(lines.size(), before + 3 + 400);
        // The given line has "WARN" in capitals, so the lower-case "warn" asked for here has to
        // come from an ordinary line. Lines without a level add an empty string, which does no
        // harm.
        QSet<QString> levels;
        for (const QJsonValue &l : lines)
            levels << QJsonDocument::fromJson(l.toString().toUtf8()).object().value("level").toString();
        QVERIFY(levels.contains("warn") && levels.contains("error") && levels.contains("info"));
        // A rate of 0 stops the stream, so the count stays at `before` + 403 after another second.
        f.post("_sim/logs", {{"rate", 0}});
        f.advance(1000);
        QCOMPARE(f.get("logs/tail", "n=5000").body["lines"].toArray().size(), before + 403);
    }

    // A farm at scale holds every run and line it started with, past the
    // usual 500 and 5,000, in records the console reads; an overflowing one
    // answers all it holds whatever bound a request names, a plain one keeps
    // to the bound.
    void scaledFarmHoldsAndServesItsRunsAndLines_data() {
        QTest::addColumn<bool>("overflowing");
        QTest::newRow("keeps to the bounds") << false;
        QTest::newRow("overflowing") << true;
    }
    void scaledFarmHoldsAndServesItsRunsAndLines() {
        QFETCH(bool, overflowing);
        Farm f(4, [overflowing](FarmState::Options &o) {
            o.scaleJobs = 1200;
            o.scaleLogLines = 9000;
            o.scaleOverflowing = overflowing;
        });
        // Goes through the reply's bytes and the console's parser, not the JSON value in memory,
        // so that what is checked is what would be sent.
        auto get = [&f](const char *path, const char *query) {
            return *tovrel::json::parse(f.get(QLatin1String(path), QLatin1String(query)).bytes());
        };

        // The farm holds 1,200 runs and the request asks for 200, so the answer's size tells the
        // two modes apart.
        const QJsonValue asked = get("jobs", "limit=200");
        QCOMPARE(asked["jobs"].toArray().size(), overflowing ? 1200 : 200);
        const auto jobs = tovrel::JobsResponse::read(asked);
        QVERIFY2(jobs, qPrintable(jobs ? QString() : jobs.error().message));
        QSet<QString> statuses;
        for (const QJsonValue &j : get("jobs", "limit=5000")["jobs"].toArray())
            statuses << j["status"].toString();
        // This compares the whole set, so a status missing from the generated runs fails the test
        // just as an unexpected one does.
        QCOMPARE(statuses, (QSet<QString>{"passed", "failed", "running", "queued"}));
        // A new run pushes out only the oldest: all 1,200 are still held.
        f.state.enqueueJob(QStringLiteral("smoke"), 0);
        // One run in and one out keeps the number at 1,200. Falling back to the usual bound on
        // this first addition would have cut the list down to 500.
        QCOMPARE(get("jobs", "limit=5000")["jobs"].toArray().size(), 1200);

        const QJsonArray tail = get("logs/tail", "n=300")["lines"].toArray();
        QCOMPARE(tail.size(), overflowing ? 9000 : 300);
        // Each generated line has to parse as a log line, and a failure prints the line at fault.
        for (const QJsonValue &line : tail)
            QVERIFY2(tovrel::LogLine::parse(line.toString()), qPrintable(line.toString()));
        // Half the lines are about the first phone: its run sheet's ask.
        const qsizetype first = get("logs/tail", "n=60&device=farm-01")["lines"].toArray().size();
        // About half of 9,000 would be 4,500, and 4,000 leaves some slack. The plain farm fills
        // the request for 60 exactly, which shows that the device filter applies before the bound.
        QVERIFY2(overflowing ? first >= 4000 : first == 60, qPrintable(QString::number(first)));
    }

    void repeatedInfraFailuresQuarantineAndReleaseRestores() {
        Farm f(1);
        // An infrastructure failure runs twice, so one job leaves two failures in a row and the
        // second job brings the phone to three or more. Five seconds are enough for both attempts
        // of 1 s.
        for (int i = 0; i < 2; ++i) {
            f.post("_sim/jobs", {{"outcome", "infra_failed"}, {"duration_s", 1.0}});
            f.advance(5000);
        }
        QJsonObject d = f.device("farm-01");
        QCOMPARE(d["status"].toString(), QStringLiteral("quarantined"));
        QVERIFY(d["consecutive_failures"].toInt() >= 3);
        QCOMPARE(d["medic_rung"].toString(), QStringLiteral("restart-wda"));
        // This releases the phone from quarantine and is a different request from releasing a
        // lease. It also clears the failure count and the medic's fields, so the phone starts
        // afresh.
        QCOMPARE(f.post("devices/farm-01/release").body["status"].toString(), QStringLiteral("ready"));
        d = f.device("farm-01");
        QCOMPARE(d["consecutive_failures"].toInt(), 0);
        QVERIFY(!d.contains("medic_outcome"));
    }

    void faultsCountDown() {
        FaultTable t;
        QString error;
        // The first fault has no method, so it answers to any, and its count lets it strike twice.
        // The second sets no count and is used up by one match.
        t.add(*FaultTable::parse({{"path", "/devices"}, {"status", 503}, {"count", 2}}, &error));
        t.add(*FaultTable::parse({{"path", "agent/*"}, {"method", "post"}, {"drop", true}}, &error));
        // Taking a fault uses up one of its strikes, and only when target, method and path match.
        // The leading slash in the description does not matter, as "/devices" matches "devices".
        QCOMPARE(t.take("api", "GET", "devices")->status, 503);
        // Neither of these uses up a strike: a fault without a target does not apply to "wda", and
        // a path without a star does not cover the paths below it.
        QVERIFY(!t.take("wda", "GET", "devices"));
        QVERIFY(!t.take("api", "GET", "devices/farm-01"));
        // The second and last strike, by another method. The next request for the same path then
        // goes through untouched.
        QCOMPARE(t.take("api", "POST", "devices")->status, 503);
        QVERIFY(!t.take("api", "GET", "devices"));
        // The fault asks for "post" in lower case, so methods match whatever their case, and a GET
        // under the same path is left alone.
        QVERIFY(!t.take("api", "GET", "agent/pending"));
        QVERIFY(t.take("api", "POST", "agent/run")->drop);
        QVERIFY(!t.take("api", "POST", "agent/run"));
        // Spent faults leave the table and do not linger with a count of 0.
        QCOMPARE(t.toJson().size(), 0);

        // Here a count of 0 means that the fault is not used up, as opposed to one that has no
        // strikes left. Five takes in a row all find it.
        t.add(*FaultTable::parse({{"path", "jobs"}, {"delay_ms", 50}, {"count", 0}}, &error));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(t.take("api", "GET", "jobs")->delayMs, 50);
    }

    void faultDescriptionsAreChecked_data() {
        QTest::addColumn<QJsonObject>("fields");
        QTest::newRow("no path") << QJsonObject{{"status", 500}};
        // A path alone is refused because the fault would have no effect: it needs a status, a
        // drop or a delay.
        QTest::newRow("nothing to do") << QJsonObject{{"path", "devices"}};
        QTest::newRow("status out of range") << QJsonObject{{"path", "devices"}, {"status", 99}};
        QTest::newRow("fractional count") << QJsonObject{{"path", "devices"}, {"status", 500}, {"count", 1.5}};
        QTest::newRow("unknown target") << QJsonObject{{"path", "devices"}, {"status", 500}, {"target", "mjpeg"}};
    }
    void faultDescriptionsAreChecked() {
        QFETCH(QJsonObject, fields);
        QString error;
        // The same fields are tried on the parser and then through the request, so the endpoint
        // cannot let through what the parser refuses.
        QVERIFY(!FaultTable::parse(fields, &error));
        QVERIFY(!error.isEmpty());
        Farm f;
        QCOMPARE(f.post("_sim/faults", fields).status, 400);
    }

    void agentWaitsForEachApproval() {
        Farm f;
        // The run is started by the phone's name. The second request uses its key and is still
        // turned down, so both must lead to the same phone, which takes one run at a time.
        const QJsonObject accepted = f.post("agent/run", {{"device", "iPhone 01"}, {"task", "open settings"},
                                                          {"dry_run", false}, {"approve", true}}).body.toObject();
        QCOMPARE(accepted["accepted"].toBool(), true);
        const QString runId = accepted["run_id"].toString();
        QVERIFY(!runId.isEmpty());
        QCOMPARE(f.post("agent/run", {{"device", "farm-01"}, {"task", "again"}}).body["accepted"].toBool(), false);

        int approved = 0;
        // Twenty rounds are an upper limit and not an exact figure. A round without a pending step
        // just lets another second pass.
        for (int round = 0; round < 20; ++round) {
            f.advance(1000);
            const QJsonArray pending = f.get("agent/pending").body["pending"].toArray();
            if (pending.isEmpty())
                continue;
            // A run asks for one approval at a time, so a second entry would mean that it had
            // moved on without waiting.
            QCOMPARE(pending.size(), 1);
            QCOMPARE(pending[0]["device"].toString(), QStringLiteral("iPhone 01"));
            for (const QString &k : pending[0]["args"].toObject().keys())
                QVERIFY(pending[0]["args"][k].isDouble());
            // The run holds still while the operator thinks.
            const int before = f.events("device=farm-01&source=agent").size();
            // Five seconds is far longer than a step takes, so an unchanged number of events shows
            // that the run is waiting for the answer and not for the clock.
            f.advance(5000);
            QCOMPARE(f.events("device=farm-01&source=agent").size(), before);
            QCOMPARE(f.post("agent/pending/" + pending[0]["id"].toString(), {{"approve", true}}).body["ok"].toBool(), true);
            // An answered step is gone from the list, so a second approval finds nothing and
            // cannot carry out the action twice.
            QCOMPARE(f.post("agent/pending/" + pending[0]["id"].toString(), {{"approve", true}}).status, 404);
            ++approved;
        }
        QVERIFY(approved >= 2);
        // The agent views ask by the phone's name; the log keeps its key.
        const QStringList events = f.events("n=200&device=iPhone%2001&source=agent");
        QCOMPARE(events.first(), QStringLiteral("agent_start"));
        QCOMPARE(events.count("action"), approved + 1); // the screenshot needs no approval
        // The last two events are fixed: the agent reports it is done, then the run is closed.
        QCOMPARE(events.mid(events.size() - 2), (QStringList{"done", "agent_end"}));
        QVERIFY(f.events("source=supervisor").indexOf("agent_start") < 0);
        // Each approved step leaves one touch on the phone. The screenshot counts as an action in
        // the log but touches nothing.
        QCOMPARE(f.get("_sim/touches", "device=farm-01").body["touches"].toArray().size(), approved);
    }

    void declinedStepEndsTheRunAndDryRunTouchesNothing() {
        Farm f;
        f.post("agent/run", {{"device", "farm-02"}, {"task", "post a story"}, {"approve", true}});
        QJsonArray pending;
        // Stops at the first step that waits for approval, after 5 s at most, so the decline goes
        // to the first thing the run asks for.
        for (int i = 0; i < 10 && pending.isEmpty(); ++i) {
            f.advance(500);
            pending = f.get("agent/pending").body["pending"].toArray();
        }
        QCOMPARE(pending.size(), 1);
        f.post("agent/pending/" + pending[0].toObject()["id"].toString(), {{"approve", false}});
        QStringList events = f.events("device=farm-02&source=agent");
        // A declined step closes the run straight away, with no further step and no "done" event.
        QCOMPARE(events.mid(events.size() - 2), (QStringList{"declined", "agent_end"}));

        // Approval is asked for here as well, but a dry run performs nothing that could need it.
        // It logs its plans to the end with no pending entry and no touch.
        QCOMPARE(f.post("agent/run", {{"device", "farm-03"}, {"task", "post a story"}, {"dry_run", true}, {"approve", true}})
                     .body["accepted"].toBool(), true);
        f.advance(5000);
        events = f.events("device=farm-03&source=agent");
        QCOMPARE(events.first(), QStringLiteral("agent_start"));
        QCOMPARE(events.last(), QStringLiteral("agent_end"));
        QVERIFY(events.count("plan") >= 3);
        QVERIFY(!events.contains("action"));
        QVERIFY(f.get("agent/pending").body["pending"].toArray().isEmpty());
        QVERIFY(f.get("_sim/touches", "device=farm-03").body["touches"].toArray().isEmpty());
    }

    void contextSaveReplacesTheWholeRecord() {
        Farm f;
        QJsonObject saved = f.post("devices/farm-01/context",
                                   {{"role", "tiktok"}, {"accounts", QJsonArray{QJsonObject{{"platform", "tiktok"}, {"username", "ada"}}}}})
                                .body.toObject();
        QCOMPARE(saved["device"].toString(), QStringLiteral("farm-01"));
        QCOMPARE(saved["accounts"][0]["username"].toString(), QStringLiteral("ada"));
        // This save names only the notes, so the role and accounts saved before must vanish. It
        // would be wrong to merge the fields. The trailing space in "one " checks that the text is
        // not trimmed.
        saved = f.post("devices/farm-01/context", {{"notes", "one "}}).body.toObject();
        QVERIFY(!saved.contains("role") && !saved.contains("accounts"));
        QCOMPARE(f.get("devices/farm-01/context").body["notes"].toString(), QStringLiteral("one "));
        // An account without a username spoils the whole request, and the record saved before
        // stays as it was.
        QCOMPARE(f.post("devices/farm-01/context", {{"accounts", QJsonArray{QJsonObject{{"platform", "x"}}}}}).status, 400);
        QCOMPARE(f.get("devices/farm-01/context").body["notes"].toString(), QStringLiteral("one "));
    }

    void triggersFireTheirTasks() {
        Farm f;
        const qint64 task = f.post("tasks", {{"name", "Warm up"}, {"kind", "nl"}, {"body", "scroll the feed"}}).body["id"].toInteger();
        // The moment is set 30 s ahead on the farm's own clock, not the computer's, or advancing
        // the manual clock would not reach it.
        const double at = f.clock.epochSeconds() + 30;
        QCOMPARE(f.post("triggers", {{"task_id", task}, {"kind", "schedule"}, {"when_spec", at}}).status, 200);
        // The three refusals differ in cause: a cron trigger without its timing, a task that does
        // not exist, and an id that is no usable integer. None may leave a trigger behind, as the
        // list positions below assume.
        QCOMPARE(f.post("triggers", {{"task_id", task}, {"kind", "cron"}}).status, 400);
        QCOMPARE(f.post("triggers", {{"task_id", 99}, {"kind", "button"}}).status, 404);
        QCOMPARE(f.post("triggers", {{"task_id", 1e300}, {"kind", "button"}}).status, 400);
        // A whole moment past every integer is written as the number it is.
        QCOMPARE(f.post("triggers", {{"task_id", task}, {"kind", "schedule"}, {"when_spec", 1e300}}).status, 200);
        QCOMPARE(f.get("triggers").body["triggers"][1]["when_spec"].toString(), QString::number(1e300, 'g', 17));
        QJsonObject trig = f.get("triggers").body["triggers"][0].toObject();
        // The moment was sent as a number and comes back as text in whole seconds.
        QCOMPARE(trig["when_spec"].toString(), QString::number(qint64(at)));
        QCOMPARE(trig["enabled"].toInt(), 1);
        // 31 s takes the clock one second past the moment. A scheduled trigger fires once and is
        // then switched off, but stays in the list with the time it fired.
        f.advance(31000, 1000);
        trig = f.get("triggers").body["triggers"][0].toObject();
        QCOMPARE(trig["enabled"].toInt(), 0);
        QVERIFY(trig.contains("last_fired"));
        QVERIFY(f.events("source=agent").contains("agent_start"));
        // A task can also be started by hand on a chosen phone, without a trigger.
        QCOMPARE(f.post("tasks/" + QString::number(task) + "/run", {{"device", "farm-02"}}).body["accepted"].toBool(), true);
    }

    // A library of thousands goes in with one request and is served whole,
    // in lists the console reads; its triggers sit on its tasks, fire on
    // nothing by themselves for a day, and come back from the saved state.
    void libraryAtScaleGoesInAtOnce() {
        Farm f;
        QSignalSpy changed(&f.state, &FarmState::stateChanged);
        const SimReply put = f.post("_sim/library", {{"tasks", 5000}, {"triggers", 5000}});
        QCOMPARE(put.status, 200);
        // Ten thousand records raise the change signal once. Raising it for each record would make
        // a listener that saves on change write the whole library thousands of times.
        QCOMPARE(changed.size(), 1);
        auto read = [&f](const char *path) { return *tovrel::json::parse(f.get(QLatin1String(path)).bytes()); };
        // The console's readers refuse a list if a record in it is malformed, so a successful read
        // vouches for all 5,000 entries.
        const auto tasks = tovrel::TasksResponse::read(read("tasks"));
        const auto triggers = tovrel::TriggersResponse::read(read("triggers"));
        QVERIFY(tasks && triggers);
        QCOMPARE(tasks->tasks.size(), 5000);
        QCOMPARE(triggers->triggers.size(), 5000);
        QSet<qint64> ids;
        for (const tovrel::TaskInfo &t : tasks->tasks)
            ids.insert(t.id);
        // Collecting the ids in a set shows that none is handed out twice, and the set then serves
        // to check that each trigger points at a real task.
        QCOMPARE(ids.size(), 5000);
        QSet<QString> kinds;
        for (const tovrel::TriggerInfo &t : triggers->triggers) {
            QVERIFY(ids.contains(t.taskId));
            kinds.insert(t.kind);
        }
        QCOMPARE(kinds, (QSet<QString>{"button", "schedule", "cron"}));
        // One second short of a day, in steps of a minute, comes to 1,440 ticks. The usual 100 ms
        // step would need over 860,000 with this large library.
        f.advance(24 * 3600 * 1000 - 1000, 60'000);
        QVERIFY(!f.events("source=agent").contains("trigger_fired"));

        // More on top, and into a farm started from the saved state.
        QCOMPARE(f.post("_sim/library", {{"tasks", 10}}).body["tasks"].toInt(), 5010);
        Farm g;
        QString error;
        // The new farm was built with the default fleet and an empty library. Equal bodies
        // afterwards show that ids, order and fields survive the trip.
        QVERIFY2(g.state.restoreState(f.state.savedState(), &error), qPrintable(error));
        QCOMPARE(g.get("tasks").body, f.get("tasks").body);
        QCOMPARE(g.get("triggers").body, f.get("triggers").body);
    }

    void libraryRequestsAreChecked_data() {
        QTest::addColumn<QJsonObject>("request");
        QTest::newRow("no count") << QJsonObject{};
        QTest::newRow("a fraction") << QJsonObject{{"tasks", 1.5}};
        QTest::newRow("below zero") << QJsonObject{{"tasks", -1}};
        // 100,001 is refused outright and not cut down to what would be allowed.
        QTest::newRow("past the bound") << QJsonObject{{"tasks", 100'001}};
        QTest::newRow("a text") << QJsonObject{{"tasks", "10"}};
        // A trigger needs a task to sit on, so triggers are refused when the library has no tasks.
        QTest::newRow("triggers without tasks") << QJsonObject{{"tasks", 0}, {"triggers", 3}};
        QTest::newRow("triggers past the bound") << QJsonObject{{"tasks", 1}, {"triggers", 100'001}};
    }
    void libraryRequestsAreChecked() {
        QFETCH(QJsonObject, request);
        Farm f;
        QCOMPARE(f.post("_sim/library", request).status, 400);
        // Both lists are still empty, so a request with a good task count and a bad trigger count
        // did not add its tasks before it failed.
        QVERIFY(f.get("tasks").body["tasks"].toArray().isEmpty());
        QVERIFY(f.get("triggers").body["triggers"].toArray().isEmpty());
    }

    void enrolmentTakesInTheSparePhone() {
        Farm f(2);
        QSignalSpy added(&f.state, &FarmState::phoneAdded);
        // Detection lists the phones on the cable whether or not they belong to the fleet. The
        // spare one is the entry not marked as enrolled.
        QJsonArray connected = f.get("devices/detect").body["connected"].toArray();
        QJsonObject spare;
        for (const QJsonValue &v : connected)
            if (!v["enrolled"].toBool())
                spare = v.toObject();
        QVERIFY(!spare.isEmpty());
        QCOMPARE(spare["connection"].toString(), QStringLiteral("USB"));
        const SimReply r = f.post("devices/enroll", {{"udid", spare["udid"]}, {"name", "Lab 3"}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body["device"]["name"].toString(), QStringLiteral("Lab 3"));
        // The key follows on from the two phones the farm started with.
        QCOMPARE(r.body["device"]["key"].toString(), QStringLiteral("farm-03"));
        // The phone joins the fleet at once but cannot be driven yet. It counts as ready only
        // after the 6 s that pass below.
        QCOMPARE(r.body["wda_ready"].toBool(), false);
        QCOMPARE(added.size(), 1);
        // A known phone that is already in the fleet is a conflict, while a udid that is not on
        // the cable is not found.
        QCOMPARE(f.post("devices/enroll", {{"udid", spare["udid"]}}).status, 409);
        QCOMPARE(f.post("devices/enroll", {{"udid", "nope"}}).status, 404);
        f.advance(6000);
        QCOMPARE(f.device("farm-03")["status"].toString(), QStringLiteral("ready"));

        // Deleting takes the phone out of the fleet but not off the cable, so detection must offer
        // it for enrolment again.
        QCOMPARE(f.post("devices/farm-03/delete").body["ok"].toBool(), true);
        QCOMPARE(f.get("devices/farm-03").status, 404);
        bool listedAgain = false;
        for (const QJsonValue &v : f.get("devices/detect").body["connected"].toArray())
            listedAgain |= v["udid"] == spare["udid"] && !v["enrolled"].toBool();
        QVERIFY(listedAgain);
    }

    void wdaSessionEndsWithARestart() {
        Farm f(1);
        // The session id is read from the top level of the reply, and later paths are built with
        // it.
        const QString sid = f.state.handleWda("farm-01", "POST", "session", R"({"capabilities":{"alwaysMatch":{}}})").body["sessionId"].toString();
        QCOMPARE(f.state.handleWda("farm-01", "GET", "session/" + sid + "/window/size", {}).body["value"]["width"].toInt(), 390);
        // The finger goes down at (195, 600), moves to (195, 200) in 100 ms and lifts, so the farm
        // has to turn four pointer steps into one recorded swipe.
        const QByteArray swipe = R"({"actions":[{"type":"pointer","id":"finger1","parameters":{"pointerType":"touch"},"actions":[
            {"type":"pointerMove","duration":0,"x":195,"y":600},{"type":"pointerDown","button":0},
            {"type":"pointerMove","duration":100,"x":195,"y":200},{"type":"pointerUp","button":0}]}]})";
        const SimReply done = f.state.handleWda("farm-01", "POST", "session/" + sid + "/actions", swipe);
        QCOMPARE(done.status, 200);
        QVERIFY(done.body["value"].isNull());
        const QJsonObject touch = f.get("_sim/touches", "device=farm-01").body["touches"][0].toObject();
        QCOMPARE(touch["kind"].toString(), QStringLiteral("swipe"));
        // Touches are kept as fractions of the screen, not as points: 200 on a screen 844 high is
        // about 0.237.
        QVERIFY(qAbs(touch["y2"].toDouble() - 200.0 / 844) < 1e-9);

        f.post("devices/farm-01/restart-wda");
        QVERIFY(f.state.handleWda("farm-01", "POST", "session", {}).drop); // down while it restarts
        f.advance(5000);
        const SimReply stale = f.state.handleWda("farm-01", "POST", "session/" + sid + "/actions", swipe);
        // The phone is back, but the restart has ended its sessions. A client has to recognise
        // this error and open a new session instead of repeating the old one.
        QCOMPARE(stale.status, 404);
        QCOMPARE(stale.body["value"]["error"].toString(), QStringLiteral("invalid session id"));
    }

    // What the operator set up comes back in a farm of its own: the fleet as
    // it was changed, contexts, a home and a pin, the phones left on the
    // cable, tasks and triggers, with new ids going on after the saved ones.
    void savedStateBringsBackWhatTheOperatorSetUp() {
        Farm f;
        QSignalSpy changed(&f.state, &FarmState::stateChanged);
        QCOMPARE(f.post("devices/farm-02/context", {{"role", "Poster"}, {"notes", "Top shelf"},
                                                    {"accounts", QJsonArray{QJsonObject{{"platform", "instagram"},
                                                                                        {"username", "harborfarm"}}}}})
                     .status,
                 200);
        // With `auto_pin` off, setting the home does not move the phone. It only goes there at the
        // snap home request at the end of the test.
        QCOMPARE(f.post("devices/farm-02/roam/home", {{"lat", 51.5}, {"lon", -0.12}, {"label", "Home"}, {"auto_pin", false}})
                     .status,
                 200);
        QCOMPARE(f.post("devices/farm-01/roam/pin", {{"lat", 40.7}, {"lon", -74.0}, {"label", "Cafe"}, {"jitter", false}})
                     .status,
                 200);
        const qint64 task = f.post("tasks", {{"name", "Likes"}, {"kind", "nl"}, {"body", "Like a post"},
                                             {"device_selector", "farm-02"}})
                                .body["id"]
                                .toInteger();
        QCOMPARE(f.post("triggers", {{"task_id", task}, {"kind", "button"}}).status, 200);
        QString spare;
        for (const QJsonValue &v : f.get("devices/detect").body["connected"].toArray())
            if (!v["enrolled"].toBool())
                spare = v["udid"].toString();
        QCOMPARE(f.post("devices/enroll", {{"udid", spare}, {"name", "Bench"}}).body["device"]["key"].toString(),
                 QStringLiteral("farm-04"));
        // The udid has to be read before the phone is deleted, because the lookup by key fails
        // afterwards.
        const QString gone = f.device("farm-03")["udid"].toString();
        QCOMPARE(f.post("devices/farm-03/delete").status, 200);
        // Seven edits were made: context, home, pin, task, trigger, enrolment and deletion. Each
        // should have raised the signal at least once, or it might go unsaved.
        QVERIFY(changed.size() >= 7);

        // Starting with five phones shows that restoring replaces the fleet. If it merged, farm-03
        // and farm-05 would still be among the keys.
        Farm g(5);
        QString error;
        QVERIFY2(g.state.restoreState(f.state.savedState(), &error), qPrintable(error));
        QCOMPARE(g.state.keys(), QStringList({"farm-01", "farm-02", "farm-04"}));
        for (const QString &key : g.state.keys())
            for (const char *field : {"name", "model", "udid", "platform"})
                QCOMPARE(g.device(key).value(QLatin1String(field)), f.device(key).value(QLatin1String(field)));
        QCOMPARE(g.get("devices/farm-02/context").body, f.get("devices/farm-02/context").body);
        const QJsonObject pin = g.device("farm-01")["roam"].toObject();
        QCOMPARE(pin["mode"].toString(), QStringLiteral("pin"));
        QCOMPARE(pin["label"].toString(), QStringLiteral("Cafe"));
        QCOMPARE(pin["lat"].toDouble(), 40.7);
        QCOMPARE(g.get("tasks").body, f.get("tasks").body);
        QCOMPARE(g.get("triggers").body, f.get("triggers").body);
        // The deleted phone is back on the cable and not enrolled, so the saved state must cover
        // phones outside the fleet as well.
        bool onTheCable = false;
        for (const QJsonValue &v : g.get("devices/detect").body["connected"].toArray())
            onTheCable |= v["udid"].toString() == gone && !v["enrolled"].toBool();
        QVERIFY(onTheCable);
        // The restored counter goes on after the saved task. Starting again at 1 would give the
        // new task an id that is already taken.
        QCOMPARE(g.post("tasks", {{"name", "More"}, {"kind", "nl"}, {"body", "b"}}).body["id"].toInteger(), task + 1);

        // farm-02 goes to the home saved for it. farm-01 has none, so it leaves its "Cafe" pin for
        // the default place.
        QCOMPARE(g.post("roam/snap-home").status, 200);
        QCOMPARE(g.device("farm-02")["roam"].toObject()["label"].toString(), QStringLiteral("Home"));
        QCOMPARE(g.device("farm-01")["roam"].toObject()["label"].toString(), QStringLiteral("SoHo · NYC"));
    }

    void damagedSavedStateChangesNothing_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("another version") << "version" << QJsonValue(2);
        // An undefined value tells `patched` to remove the field, so this row tests a missing list
        // and not an empty one.
        QTest::newRow("no phones") << "phones" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("a phone without key") << "phones.0.key" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("two phones, one key") << "phones.1.key" << QJsonValue("farm-01");
        QTest::newRow("a platform of no phone") << "phones.0.platform" << QJsonValue("symbian");
        QTest::newRow("a name of the wrong type") << "phones.0.name" << QJsonValue(7);
        QTest::newRow("a pin off the map") << "phones.0.pin" << QJsonValue(QJsonObject{
            {"at", QJsonArray{95.0, 0.0}}, {"label", ""}, {"jitter", false}, {"gcj02", "auto"}});
        // The test saves one task, which has id 1, so a counter of 1 would hand that id out again.
        QTest::newRow("a task id already handed out") << "next_task" << QJsonValue(1);
        // Counters with no room left to count, and a number no phone has.
        QTest::newRow("a task counter at the top of its type")
            << "next_task" << QJsonValue(std::numeric_limits<qint64>::max());
        QTest::newRow("a trigger counter at the top of its type")
            << "next_trigger" << QJsonValue(std::numeric_limits<qint64>::max());
        QTest::newRow("a trigger counter of 0") << "next_trigger" << QJsonValue(0);
        QTest::newRow("a phone index near 2^31") << "phones.0.index" << QJsonValue(2147483647);
        // This is 4294967297, which would turn into a harmless 1 if it were cut to 32 bits. The
        // range must be checked before the number is narrowed.
        QTest::newRow("a phone index past 2^32") << "phones.0.index" << QJsonValue(qint64(1) << 32 | 1);
        QTest::newRow("tasks not a list") << "tasks" << QJsonValue(QJsonObject());
    }
    void damagedSavedStateChangesNothing() {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        Farm f;
        f.post("tasks", {{"name", "Likes"}, {"kind", "nl"}, {"body", "Like a post"}});
        const QJsonObject saved = patched(f.state.savedState(), path.split(QLatin1Char('.')), value);
        // Two phones here against three in the saved state, so a restore that swapped the fleet
        // before finding the damage would show in the device list.
        Farm g(2);
        const QByteArray before = g.get("devices").bytes();
        QString error;
        QVERIFY(!g.state.restoreState(saved, &error));
        QVERIFY(!error.isEmpty());
        // Comparing the bytes of the whole answer catches a change in any field served. Restoring
        // has to check everything first and only then apply it.
        QCOMPARE(g.get("devices").bytes(), before);
        QCOMPARE(g.get("tasks").body["tasks"].toArray().size(), 0);
    }

    // A counter read back at the top of its saved range hands out nothing
    // that could not be saved: the farm's state stays readable at its next
    // start, however far it counted.
    void countersStayWithinWhatIsSaved_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("status");
        // Up to 2^53 a double holds each whole number exactly, and beyond it some are lost. JSON
        // readers commonly keep numbers as doubles, so ids past this point could come back
        // altered.
        const qint64 top = qint64(1) << 53;
        // One below the top, the task can still be added and the counter moves to 2^53, which can
        // be read back. From 2^53 itself the next step would leave the range, so the request gets
        // 507.
        QTest::newRow("task counter one below 2^53") << "next_task" << QJsonValue(top - 1) << "tasks" << 200;
        QTest::newRow("task counter at 2^53") << "next_task" << QJsonValue(top) << "tasks" << 507;
        QTest::newRow("trigger counter one below 2^53") << "next_trigger" << QJsonValue(top - 1) << "triggers" << 200;
        QTest::newRow("trigger counter at 2^53") << "next_trigger" << QJsonValue(top) << "triggers" << 507;
        // Phone numbers follow the same rule with a lower top: after 9998 there is room for one
        // more, and after 9999 there is none.
        QTest::newRow("a phone numbered 9998") << "phones.2.index" << QJsonValue(9998) << "devices/enroll" << 200;
        QTest::newRow("a phone numbered 9999") << "phones.2.index" << QJsonValue(9999) << "devices/enroll" << 507;
    }
    void countersStayWithinWhatIsSaved() {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(QString, request);
        QFETCH(int, status);
        Farm f;
        // The saved state needs a task so that the trigger rows have one to attach to. It has id
        // 1, as the request below expects.
        f.post("tasks", {{"name", "Likes"}, {"kind", "nl"}, {"body", "Like a post"}});
        Farm g;
        QString error;
        QVERIFY2(g.state.restoreState(patched(f.state.savedState(), path.split(QLatin1Char('.')), value), &error),
                 qPrintable(error));
        QString spare;
        for (const QJsonValue &v : g.get("devices/detect").body["connected"].toArray())
            if (!v["enrolled"].toBool())
                spare = v["udid"].toString();
        // Picks the smallest valid request for the path, so that a refusal can only come from the
        // counter.
        const QJsonObject body = request == QLatin1String("tasks")      ? QJsonObject{{"name", "More"}, {"kind", "nl"}, {"body", "b"}}
                                 : request == QLatin1String("triggers") ? QJsonObject{{"task_id", 1}, {"kind", "button"}}
                                                                        : QJsonObject{{"udid", spare}};
        QCOMPARE(g.post(request, body).status, status);
        // The round trip is checked after a refusal as well as after a success, since either way
        // the farm has to be able to start from what it saved.
        Farm h;
        QVERIFY2(h.state.restoreState(g.state.savedState(), &error), qPrintable(error));
        QCOMPARE(h.get("tasks").body, g.get("tasks").body);
        QCOMPARE(h.get("triggers").body, g.get("triggers").body);
        QCOMPARE(h.state.keys(), g.state.keys());
    }

    // With long names every phone's name, model and context come long and
    // plain, and two phones are pinned: one to a dropped pin, one to a long
    // place.
    void longNamesAreLongAndPlain() {
        tovrel::ManualClock clock;
        QTemporaryDir dir;
        FarmState::Options o;
        o.phones = 3;
        o.churn = false;
        o.dataDir = dir.path();
        o.longNames = true;
        FarmState state(clock, o);
        const QJsonArray devices =
            state.handle(QStringLiteral("GET"), QStringLiteral("devices"), {}, {}).body.toObject().value("devices").toArray();
        QCOMPARE(devices.size(), 3);
        for (const QJsonValue &d : devices) {
            QVERIFY(d["name"].toString().size() >= 50);
            QVERIFY(d["model"].toString().size() >= 40);
            QVERIFY(!d["name"].toString().contains(QLatin1Char('<')));
        }
        // A pin without a name is labelled by its coordinates to four decimal places.
        QCOMPARE(devices[0]["roam"]["label"].toString(), QStringLiteral("Map Pin (40.7256, -73.9976)"));
        QVERIFY(devices[1]["roam"]["label"].toString().size() >= 50);
        const QString key = devices[0]["key"].toString();
        const QJsonObject context =
            state.handle(QStringLiteral("GET"), QStringLiteral("devices/") + key + QStringLiteral("/context"), {}, {})
                .body.toObject();
        QVERIFY(context["role"].toString().size() >= 60);
        QVERIFY(context["accounts"][0]["username"].toString().size() >= 30);
        // One name and one suite are a single long word, as real ones can be.
        const auto longestWord = [](const QString &text) {
            // Counts the longest stretch without a space. Such a stretch gives a page no place to
            // wrap, which a long text of short words would not show.
            qsizetype most = 0;
            for (const QString &word : text.split(QLatin1Char(' ')))
                most = std::max(most, word.size());
            return most;
        };
        QVERIFY(longestWord(devices[1]["name"].toString()) >= 50);
        const QJsonArray jobs =
            state.handle(QStringLiteral("GET"), QStringLiteral("jobs"), {}, {}).body.toObject().value("jobs").toArray();
        // The suite with the long word must belong to the first phone, so that one phone's view
        // shows a long name and a long suite together.
        QVERIFY(std::any_of(jobs.begin(), jobs.end(), [&](const QJsonValue &j) {
            return longestWord(j["suite"].toString()) >= 50 && j["device_key"] == devices[0]["key"];
        }));
    }

    // A strict reader refuses a whole list for one record it cannot take:
    // the hostile farm's lists fail as they are, and read once --readable
    // leaves those records out, hostile texts and all.
    void readableHostileFarmServesListsTheConsoleReads_data() {
        QTest::addColumn<bool>("readable");
        QTest::newRow("hostile") << false;
        QTest::newRow("hostile and readable") << true;
    }
    void readableHostileFarmServesListsTheConsoleReads() {
        QFETCH(bool, readable);
        Farm f(8, true, readable);
        auto body = [&f](const char *path, const QString &query = {}) {
            return *tovrel::json::parse(f.get(QLatin1String(path), query).bytes());
        };
        // A reader's result converts to true only if it took the whole list, so the same four
        // checks expect failure from the hostile farm and success from the readable one.
        QCOMPARE(bool(tovrel::DevicesResponse::read(body("devices"))), readable);
        QCOMPARE(bool(tovrel::JobsResponse::read(body("jobs", QStringLiteral("limit=200")))), readable);
        QCOMPARE(bool(tovrel::TasksResponse::read(body("tasks"))), readable);
        QCOMPARE(bool(tovrel::TriggersResponse::read(body("triggers"))), readable);
        QStringList texts;
        hostiletexts::collect(body("devices"), texts);
        // U+202E reverses the direction of the text after it. The name has to come through with it
        // and the markup unchanged, which shows that the readable farm drops broken records and
        // not hostile texts.
        QVERIFY(texts.contains(QStringLiteral("farm-05 <b>") + QChar(0x202E) + QStringLiteral("x</b>")));
    }

    // Every kind of hostile text reaches the console through what the farm
    // serves, as valid JSON; the fleet keeps ready phones, a few records carry
    // a value of the wrong type, streams come in odd shapes, and the same
    // seed serves the same answers.
    void hostileFarmServesValidJsonWithHostileTexts() {
        Farm f(8, true);
        // Starts a run that needs approval and gives it 2 s, so that the list of pending steps has
        // something to serve when it is read below.
        f.post("agent/run", {{"device", "farm-01"}, {"task", "x"}, {"approve", true}});
        f.advance(2000);
        QStringList texts;
        QJsonArray devices;
        for (const char *path : {"devices", "devices/detect", "jobs", "logs/tail", "tasks", "triggers",
                                 "devices/farm-02/context", "agent/pending", "devices/nope"}) {
            // The last path names a phone that does not exist, since an error answer has to be
            // valid JSON too.
            const SimReply reply = f.get(QLatin1String(path));
            const tovrel::Result<QJsonValue> parsed = tovrel::json::parse(reply.bytes());
            QVERIFY2(parsed, path);
            hostiletexts::collect(*parsed, texts);
            if (QLatin1String(path) == QLatin1String("devices"))
                devices = parsed->toObject().value("devices").toArray();
        }
        // Comparing the joined names with an empty string makes a failure print the kinds that are
        // missing.
        QCOMPARE(hostiletexts::missingKinds(texts).join(QStringLiteral(", ")), QString());

        int ready = 0, wrongType = 0;
        for (const QJsonValue &d : devices) {
            ready += d["status"].toString() == QLatin1String("ready");
            wrongType += !d["name"].isString();
        }
        QVERIFY(ready >= 3);
        // Exactly one phone has a name that is not a string. That is enough for a strict reader to
        // refuse the list, and the other phones stay usable.
        QCOMPARE(wrongType, 1);
        QVERIFY(std::any_of(devices.cbegin(), devices.cend(), [](const QJsonValue &d) {
            return d["consecutive_failures"].toDouble() == 1e308;
        }));
        // Looks at the raw bytes because a parsed -0 compares equal to 0, so the minus sign could
        // no longer be seen.
        QVERIFY(f.get("devices").bytes().contains("\"index\":-0,"));

        // The streams are compared as a set of sizes, so the check does not depend on which phone
        // shows which shape. The sizes run from a single pixel to a strip 8,000 wide and 2 high.
        QSet<QString> shapes;
        for (const QString &key : f.state.keys()) {
            const QImage frame = f.state.frame(key, 1);
            shapes.insert(QString::number(frame.width()) + 'x' + QString::number(frame.height()));
        }
        for (const char *shape : {"1080x2520", "60x1200", "1x1", "8000x2"})
            QVERIFY2(shapes.contains(QLatin1String(shape)), shape);

        // Two farms built with the same options must answer byte for byte alike, or a failure seen
        // once could not be brought back.
        Farm again(8, true);
        QCOMPARE(again.get("devices").bytes(), Farm(8, true).get("devices").bytes());
        QCOMPARE(again.get("jobs").bytes(), Farm(8, true).get("jobs").bytes());
    }

    // Besides texts, a hostile farm serves what pages must not take at face
    // value: runs at times far off (one of 10,000 years), places that are
    // none, two phones of one name and a key that is a step up in a path.
    void hostileFarmServesFarTimesPlacesAndKeys() {
        Farm f(8, true, true);
        const QJsonArray jobs = f.get("jobs", QStringLiteral("limit=200")).body.toObject().value("jobs").toArray();
        // Looks for a run with exactly these two times. Comparing doubles for equality works here
        // because whole seconds of this size are held exactly.
        auto ran = [&jobs](double start, double end) {
            return std::any_of(jobs.cbegin(), jobs.cend(), [&](const QJsonValue &j) {
                return j["started_at"].toDouble() == start && j["finished_at"].toDouble() == end;
            });
        };
        // The two times lie 315,537,897,599 s apart, which is just short of 10,000 years. A
        // duration in seconds of this size does not fit in 32 bits.
        QVERIFY(ran(-62135596800.0, 253402300799.0));
        QVERIFY(ran(0.0, 90.0));
        QVERIFY(ran(253402300799.0 - 90, 253402300799.0));

        const QJsonArray devices = f.get("devices").body.toObject().value("devices").toArray();
        QStringList names, keys;
        QList<std::pair<double, double>> places;
        for (const QJsonValue &d : devices) {
            names << d["name"].toString();
            keys << d["key"].toString();
            places.append({d["roam"]["lat"].toDouble(), d["roam"]["lon"].toDouble()});
        }
        QVERIFY(keys.contains(QStringLiteral("..")));
        // The set is smaller than the list by one, so exactly one name is used twice. Phones
        // therefore have to be told apart by key and not by name.
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size() - 1);
        // Each of the far coordinates must be on some phone as an exact pair of latitude and
        // longitude, so a value brought into range on the way out would fail.
        for (const auto &nowhere : HostileValues::farCoordinates())
            QVERIFY2(places.contains(nowhere), qPrintable(QString::number(nowhere.first)));
    }
};

// Supplies the main function that runs the private slots. The .moc include after it is needed
// because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(FarmStateTest)
#include "FarmStateTest.moc"
