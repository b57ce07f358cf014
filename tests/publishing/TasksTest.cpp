/*
 * Tests the tasks page in two layers: TasksModel alone (date rules, grouping, drops, menus, page
 * texts) and TasksView on top of it (rows made on demand, real drag events, dialogs). A drop names
 * a job and a day; the model works out the new time, refuses, asks for confirmation or sends a
 * PATCH through the fixture's client, and the tests read the recorded requests back. The model
 * takes one request at a time, so tests that send several wait for moving() to end between them.
 * Expected times are written in Berlin time, and initTestCase() insists that the system runs in
 * that zone.
 */
#include "PagesFixture.h"
#include "TaskDrops.h"

#include "design/Theme.h"
#include "design/WholeText.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "publishing/ComposeView.h"
#include "publishing/PublishEmpty.h"
#include "publishing/PublishList.h"
#include "publishing/PublishTimes.h"
#include "publishing/TasksModel.h"
#include "publishing/TasksView.h"
#include "support/Pasting.h"
#include "support/Patience.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

using namespace tovrel;

namespace {

// The zone behind every expected time here. It has a clock change in spring and autumn, which the
// newInstant rows rely on.
const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));

// Seconds since 1970 of an ISO date-time with its offset.
double at(const char *iso) {
    // The offset in the text fixes the instant whatever the system zone is:
    // "2025-06-10T14:30:00+02:00" is 12:30 UTC, which gives 1749558600.
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    Q_ASSERT(t.isValid());
    return double(t.toMSecsSinceEpoch()) / 1000.0;
}

// Midnight in Berlin at the start of the date, the form in which a drop names its day. For 12 June
// 2025 that is 22:00 UTC on 11 June.
double dayOf(int y, int m, int d) {
    return PublishTimes::startOfDay(QDate(y, m, d), berlin);
}

// The text carries the zone's offset, so the two passes of a repeated hour in autumn read
// differently.
QString berlinText(double seconds) {
    return PublishTimes::local(seconds, berlin).toString(Qt::ISODate);
}

// One line per group, the heading and then the job ids in order, such as "Unscheduled: ju". A
// group without jobs keeps its line and ends after the colon and space, so a missing group and an
// empty one can be told apart.
QStringList groupKeys(const QList<TasksModel::DayGroup> &groups) {
    QStringList out;
    for (const TasksModel::DayGroup &g : groups) {
        QStringList jobs;
        for (const PublishJob &j : g.jobs)
            jobs.append(j.id);
        out.append(g.key + QStringLiteral(": ") + jobs.join(QLatin1Char(',')));
    }
    return out;
}

// Finds a day heading by its "text" property among the headings that exist right now. The list
// makes its sections near the view, so null can mean scrolled away as well as absent.
QWidget *header(const QWidget *view, const QString &text) {
    for (QWidget *w : view->findChildren<QWidget *>(QStringLiteral("dayHeader")))
        if (w->property("text").toString() == text)
            return w;
    return nullptr;
}

// The body expected of a reschedule: whole milliseconds, with any fraction cut off, so 1749558600
// seconds become 1749558600000. No time is an explicit JSON null, not a missing key; that is how a
// post becomes unscheduled.
QJsonObject scheduledBody(std::optional<double> seconds) {
    return QJsonObject{{"scheduledAt", seconds ? QJsonValue(qint64(std::trunc(*seconds * 1000))) : QJsonValue::Null}};
}

} // namespace

// The tasks page: days, rescheduling by a drop, the job actions and the
// confirmation before an approved post moves.
class TasksTest : public QObject {
    Q_OBJECT

    // Draft, pending, approved, queued and publishing jobs of one week, and
    // an unscheduled draft.
    static QList<QJsonObject> week() {
        // The odd 45 seconds of "jd" matter: a drop on its own day cuts them off and so counts as
        // a move, while "jp", on a full minute, stays where it is. "jq" and "jx" share one time,
        // which puts a tie on 12 June.
        return {PagesFixture::job("jd", "draft", at("2025-06-10T14:30:45+02:00")),
                PagesFixture::job("jp", "pending_approval", at("2025-06-11T08:15:00+02:00")),
                PagesFixture::job("ja", "approved", at("2025-06-11T18:00:00+02:00")),
                PagesFixture::job("jq", "queued", at("2025-06-12T10:00:00+02:00")),
                PagesFixture::job("jx", "publishing", at("2025-06-12T10:00:00+02:00")),
                PagesFixture::job("ju", "draft")};
    }

    // The rows go in before signIn(), because signing in is what loads them into the client. The
    // API address decides whether writing is configured: the client does not accept an ftp address
    // for it, so canWrite = false gives a signed-in client that can only read.
    std::unique_ptr<PagesFixture> signedIn(const QList<QJsonObject> &rows, bool canWrite = true) {
        auto f = std::make_unique<PagesFixture>();
        f->jobRows = rows;
        f->signIn();
        f->client.configureAPI(canWrite ? QStringLiteral("https://api.example") : QStringLiteral("ftp://api.example"));
        return f;
    }

    // The page over `rows`, shown at `size`.
    struct ShownPage {
        // The view is declared last so that it is destroyed first: it was given pointers to the
        // client, the preferences and the desktop declared above it.
        std::unique_ptr<PagesFixture> f;
        Preferences prefs;
        RecordingDesktop desktop;
        std::unique_ptr<TasksView> view;
    };
    // The page lives on the heap because the view's context holds addresses of its members. Moving
    // the unique_ptr out to the test leaves those addresses as they are.
    std::unique_ptr<ShownPage> shown(const QList<QJsonObject> &rows, QSize size) {
        auto page = std::make_unique<ShownPage>();
        page->f = signedIn(rows);
        page->view = std::make_unique<TasksView>(
            PublishPageContext{&page->f->client, &page->prefs, &page->desktop, nullptr});
        page->view->resize(size);
        page->view->show();
        return page;
    }

    // `count` posts in `state` at 14:30 from 10 June on, spread over `days`
    // days; ids j000 … in their order.
    static QList<QJsonObject> posts(int count, const char *state, int days) {
        // Days are dealt out in turn: with 3 days, j000, j001 and j002 fall on 10, 11 and 12 June
        // and j003 on 10 June again. Whole days of 86400 seconds are added, so past the autumn
        // change the clock reads 13:30 (j138 of 500 days, on 26 October), but each step still
        // lands on the next day.
        QList<QJsonObject> out;
        for (int i = 0; i < count; ++i)
            out.append(PagesFixture::job(QStringLiteral("j%1").arg(i, 3, 10, QLatin1Char('0')), state,
                                         at("2025-06-10T14:30:45+02:00") + 86400.0 * (i % days)));
        return out;
    }

    // Returns a copy, so the job a test holds does not change when the client loads again. An
    // unknown id gives a default job with an empty id, not a failure.
    static PublishJob find(const PublishClient &client, const QString &id) {
        for (const PublishJob &j : client.jobs())
            if (j.id == id)
                return j;
        return {};
    }

private Q_SLOTS:
    // Qt Test runs this before the other tests and skips them if it fails. The English locale
    // fixes the month and weekday names in the labels.
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Theme::registerBundledFonts();
        // The zone has to be set outside the test. TasksModel::newInstant() is given no zone, yet
        // its results are expected in Berlin time, so in another zone those rows would fail for no
        // fault in the model.
        QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArrayLiteral("Europe/Berlin"));
    }

    // Each pattern follows the order of its locale, so German puts the day, with its dot, before
    // the month. The day patterns lead with the full weekday in both locales, and one of them
    // leaves out the year.
    void datePatterns_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("abbreviated");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("dayWithYear");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "MMM d, yyyy" << "dddd, MMM d"
                               << "dddd, MMM d, yyyy";
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "d. MMM yyyy" << "dddd, d. MMM"
                               << "dddd, d. MMM yyyy";
    }
    void datePatterns() {
        QFETCH(QLocale, locale);
        QFETCH(QString, abbreviated);
        QFETCH(QString, day);
        QFETCH(QString, dayWithYear);
        QCOMPARE(PublishTimes::abbreviatedDatePattern(locale), abbreviated);
        QCOMPARE(PublishTimes::dayPattern(locale), day);
        QCOMPARE(PublishTimes::dayWithYearPattern(locale), dayWithYear);
    }

    // A day heading of another year says which: days far off (a backend's
    // year 1 or 9999) never read like days of this year.
    void dayLabelOfAnotherYear_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("label");
        QTest::newRow("this year") << QDate(2025, 3, 3) << "Monday, Mar 3";
        // What counts is the year, not the distance: this day is only five months before the
        // reference date, yet it shows its year, while 3 March 2025 does not.
        QTest::newRow("last day of last year") << QDate(2024, 12, 31) << "Tuesday, Dec 31, 2024";
        QTest::newRow("1970") << QDate(1970, 1, 1) << "Thursday, Jan 1, 1970";
        // The year is padded to four digits, so it cannot be taken for a day or a short year.
        QTest::newRow("year 1") << QDate(1, 1, 1) << "Monday, Jan 1, 0001";
        QTest::newRow("year 9999") << QDate(9999, 12, 31) << "Friday, Dec 31, 9999";
    }
    void dayLabelOfAnotherYear() {
        QFETCH(QDate, date);
        QFETCH(QString, label);
        // The reference date is passed in, so the labels do not depend on the day the test runs.
        QCOMPARE(PublishTimes::dayLabel(date, QLocale(QLocale::English, QLocale::UnitedStates), QDate(2025, 6, 1)), label);
    }

    void newInstant_data() {
        QTest::addColumn<double>("job"); // NaN: no time
        QTest::addColumn<double>("day");
        QTest::addColumn<QString>("expected");
        // The column is a plain double, so NaN stands for a missing time and newInstant() below
        // leaves scheduledAt unset for it.
        const double none = std::nan("");
        QTest::newRow("hour and minute kept") << at("2025-06-10T14:30:00+02:00") << dayOf(2025, 6, 12)
                                              << "2025-06-12T14:30:00+02:00";
        QTest::newRow("seconds dropped on its own day") << at("2025-06-10T14:30:45+02:00") << dayOf(2025, 6, 10)
                                                        << "2025-06-10T14:30:00+02:00";
        QTest::newRow("no time: nine o'clock") << none << dayOf(2025, 6, 12) << "2025-06-12T09:00:00+02:00";
        // Berlin goes from +01:00 to +02:00 on 30 March 2025. Adding four times 86400 seconds
        // would land on 15:30; the day has to be changed on the calendar and the clock time kept.
        QTest::newRow("wall time kept across the change") << at("2025-03-28T14:30:00+01:00") << dayOf(2025, 4, 1)
                                                          << "2025-04-01T14:30:00+02:00";
        // On 30 March the clock jumps from 02:00 to 03:00, so 02:30 does not exist. The expected
        // result is 03:00, the first moment after the gap, and not 03:30.
        QTest::newRow("spring gap: the next time that exists") << at("2025-03-29T02:30:00+01:00") << dayOf(2025, 3, 30)
                                                               << "2025-03-30T03:00:00+02:00";
        // On 26 October 02:30 comes twice, first at +02:00 and an hour later at +01:00. The
        // expected offset picks the first.
        QTest::newRow("repeated hour: the first") << at("2025-10-25T02:30:00+02:00") << dayOf(2025, 10, 26)
                                                  << "2025-10-26T02:30:00+02:00";
    }
    void newInstant() {
        QFETCH(double, job);
        QFETCH(double, day);
        QFETCH(QString, expected);
        PublishJob j;
        if (!std::isnan(job))
            j.scheduledAt = job;
        const double got = TasksModel::newInstant(j, day);
        // The text makes a failure easy to read, but it has no fractions of a second; the
        // comparison of the numbers after it catches a leftover fraction.
        QCOMPARE(berlinText(got), expected);
        QCOMPARE(got, at(expected.toLatin1().constData()));
    }

    void sameInstant_data() {
        QTest::addColumn<double>("a"); // NaN: none
        QTest::addColumn<double>("b");
        QTest::addColumn<bool>("same");
        const double none = std::nan("");
        QTest::newRow("both missing") << none << none << true;
        QTest::newRow("one missing") << 100.0 << none << false;
        QTest::newRow("other missing") << none << 100.0 << false;
        QTest::newRow("equal") << 100.0 << 100.0 << true;
        // The limit is one second and does not include it: 0.999 apart is the same time, 1.0 apart
        // is not. The order of the two does not matter.
        QTest::newRow("just under a second") << 100.0 << 100.999 << true;
        QTest::newRow("under a second, other order") << 100.999 << 100.0 << true;
        QTest::newRow("a second") << 100.0 << 101.0 << false;
    }
    void sameInstant() {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(bool, same);
        // Turns the table's NaN back into a missing value, since sameInstant() takes optionals.
        const auto opt = [](double v) { return std::isnan(v) ? std::nullopt : std::optional<double>(v); };
        QCOMPARE(TasksModel::sameInstant(opt(a), opt(b)), same);
    }

    // Days in order, each by time with ties in the client's order, then
    // "Unscheduled" always; the same day of another year shows its year.
    void groupsByDay() {
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        // Builds a job with just an id and a time, the two fields this test compares.
        auto job = [](const char *id, std::optional<double> t) {
            PublishJob j;
            j.id = QString::fromLatin1(id);
            j.scheduledAt = t;
            return j;
        };
        // The jobs are given out of order on purpose: "late" comes before the two earlier ties,
        // and the 2031 job stands between them. Correct output therefore needs a sort by time that
        // also keeps tie-1 ahead of tie-2.
        const QList<PublishJob> jobs{job("late", at("2025-03-03T20:00:00+01:00")),
                                     job("tie-1", at("2025-03-03T09:00:00+01:00")),
                                     job("later-year", at("2031-03-03T10:00:00+01:00")),
                                     job("tie-2", at("2025-03-03T09:00:00+01:00")),
                                     job("none", std::nullopt),
                                     job("night", at("2025-03-03T23:30:00Z"))}; // already Tuesday in Berlin
        // With 1 January 2025 as the reference date, the days of 2025 show no year and the one in
        // 2031 does.
        const QList<TasksModel::DayGroup> groups = TasksModel::groups(jobs, berlin, en, QDate(2025, 1, 1));
        QCOMPARE(groupKeys(groups), (QStringList{"Monday, Mar 3: tie-1,tie-2,late", "Tuesday, Mar 4: night",
                                                 "Monday, Mar 3, 2031: later-year", "Unscheduled: none"}));
        // A group carries the midnight of its day in the zone passed in, the same kind of value
        // drop() takes as its target.
        QCOMPARE(groups[0].day, std::optional<double>(at("2025-03-03T00:00:00+01:00")));
        // 3 March is a Monday in both 2025 and 2031, so weekday and date alone would merge the two
        // groups.
        QVERIFY(groups[0].day != groups[2].day);
        // "Unscheduled" has no day. As a drop target it hands drop() no value, which clears a
        // job's time.
        QCOMPARE(groups[3].day, std::optional<double>());

        // Even without jobs there is one group, so a page always has the "Unscheduled" section to
        // drop on.
        const QList<TasksModel::DayGroup> nothing = TasksModel::groups({}, berlin, en);
        QCOMPARE(groupKeys(nothing), QStringList{"Unscheduled: "});
    }

    void dropRefusals_data() {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<double>("day"); // NaN: "Unscheduled"
        QTest::addColumn<bool>("canWrite");
        QTest::addColumn<QString>("error");
        const double none = std::nan("");
        // "jd" could move to that day, so only the missing write access refuses it, and it does so
        // without a message.
        QTest::newRow("writing not configured") << QStringList{"jd"} << dayOf(2025, 6, 13) << false << "";
        QTest::newRow("nothing dropped") << QStringList{} << dayOf(2025, 6, 13) << true << "";
        QTest::newRow("no such job") << QStringList{"job-nope"} << dayOf(2025, 6, 13) << true << "";
        // "jd" could move, but it stands second. The first string decides alone, and the model
        // does not search on for an id it knows.
        QTest::newRow("only the first string counts") << QStringList{"job-nope", "jd"} << dayOf(2025, 6, 13) << true
                                                      << "";
        QTest::newRow("ids match exactly") << QStringList{"JD"} << dayOf(2025, 6, 13) << true << "";
        // The target is worked out as 08:15 on 11 June, the time the job already has, so there is
        // nothing to send. This refusal is silent, as it is no error.
        QTest::newRow("same time") << QStringList{"jp"} << dayOf(2025, 6, 11) << true << "";
        QTest::newRow("unscheduled stays unscheduled") << QStringList{"ju"} << none << true << "";
        // A job the agent has taken is the one kind of refusal here that carries a message, with
        // the state named in it. It holds for both states, and also when the drop would only clear
        // the time.
        QTest::newRow("queued") << QStringList{"jq"} << dayOf(2025, 6, 13) << true
                                << "That post is already being sent by the agent (queued) — it cannot be rescheduled.";
        QTest::newRow("publishing, to unscheduled")
            << QStringList{"jx"} << none << true
            << "That post is already being sent by the agent (publishing) — it cannot be rescheduled.";
    }
    void dropRefusals() {
        QFETCH(QStringList, dropped);
        QFETCH(double, day);
        QFETCH(bool, canWrite);
        QFETCH(QString, error);
        auto f = signedIn(week(), canWrite);
        TasksModel model(f->client);
        QVERIFY(!model.drop(dropped, std::isnan(day) ? std::nullopt : std::optional<double>(day)));
        // A request started by mistake might go out only from the event loop, so the loop gets a
        // turn before the requests are counted.
        QCoreApplication::processEvents();
        QCOMPARE(f->apiRequests().size(), 0);
        // A refused drop must not leave a confirmation open either.
        QCOMPARE(model.pendingReset(), std::optional<TasksModel::PendingMove>());
        QCOMPARE(model.error().value_or(QString()), error);
        QVERIFY(!model.moving());
    }

    // Drafts and pending posts move at once, approved ones after the
    // operator agreed; every accepted move is one PATCH of the new time.
    void dropsMove() {
        auto f = signedIn(week());
        TasksModel model(f->client);
        // "jd" is dropped on its own day and still moves, because 14:30:45 becomes 14:30:00, which
        // is more than a second away. The second string is ignored.
        QVERIFY(model.drop({"jd", "ignored"}, dayOf(2025, 6, 10)));
        QVERIFY(model.moving());
        // The wait is needed before the next drop: while a request runs, drop() refuses
        // everything.
        QTRY_VERIFY_WITH_TIMEOUT(!model.moving(), test::kPatienceMs);
        QVERIFY(model.drop({"jp"}, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(!model.moving(), test::kPatienceMs);
        // "ju" has no clock time to keep, so it gets nine o'clock on the new day.
        QVERIFY(model.drop({"ju"}, dayOf(2025, 6, 14)));
        QTRY_VERIFY_WITH_TIMEOUT(!model.moving(), test::kPatienceMs);
        // These are the requests recorded so far; the list is read again further down, after the
        // approved job has moved.
        QList<fake::Request> sent = f->apiRequests();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].method, QByteArray("PATCH"));
        QCOMPARE(sent[0].url.path(), QStringLiteral("/api/jobs/jd"));
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), scheduledBody(at("2025-06-10T14:30:00+02:00")));
        QCOMPARE(QJsonDocument::fromJson(sent[1].body).object(), scheduledBody(std::nullopt));
        QCOMPARE(QJsonDocument::fromJson(sent[2].body).object(), scheduledBody(at("2025-06-14T09:00:00+02:00")));

        const PublishJob approved = find(f->client, QStringLiteral("ja"));
        // For an approved job, true means that the drop was taken, not that it was sent. The move
        // waits in pendingReset() with the job and the new time, 18:00 kept on 12 June, until it
        // is confirmed or cancelled.
        QVERIFY(model.drop({"ja"}, dayOf(2025, 6, 12)));
        QCOMPARE(model.pendingReset()->job, approved);
        QCOMPARE(model.pendingReset()->to, std::optional<double>(at("2025-06-12T18:00:00+02:00")));
        QVERIFY(!model.moving());
        model.cancelPendingMove();
        QVERIFY(!model.pendingReset());
        // Still three: neither asking nor cancelling sent anything.
        QCOMPARE(f->apiRequests().size(), 3);
        QVERIFY(model.drop({"ja"}, dayOf(2025, 6, 12)));
        // Confirming closes the question first and then sends the stored time, so pendingReset()
        // is empty while the request is still under way.
        model.confirmPendingMove();
        QVERIFY(!model.pendingReset());
        QTRY_VERIFY_WITH_TIMEOUT(!model.moving(), test::kPatienceMs);
        sent = f->apiRequests();
        QCOMPARE(sent.size(), 4);
        QCOMPARE(sent[3].url.path(), QStringLiteral("/api/jobs/ja"));
        QCOMPARE(QJsonDocument::fromJson(sent[3].body).object(), scheduledBody(at("2025-06-12T18:00:00+02:00")));
    }

    // One request at a time: drops and menu actions wait for it; a failure
    // stays until the next request starts.
    void oneRequestAtATime() {
        auto f = signedIn(week());
        // Each answer is an error that the fake network holds back until release(). That keeps the
        // model in its moving state for as long as the test needs.
        f->apiAnswer = [](const fake::Request &) { return fake::Response{409, R"({"error":"Not now."})", false, true}; };
        TasksModel model(f->client);
        model.submit(find(f->client, QStringLiteral("jd")));
        QVERIFY(model.moving());
        // "jp" could move to that day; it is refused only because the submit is still open. The
        // handoff and the second submit after it are dropped as well, not queued for later.
        QVERIFY(!model.drop({"jp"}, dayOf(2025, 6, 13)));
        model.handoff(find(f->client, QStringLiteral("ja")));
        model.submit(find(f->client, QStringLiteral("ju")));
        QTRY_COMPARE_WITH_TIMEOUT(f->net.held.size(), 1, test::kPatienceMs);
        QCOMPARE(f->apiRequests().size(), 1);
        // The one request is the first submit, so nothing that came later took its place.
        QCOMPARE(f->apiRequests()[0].body, QByteArray(R"({"action":"submit"})"));
        f->net.release();
        QTRY_VERIFY_WITH_TIMEOUT(!model.moving(), test::kPatienceMs);
        QCOMPARE(model.error(), std::optional<QString>(QStringLiteral("Not now.")));

        // Refused drops without a message leave it; a refused state replaces
        // it; the next request clears it.
        QVERIFY(!model.drop({"nope"}, dayOf(2025, 6, 13)));
        // An id that matches no job is refused silently, so the message of the failed request
        // stays.
        QCOMPARE(model.error(), std::optional<QString>(QStringLiteral("Not now.")));
        QVERIFY(!model.drop({"jq"}, dayOf(2025, 6, 13)));
        QCOMPARE(model.error(), std::optional<QString>(TasksModel::refusal(QStringLiteral("queued"))));
        // The old message goes as soon as the handoff starts, before its answer arrives. The
        // answer is held, so the check that follows sees the state in between.
        model.handoff(find(f->client, QStringLiteral("ja")));
        QCOMPARE(model.error(), std::optional<QString>());
        QTRY_COMPARE_WITH_TIMEOUT(f->net.held.size(), 1, test::kPatienceMs);
        QCOMPARE(f->apiRequests().last().url.path(), QStringLiteral("/api/jobs/ja/handoff"));
        QCOMPARE(f->apiRequests().last().body, QByteArray("{}"));
        f->net.release();
        // Lets the last answer come in before the model and the fixture are destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!model.moving(), test::kPatienceMs);
    }

    // Two states have an entry, one each, and only when writing is configured. In the other rows
    // the menu is empty, and the view then shows none.
    void menus_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("canWrite");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("draft") << "draft" << true << QStringList{"Submit for approval"};
        QTest::newRow("approved") << "approved" << true << QStringList{"Hand off to publish…"};
        QTest::newRow("pending") << "pending_approval" << true << QStringList{};
        QTest::newRow("failed") << "failed" << true << QStringList{};
        QTest::newRow("draft without writing") << "draft" << false << QStringList{};
        QTest::newRow("approved without writing") << "approved" << false << QStringList{};
    }
    void menus() {
        QFETCH(QString, state);
        QFETCH(bool, canWrite);
        QFETCH(QStringList, entries);
        auto f = signedIn({}, canWrite);
        TasksModel model(f->client);
        // Only the state is set, so the entries can depend on nothing else about the job.
        PublishJob job;
        job.state = state;
        QStringList got;
        for (TasksModel::Action a : model.menu(job))
            got.append(TasksModel::actionLabel(a));
        QCOMPARE(got, entries);
    }

    void pageSections() {
        auto f = signedIn({});
        TasksModel model(f->client);
        QCOMPARE(model.page().empty->title, QStringLiteral("No tasks yet"));
        // An empty list after a failed read must not look like a queue with nothing in it, so the
        // title changes from "No tasks yet" to one that tells of the failure.
        f->client.setLastError(QStringLiteral("Reading failed."));
        QCOMPARE(model.page().empty->title, QStringLiteral("Could not load the task list"));
        QCOMPARE(model.page().empty->detail, QStringLiteral("Reading the task list failed. Your scheduled posts are "
                                                            "untouched — this says nothing about what is planned."));

        // A queue without jobs in the window: the queue, then an empty
        // "Unscheduled".
        f->jobRows = {PagesFixture::job("old", "failed", at("2020-01-01T10:00:00Z"))};
        // Loads the new row into the client. The job failed in 2020, far outside the window of the
        // day list, yet an unresolved post still belongs in the queue and keeps the page from
        // being empty.
        f->load();
        // An ftp address turns writing off, and the page then carries a hint.
        f->client.configureAPI(QStringLiteral("ftp://x"));
        TasksModel::Page page = model.page();
        QVERIFY(!page.empty);
        QCOMPARE(page.queueHeader(), QStringLiteral("Needs attention (1)"));
        QCOMPARE(page.queueFooter(),
                 QStringLiteral("Every unresolved post, oldest first. An item leaves this list only when it publishes."));
        QVERIFY(page.hint);
        // The page is a copy of what the model gave, so the flag can be set by hand to see the
        // texts for a cut list without loading one.
        page.queueTruncated = true;
        QCOMPARE(page.queueHeader(), QStringLiteral("Needs attention (first 1 of more)"));
        QVERIFY(page.queueFooter().startsWith(QStringLiteral("Showing the oldest — ")));
    }

    // Hundreds of posts, on a few days or each on a day of its own: the page
    // makes the rows (and day sections) near its view, not a widget tree per
    // post (over eleven thousand widgets and half a second at every first
    // show). The end of the list shows "Unscheduled".
    void hundredsOfTasksMakeAScreenOfRows_data() {
        QTest::addColumn<int>("days");
        QTest::newRow("on three days") << 3;
        QTest::newRow("each on a day of its own") << 500;
    }
    void hundredsOfTasksMakeAScreenOfRows() {
        QFETCH(int, days);
        // The row height, and so the number of rows allowed below, is read from the page itself;
        // the window size only has to be small against 500 posts.
        const auto page = shown(posts(500, "approved", days), QSize(1100, 800));
        TasksView &view = *page->view;
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        // Counts every row widget that exists, visible or not, since the cost lies in making them.
        const auto made = [&view] { return view.findChildren<QWidget *>(QStringLiteral("taskRow")); };
        QTRY_VERIFY_WITH_TIMEOUT(!made().isEmpty(), test::kPatienceMs);
        QWidget *viewport = view.list()->viewport();
        // The smallest row gives the largest number that can fit, so the limit does not fail where
        // row heights differ. As an example, a viewport of 700 with rows of 50 allows 2 * 700 / 50
        // + 2 = 30 rows, out of 500 posts.
        int rowHeight = INT_MAX;
        for (const QWidget *row : made())
            rowHeight = std::min(rowHeight, row->parentWidget()->height());
        // Within half a screen of the view, and one cut at either end.
        const int near = 2 * viewport->height() / rowHeight + 2;
        QVERIFY2(made().size() <= near, qPrintable(QString::number(made().size())));
        // Counting rows alone would miss the other widgets, such as the sections when each post
        // has a day of its own, so the whole tree has a limit too.
        const qsizetype widgets = view.findChildren<QWidget *>().size();
        QVERIFY2(widgets < 2000, qPrintable(QString::number(widgets)));

        QScrollBar *bar = view.list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        // The list lays out what comes near after the jump, so both are polled: that the heading
        // exists and that its top left corner lies inside the viewport.
        QTRY_VERIFY_WITH_TIMEOUT(
            header(&view, TasksModel::unscheduledKey) &&
                viewport->rect().contains(header(&view, TasksModel::unscheduledKey)->mapTo(viewport, QPoint())),
            test::kPatienceMs);
        // The same limit holds after the jump, so the rows made at the top are not kept as new
        // ones are made at the end.
        QVERIFY2(made().size() <= near, qPrintable(QString::number(made().size())));
    }

    // The row a drag starts from outlives the drag, however far the list
    // scrolls meanwhile; once the drag ends the list lets go of it.
    void aDraggedRowOutlivesTheScroll() {
        // All 200 posts lie on one day, so the first and the last row are far apart in the same
        // section.
        const auto page = shown(posts(200, "published", 1), QSize(900, 700));
        TasksView &view = *page->view;
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        QTRY_VERIFY_WITH_TIMEOUT(test::dayRow(&view, QStringLiteral("j000")), test::kPatienceMs);
        // A QPointer becomes null when its widget is deleted, which is how the test sees the row
        // live on and later go.
        QPointer<QWidget> source = test::dayRow(&view, QStringLiteral("j000"));
        // Stands in for the start of a drag. Until releaseRedraws() the list must not delete the
        // row the drag began on, though it scrolls far away.
        view.holdRedraws();
        QScrollBar *bar = view.list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Once the last row exists, the list has caught up with the scroll and had its chance to
        // drop the first one.
        QTRY_VERIFY_WITH_TIMEOUT(test::dayRow(&view, QStringLiteral("j199")), test::kPatienceMs);
        // qWait() also carries out deletions put off with deleteLater(), so a row already marked
        // for deletion would be gone before the check.
        QTest::qWait(0);
        QVERIFY(source);
        view.releaseRedraws();
        QTRY_VERIFY_WITH_TIMEOUT(!source, test::kPatienceMs);
    }

    // What the service and the farm wrote (captions, platforms, phone names,
    // failure details) shows as the characters it is made of: no label reads
    // it as markup, no tooltip carries it.
    void outsideTextStaysText() {
        // A bold tag, a link and an image from the local disk: if a label read this as markup, the
        // tags would vanish from view and the rest would take effect.
        const QString markup = QStringLiteral("<b>bold</b> <a href=\"https://evil.example\">link</a> <img src=\"file:///etc/passwd\">");
        QJsonObject failed = PagesFixture::job("jf", "failed", at("2025-06-10T09:00:00+02:00"), QJsonValue::Null,
                                               QStringLiteral("image"), QStringLiteral("Caption ") + markup);
        failed["platform"] = QStringLiteral("insta ") + markup;
        failed["device_name"] = QStringLiteral("Phone ") + markup;
        failed["error_detail"] = QStringLiteral("Refused: ") + markup;
        auto f = signedIn({failed});
        Preferences prefs;
        RecordingDesktop desktop;
        TasksView view(PublishPageContext{&f->client, &prefs, &desktop, nullptr});
        view.resize(900, 900);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.list(), test::kPatienceMs);
        int shown = 0;
        for (const QLabel *label : view.findChildren<QLabel *>()) {
            if (!label->text().contains(QLatin1String("<b>")))
                continue;
            // The matches are counted because a page that shows none of this text would pass the
            // format check without testing anything.
            ++shown;
            // A QLabel guesses the format of its text by default and would take this for markup,
            // so plain text has to be set on it.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        // The failure detail is read whole, in a view of plain text.
        for (const WholeText *detail : view.findChildren<WholeText *>())
            shown += detail->text().contains(QLatin1String("<b>")) &&
                     detail->view()->toPlainText().contains(QLatin1String("<b>bold</b>"));
        QVERIFY(shown >= 4); // title and failure detail, under "Needs attention" and under its day
        // Tooltips guess in the same way, so no widget's tooltip may carry this text.
        for (const QWidget *w : view.findChildren<QWidget *>())
            QVERIFY(!w->toolTip().contains(QLatin1String("<b>")));
    }

    // The page as drawn and used: drops on headers and rows, the
    // confirmation, the menu and the sheet.
    // A post moved to another day gets a row in that day's section; every
    // other post keeps the row it had.
    void aMovedPostMakesOnlyItsRow() {
        auto f = signedIn(week());
        Preferences prefs;
        RecordingDesktop desktop;
        TasksView view(PublishPageContext{&f->client, &prefs, &desktop, nullptr});
        view.resize(900, 900);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(test::dayRow(&view, QStringLiteral("jp")), test::kPatienceMs);
        const QStringList ids{"jd", "jp", "ja", "jq", "jx", "ju"};
        // A QPointer shows whether the old row still lives; a plain pointer could equal a new row
        // made at the same address.
        QHash<QString, QPointer<QWidget>> before;
        for (const QString &id : ids)
            before.insert(id, test::dayRow(&view, id));

        // Index 1 is "jp" in week(). Only its day changes, from 11 to 12 June.
        f->jobRows[1] = PagesFixture::job("jp", "pending_approval", at("2025-06-12T08:15:00+02:00"));
        f->load();
        QTRY_VERIFY_WITH_TIMEOUT(test::dayRow(&view, QStringLiteral("jp")) != before.value(QStringLiteral("jp")),
                                 test::kPatienceMs);
        QWidget *moved = test::dayRow(&view, QStringLiteral("jp"));
        QWidget *sameDay = test::dayRow(&view, QStringLiteral("jq"));
        // 08:15 comes before the 10:00 of "jq" on the same day, so the new row has to stand above
        // it.
        QVERIFY(moved->mapTo(&view, QPoint()).y() < sameDay->mapTo(&view, QPoint()).y());
        // Both halves of the check count: the old row must not have been deleted, and the page
        // must still use it for this job.
        for (const QString &id : ids) {
            if (id != QLatin1String("jp"))
                QVERIFY2(before.value(id) && test::dayRow(&view, id) == before.value(id), qPrintable(id));
        }
    }

    // A drag from another program onto a day is taken as a copy, whatever
    // it proposed: a day takes nothing from that program, and a Qt program
    // that heard, as the pointer moved, that its drag would be moved
    // removes what it dragged, even when the drop is then refused. One that
    // may only be moved, and one whose text holds nothing (a file a file
    // manager drags), are refused as they come, and move no job.
    void aDragFromAnotherProgramIsTakenAsACopy_data() {
        QTest::addColumn<QString>("dragged"); // a job's id, other text, or "a file"
        QTest::addColumn<int>("offered");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<int>("requests"); // reschedules sent
        const int either = int(Qt::CopyAction | Qt::MoveAction);
        // The words are the answers to the events of the drag in turn: enter, move and drop. A
        // list with one word means the drag was refused on entering and went no further.
        QTest::newRow("a job") << "jp" << either << QStringList{"copy", "copy", "copy"} << 1;
        QTest::newRow("a job, to be moved only") << "jp" << int(Qt::MoveAction) << QStringList{"ignore"} << 0;
        // While the pointer moves, any text is taken, and only the drop checks whether it names a
        // job. That is why the last answer alone is a refusal, and no request follows.
        QTest::newRow("text that names no job") << "notes" << either << QStringList{"copy", "copy", "ignore"} << 0;
        QTest::newRow("a file") << "a file" << either << QStringList{"ignore"} << 0;
    }

    void aDragFromAnotherProgramIsTakenAsACopy() {
        QFETCH(QString, dragged);
        QFETCH(int, offered);
        QFETCH(QStringList, taken);
        QFETCH(int, requests);
        const auto page = shown(week(), QSize(900, 900));
        QTRY_VERIFY_WITH_TIMEOUT(test::dayRow(page->view.get(), QStringLiteral("jq")), test::kPatienceMs);
        QMimeData data;
        if (dragged == QLatin1String("a file"))
            test::carryFile(data, QUrl::fromLocalFile(QStringLiteral("/tmp/jp.txt")));
        else
            data.setText(dragged);
        // The row of "jq" takes drops for its day, 12 June, so text naming "jp" moves that job
        // there.
        QCOMPARE(test::takenAs(test::dayRow(page->view.get(), QStringLiteral("jq")), data, Qt::DropActions(offered)),
                 taken);
        QTRY_VERIFY_WITH_TIMEOUT(!page->view->model().moving(), test::kPatienceMs);
        QCOMPARE(page->f->apiRequests().size(), requests);
    }

    // A drag from another program that came over a day and went with
    // neither a leave nor a drop (its program went away) leaves nothing of
    // itself for the next: that one may come with no entry, and with the
    // same data object (X11 hands every drag from another program over in
    // one). The pointer came back to the day between them. A file is then
    // refused, and text moves the job it names, not the first drag's.
    void aDayForgetsADragThePointerLeft_data() {
        QTest::addColumn<QString>("next"); // a job's id, or "a file"
        QTest::addColumn<QStringList>("moved");
        QTest::newRow("then a file") << "a file" << QStringList{};
        QTest::newRow("then another job") << "jd" << QStringList{"/api/jobs/jd"};
    }

    void aDayForgetsADragThePointerLeft() {
        QFETCH(QString, next);
        QFETCH(QStringList, moved);
        const auto page = shown(week(), QSize(900, 900));
        QTRY_VERIFY_WITH_TIMEOUT(test::dayRow(page->view.get(), QStringLiteral("jq")), test::kPatienceMs);
        QWidget *day = test::dayRow(page->view.get(), QStringLiteral("jq"));
        QMimeData data;
        // The first drag names "jp". If the day remembered it, the second drag would move the
        // wrong job.
        data.setText(QStringLiteral("jp"));
        const QPoint at(4, 4);
        const auto offered = Qt::CopyAction | Qt::MoveAction;
        // Enter and move are both accepted, so the day has taken in the first drag before it
        // disappears.
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(day, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(day, &move);
        QVERIFY(move.isAccepted());
        // An ordinary pointer enter, with no drag in it. It is the only sign the day gets that the
        // first drag is over, as neither a leave nor a drop is sent.
        QEvent back(QEvent::Enter);
        QApplication::sendEvent(day, &back);
        // The object is emptied and filled again instead of replaced, so its address cannot tell
        // the day that a new drag has begun.
        data.clear();
        if (next == QLatin1String("a file"))
            test::carryFile(data, QUrl::fromLocalFile(QStringLiteral("/tmp/jp.txt")));
        else
            data.setText(next);
        // The second drag starts with a move and no enter, so the day has to judge the data from
        // this event alone.
        QDragMoveEvent again(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(day, &again);
        QCOMPARE(again.isAccepted(), !moved.isEmpty());
        // The drop is sent even where the move was refused, so the day must turn down the file at
        // this point too.
        QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(day, &drop);
        QCOMPARE(drop.isAccepted(), !moved.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!page->view->model().moving(), test::kPatienceMs);
        QStringList paths;
        for (const fake::Request &r : page->f->apiRequests())
            paths.append(r.url.path());
        // The path shows whose job moved: "jd" from the second drag, or none at all for the file.
        QCOMPARE(paths, moved);
    }

    void viewDropsConfirmsAndComposes() {
        auto f = signedIn(week());
        Preferences prefs;
        prefs.setValue(QStringLiteral("publishAPIBase"), QStringLiteral("https://api.example"));
        RecordingDesktop desktop;
        TasksView view(PublishPageContext{&f->client, &prefs, &desktop, nullptr});
        view.resize(900, 900);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.list(), test::kPatienceMs);
        QVERIFY(header(&view, QStringLiteral("Unscheduled")));

        // A row takes drops for the whole day it stands in. "jp" goes from 11 June to 12 June, the
        // day of "jq", and keeps its own 08:15.
        QVERIFY(test::dropText(test::dayRow(&view, QStringLiteral("jq")), QStringLiteral("jp")));
        QTRY_VERIFY_WITH_TIMEOUT(!view.model().moving(), test::kPatienceMs);
        QCOMPARE(f->apiRequests().size(), 1);
        QCOMPARE(QJsonDocument::fromJson(f->apiRequests()[0].body).object(),
                 scheduledBody(at("2025-06-12T08:15:00+02:00")));

        // An approved job asks first; Escape cancels.
        QVERIFY(test::dropText(header(&view, QStringLiteral("Unscheduled")), QStringLiteral("ja")));
        // The question opens after the drop has returned, so the test waits for it. The box goes
        // away once it is closed, and the second question below is fetched anew.
        QTRY_VERIFY_WITH_TIMEOUT(view.confirmation(), test::kPatienceMs);
        QMessageBox *box = view.confirmation();
        QCOMPARE(box->text(), QStringLiteral("Move this approved post?"));
        QCOMPARE(box->informativeText(), TasksModel::confirmMessage);
        QCOMPARE(box->buttons().size(), 2);
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!view.confirmation(), test::kPatienceMs);
        // Closing the box must also clear the waiting move in the model; otherwise the job would
        // stay half moved with no question on screen.
        QVERIFY(!view.model().pendingReset());
        QCOMPARE(f->apiRequests().size(), 1);

        // The row of "ju" stands in "Unscheduled", so a drop on it clears the time just as a drop
        // on the heading does.
        QVERIFY(test::dropText(test::dayRow(&view, QStringLiteral("ju")), QStringLiteral("ja")));
        QTRY_VERIFY_WITH_TIMEOUT(view.confirmation(), test::kPatienceMs);
        QPushButton *move = nullptr;
        // The button is found by its label, as the order of buttons in a message box differs
        // between platforms.
        for (QAbstractButton *b : view.confirmation()->buttons())
            if (b->text() == TasksModel::confirmLabel)
                move = qobject_cast<QPushButton *>(b);
        QVERIFY(move);
        move->click();
        QTRY_COMPARE_WITH_TIMEOUT(f->apiRequests().size(), 2, test::kPatienceMs);
        QCOMPARE(QJsonDocument::fromJson(f->apiRequests()[1].body).object(), scheduledBody(std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(!view.model().moving(), test::kPatienceMs);

        // Refused text shows nothing and sends nothing.
        QVERIFY(!test::dropText(header(&view, QStringLiteral("Unscheduled")), QStringLiteral("<b>not a job</b>")));
        // A drag of text is let in at first, and the refusal comes with the drop. As "jq" is
        // queued, this one leaves a message, unlike the text before it.
        QVERIFY(!test::dropText(test::dayRow(&view, QStringLiteral("jd")), QStringLiteral("jq")));
        // The message appears as the first section of the list, above the days, once the page has
        // been laid out again.
        QTRY_COMPARE_WITH_TIMEOUT(view.list()->sections().constFirst()->property("text").toString(),
                                  TasksModel::refusal(QStringLiteral("queued")), test::kPatienceMs);

        // The menu shows only when it has entries.
        QWidget *draftRow = test::dayRow(&view, QStringLiteral("jd"));
        // The event is sent straight to the row, with the position given both in the row and on
        // the screen, where the menu opens.
        QContextMenuEvent onDraft(QContextMenuEvent::Mouse, QPoint(4, 4), draftRow->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(draftRow, &onDraft);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu *>(QApplication::activePopupWidget()), test::kPatienceMs);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Submit for approval"));
        // trigger() runs the action but does not close the popup, so close() must follow; an open
        // menu would spoil the check for no popup further down.
        menu->actions()[0]->trigger();
        menu->close();
        QTRY_COMPARE_WITH_TIMEOUT(f->apiRequests().size(), 3, test::kPatienceMs);
        QCOMPARE(f->apiRequests()[2].body, QByteArray(R"({"action":"submit"})"));
        QTRY_VERIFY_WITH_TIMEOUT(!view.model().moving(), test::kPatienceMs);
        QWidget *pendingRow = test::dayRow(&view, QStringLiteral("jp"));
        QContextMenuEvent onPending(QContextMenuEvent::Mouse, QPoint(4, 4), pendingRow->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(pendingRow, &onPending);
        // Gives a menu time to open before the test states that there is none.
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activePopupWidget());

        // "New task" opens the compose form in a fixed sheet; closing it
        // ends composing.
        QTest::mouseClick(view.newTaskButton(), Qt::LeftButton);
        // Composing starts in the model at once, while the sheet may appear a little later and is
        // waited for.
        QVERIFY(view.model().composing());
        QTRY_VERIFY_WITH_TIMEOUT(view.sheet() && view.sheet()->isVisible(), test::kPatienceMs);
        QCOMPARE(view.sheet()->size(), QSize(520, 620));
        QVERIFY(view.sheet()->findChild<ComposeView *>());
        // Closing the sheet by its window must reach the model as well, or the page would go on as
        // if a post were being written.
        view.sheet()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!view.model().composing(), test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!view.sheet(), test::kPatienceMs);
    }
};

// The tests show widgets and send them events, so they need the full QApplication this macro sets
// up.
QTEST_MAIN(TasksTest)
#include "TasksTest.moc"
