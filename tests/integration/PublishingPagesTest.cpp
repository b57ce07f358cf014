/*
 * Drives the tasks and approvals pages in real windows and checks what they do from two sides: the
 * widgets on screen, and the jobs and request log that the simulator hands out. One client, signed
 * in once, serves most of the tests, and pages reach it through the context they are built with.
 * Actions run asynchronously, so a test drops or clicks, waits for the model to stop moving or
 * working, and only then asks the simulator. Job changes carry over from one test to the next, and
 * Qt Test runs the slots in the order they are declared, so moving a test changes the data that
 * others expect.
 */
#include "platform/CurlTransfers.h"
#include "portalsim/PortalSimProcess.h"
#include "publishing/ApprovalRows.h"
#include "publishing/TaskDrops.h"

#include "design/Chrome.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "platform/Desktop.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/ApprovalsView.h"
#include "publishing/PublishClient.h"
#include "publishing/PublishEmpty.h"
#include "publishing/PublishGate.h"
#include "publishing/PublishList.h"
#include "publishing/PublishTimes.h"
#include "publishing/Rfc3339.h"
#include "publishing/TasksView.h"
#include "support/Await.h"
#include "support/Screens.h"
#include "support/Patience.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroNetworkReply>
#include <QCoroTask>

using namespace tovrel;

namespace {

// The user id that the simulator gives for ben's sign-in. The client has to report it, and an
// approval made here has to name it in approved_by.
const QString ben = QStringLiteral("8c7b6a5d-4e3f-4a1b-9c8d-7e6f5a4b3c2d");

// Searches the whole tree below the view by object name, in child order. The tests read that order
// as the order of the sections on the page.
QList<QWidget *> dayHeaders(const QWidget *view) {
    return view->findChildren<QWidget *>(QStringLiteral("dayHeader"));
}

// The section header of a day, found afresh: every reload draws new ones.
QWidget *dayHeader(const QWidget *view, QDate date) {
    // The validity check comes first because a header without a day, such as "Unscheduled", would
    // otherwise convert to 0 and be taken for the day of the epoch.
    for (QWidget *h : dayHeaders(view))
        if (h->property("day").isValid() && PublishTimes::local(h->property("day").toDouble()).date() == date)
            return h;
    // Callers hand the result straight to a drop, so they ask only for days that had a section
    // when they looked.
    return nullptr;
}

// Reads the captions in row order. Each ApprovalRow must contain a WholeText, as the first one
// found is used without a null check.
QStringList rowTitles(const QWidget *section) {
    QStringList out;
    for (const QWidget *row : section->findChildren<QWidget *>(QStringLiteral("ApprovalRow")))
        out.append(row->findChild<WholeText *>()->text());
    return out;
}

} // namespace

// The publishing pages against the portal simulator, signed in as ben
// through a scripted browser: what each page lists, every write as the
// simulator receives it, and screenshots of the pages on an X display.
class PublishingPagesTest : public QObject {
    Q_OBJECT

    QProcess sim;
    // Empty until the simulator has started, which cleanup() relies on.
    QString base;
    QString shots;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    Preferences prefs;
    RecordingDesktop desktop;
    ScriptedWebAuthSession web;
    MemorySecretStore store;
    // Declared after the transfers, store and web session it is built on, so it is destroyed
    // before them.
    std::unique_ptr<PublishClient> client;
    // Holds the page under test, which points at the client. It therefore has to go before the
    // client does.
    std::unique_ptr<QWidget> window;

    // Built anew for each page, because the client pointer is null until initTestCase has made the
    // client.
    PublishPageContext context() { return PublishPageContext{client.get(), &prefs, &desktop, nullptr}; }

    // A window like the main window's detail area around one page, shown.
    static std::unique_ptr<QWidget> frame(std::function<QWidget *(QWidget *window)> page, QSize size) {
        auto window = std::make_unique<QWidget>();
        Theme::tovrelChrome(window.get());
        Theme::pills(window.get());
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The page gets the window as its parent, so destroying the window destroys the page with
        // it.
        layout->addWidget(page(window.get()));
        window->resize(size);
        window->show();
        // On a timeout the local pointer destroys the window again and the caller gets null, which
        // each caller has to check.
        if (!QTest::qWaitForWindowExposed(window.get(), tovrel::test::kPatienceMs))
            return nullptr;
        return window;
    }

    // The page of the test, in the window of the test.
    template <typename Page>
    Page *open(QSize size = QSize(1000, 820)) {
        // The lambda keeps the typed pointer while frame() sees just a QWidget, so no cast is
        // needed afterwards.
        Page *shown = nullptr;
        // The new window is built and shown before the assignment destroys the old one. A page
        // pointer from an earlier open() is dead from here on.
        window = frame([&](QWidget *w) { return shown = new Page(context(), w); }, size);
        return window ? shown : nullptr;
    }

    // Gives the path of the written picture, or an empty string when saving failed, so a caller
    // can check the result and load the file again.
    QString save(QWidget *widget, const QString &name) {
        // Lets layout and drawing that are still queued happen before the picture is taken.
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        const QString path = shots + QLatin1Char('/') + name + QStringLiteral(".png");
        return image.save(path) ? path : QString();
    }

    // Has to stay below net and base: members are initialised in the order of their declaration,
    // and this one takes both. The address itself is filled in later, by initTestCase.
    test::PortalSimControl control{net, base};
    QJsonObject simGet(const QString &path) { return control.get(path); }
    // Asks the simulator afresh on every call, so the answer is the state at the server and not
    // the client's copy of it.
    QJsonObject simJob(const QString &id) {
        for (const QJsonValue &j : simGet(QStringLiteral("/_sim/jobs")).value("jobs").toArray())
            if (j[QStringLiteral("id")].toString() == id)
                return j.toObject();
        // An unknown id gives an empty object. Its fields then read as empty strings, and a
        // comparison with an expected state fails instead of crashing.
        return {};
    }
    // Counts exact matches of method and path, so a POST to /api/jobs/job-105/handoff does not
    // count for /api/jobs/job-105. The tests compare totals, not differences: a second PATCH of
    // the same job anywhere earlier would show up in the number.
    int simRequests(const QString &method, const QString &path) {
        int n = 0;
        for (const QJsonValue &r : simGet(QStringLiteral("/_sim/requests")).value("requests").toArray())
            if (r[QStringLiteral("method")].toString() == method && r[QStringLiteral("path")].toString() == path)
                ++n;
        return n;
    }
    // A job without a readable time gives 0, the epoch, which is the date of no section used here.
    static double simTime(const QJsonObject &job) {
        return Rfc3339::parse(job.value("scheduled_at").toString()).value_or(0);
    }

private Q_SLOTS:
    void initTestCase() {
        // Skipping here skips all the tests, before a simulator is started. cleanupTestCase still
        // runs then, and finds no client.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs a display (run under xvfb-run)");
        Theme::registerBundledFonts();
        // Fixes the language and the date formats, so that texts do not depend on the machine's
        // own locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));
        QString ca;
        // Fills in the address and the certificate authority. The authority has to be trusted
        // before the sign-in below, the first request the client makes to the simulator.
        START_PORTALSIM(sim, base, ca);
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        QVERIFY(ExtraCaCertificates::trust(ca));

        // The browser's part: the portal's page answers with the redirect
        // into the app, as ben.
        client = std::make_unique<PublishClient>(transfers, store, web);
        // Directs the client's writes at the simulator. The approvals test swaps this value for a
        // while to take the right to write away.
        prefs.setValue(PublishGate::publishAPIBaseKey, base);
        QVERIFY(control.signIn(*client, web, QStringLiteral("ben@harbor.example")));
        QCOMPARE(client->userId(), std::optional<QString>(ben));
    }

    void cleanupTestCase() {
        // The order matters: the page goes before the client it points at, and the simulator is
        // stopped last, so that sign-in work still pending can get its answer while the client
        // waits for it.
        window.reset();
        if (client)
            QTRY_COMPARE_WITH_TIMEOUT(client->pendingAuthJobs(), 0, tovrel::test::kPatienceMs);
        client.reset();
        sim.kill();
        sim.waitForFinished();
    }

    // Runs after every test, so a fault set by a test that stopped halfway does not reach the next
    // one.
    void cleanup() {
        if (!base.isEmpty())
            control.clearFaults();
    }

    // Runs first: the approvals test below decides job-101.
    void tasksRescheduleAndAct() {
        auto *view = open<TasksView>(QSize(1000, 1700));
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(view->list(), tovrel::test::kPatienceMs);
        TasksModel &model = view->model();

        // Day sections earliest first, then "Unscheduled".
        const QList<QWidget *> headers = dayHeaders(view);
        // Four headers are three days and "Unscheduled". The search below rules out at most two
        // days, that of job-101 and that of job-112, so at least one is left as a target.
        QVERIFY(headers.size() >= 4);
        QCOMPARE(headers.last()->property("text").toString(), QStringLiteral("Unscheduled"));
        // The bound leaves out the last header, which has no day. With four headers the pairs
        // compared are 0 with 1 and 1 with 2.
        for (int i = 1; i + 1 < headers.size(); ++i)
            QVERIFY(headers[i - 1]->property("day").toDouble() < headers[i]->property("day").toDouble());

        // job-101 onto another day that has a section (not that of job-112,
        // which moves there below): one PATCH, hour and minute kept.
        const double was = simTime(simJob(QStringLiteral("job-101")));
        // Read before the drop, since the simulator holds just the new time afterwards.
        const QDateTime wasLocal = PublishTimes::local(was);
        const QDate approvedDay = PublishTimes::local(simTime(simJob(QStringLiteral("job-112")))).date();
        QDate target;
        // The loop does not stop at the first match, so the latest fitting day wins. These header
        // pointers are good only until the first drop, whose reload replaces them.
        for (QWidget *h : headers) {
            if (!h->property("day").isValid())
                continue;
            const QDate date = PublishTimes::local(h->property("day").toDouble()).date();
            if (date != wasLocal.date() && date != approvedDay)
                target = date;
        }
        QVERIFY(target.isValid());
        // Looks the header up at each call, because every move redraws the list. The target is a
        // fixed day and need not be the one after the job's own.
        auto nextDay = [&] { return dayHeader(view, target); };
        // A true result says just that the page took the drop. The request runs afterwards, hence
        // the wait for moving() to end before anything is counted.
        QVERIFY(test::dropText(nextDay(), QStringLiteral("job-101")));
        QTRY_VERIFY_WITH_TIMEOUT(!model.moving(), tovrel::test::kPatienceMs);
        QCOMPARE(simRequests(QStringLiteral("PATCH"), QStringLiteral("/api/jobs/job-101")), 1);
        const QDateTime moved = PublishTimes::local(simTime(simJob(QStringLiteral("job-101"))));
        QCOMPARE(moved.date(), target);
        // The expected time is built from hour and minute alone, so seconds must be dropped: a job
        // at 14:30:45 has to arrive at 14:30:00.
        QCOMPARE(moved.time(), QTime(wasLocal.time().hour(), wasLocal.time().minute()));
        QCOMPARE(simJob(QStringLiteral("job-101")).value("state").toString(), QStringLiteral("pending_approval"));

        // An unscheduled draft gets nine o'clock.
        QTRY_VERIFY_WITH_TIMEOUT(test::dayRow(view, QStringLiteral("job-103")), tovrel::test::kPatienceMs);
        QVERIFY(test::dropText(nextDay(), QStringLiteral("job-103")));
        QTRY_VERIFY_WITH_TIMEOUT(!model.moving(), tovrel::test::kPatienceMs);
        const QDateTime nine = PublishTimes::local(simTime(simJob(QStringLiteral("job-103"))));
        QCOMPARE(nine.date(), target);
        QCOMPARE(nine.time(), QTime(9, 0));

        // The approved job asks first: Cancel sends nothing, Move one PATCH,
        // and the job waits for approval again without its approver.
        QCOMPARE(simJob(QStringLiteral("job-112")).value("approved_by").toString(),
                 QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"));
        QVERIFY(test::dropText(nextDay(), QStringLiteral("job-112")));
        // The drop is accepted although nothing is sent yet: the question opens later, and the
        // PATCH depends on its answer.
        QTRY_VERIFY_WITH_TIMEOUT(view->confirmation() && view->confirmation()->isVisible(), tovrel::test::kPatienceMs);
        QVERIFY(!save(view->confirmation(), QStringLiteral("publishing-move-confirmation")).isEmpty());
        QPushButton *cancel = nullptr;
        for (QAbstractButton *b : view->confirmation()->buttons())
            if (b->text() == QLatin1String("Cancel"))
                cancel = qobject_cast<QPushButton *>(b);
        QVERIFY(cancel);
        cancel->click();
        // Waits until the first question is gone. Otherwise the wait after the second drop could
        // be satisfied by the old box.
        QTRY_VERIFY_WITH_TIMEOUT(!view->confirmation(), tovrel::test::kPatienceMs);
        QCOMPARE(simRequests(QStringLiteral("PATCH"), QStringLiteral("/api/jobs/job-112")), 0);
        QVERIFY(test::dropText(nextDay(), QStringLiteral("job-112")));
        QTRY_VERIFY_WITH_TIMEOUT(view->confirmation(), tovrel::test::kPatienceMs);
        for (QAbstractButton *b : view->confirmation()->buttons())
            if (b->text() == TasksModel::confirmLabel)
                b->click();
        QTRY_VERIFY_WITH_TIMEOUT(!model.moving(), tovrel::test::kPatienceMs);
        // One in total: the cancelled drop has added nothing to the count.
        QCOMPARE(simRequests(QStringLiteral("PATCH"), QStringLiteral("/api/jobs/job-112")), 1);
        QCOMPARE(simJob(QStringLiteral("job-112")).value("state").toString(), QStringLiteral("pending_approval"));
        QVERIFY(simJob(QStringLiteral("job-112")).value("approved_by").isNull());

        // Submit and hand-off: one request each.
        QTRY_VERIFY_WITH_TIMEOUT(test::dayRow(view, QStringLiteral("job-113")), tovrel::test::kPatienceMs);
        // The actions take whole jobs, so these are copied from the client's list. The state
        // checks below make sure each job is where its action starts: a draft to submit, an
        // approved one to hand off.
        PublishJob draft, approved;
        for (const PublishJob &j : client->jobs()) {
            if (j.id == QLatin1String("job-113"))
                draft = j;
            if (j.id == QLatin1String("job-105"))
                approved = j;
        }
        QCOMPARE(draft.state, QStringLiteral("draft"));
        QCOMPARE(approved.state, QStringLiteral("approved"));
        QCOMPARE(model.menu(draft), QList<TasksModel::Action>{TasksModel::Action::submit});
        // A slow answer, and a drop meanwhile: refused, nothing sent.
        control.fault(R"({"path":"/api/jobs/job-113","delayMs":1500})");
        model.trigger(TasksModel::Action::submit, draft);
        // Already true when trigger() returns, so the drop on the next line surely falls into the
        // time the submit is waiting for its delayed answer.
        QVERIFY(model.moving());
        QVERIFY(!test::dropText(nextDay(), QStringLiteral("job-102")));
        QTRY_VERIFY_WITH_TIMEOUT(!model.moving(), test::kPatienceMs);
        QCOMPARE(simRequests(QStringLiteral("POST"), QStringLiteral("/api/jobs/job-113")), 1);
        // Checked after the submit has ended, so that a drop which was merely put off until then
        // would be caught too.
        QCOMPARE(simRequests(QStringLiteral("PATCH"), QStringLiteral("/api/jobs/job-102")), 0);
        QCOMPARE(simJob(QStringLiteral("job-113")).value("state").toString(), QStringLiteral("pending_approval"));
        model.trigger(TasksModel::Action::handoff, approved);
        QTRY_VERIFY_WITH_TIMEOUT(!model.moving(), tovrel::test::kPatienceMs);
        QCOMPARE(simRequests(QStringLiteral("POST"), QStringLiteral("/api/jobs/job-105/handoff")), 1);
        QCOMPARE(simJob(QStringLiteral("job-105")).value("state").toString(), QStringLiteral("queued"));

        // The queued job cannot move: the page says why. It is dropped on a
        // day other than its own: on its own day it would keep its time, to
        // the second when the simulator started on a whole minute, and no
        // move would be asked for at all.
        QTRY_VERIFY_WITH_TIMEOUT(test::dayRow(view, QStringLiteral("job-107")), tovrel::test::kPatienceMs);
        QDate queuedDay;
        for (const PublishJob &j : client->jobs())
            if (j.id == QLatin1String("job-107") && j.scheduledAt)
                queuedDay = PublishTimes::local(*j.scheduledAt).date();
        QVERIFY(queuedDay.isValid());
        // Any other dated section will do, so the last one found is taken.
        QDate elsewhere;
        for (QWidget *h : dayHeaders(view))
            if (h->property("day").isValid() && PublishTimes::local(h->property("day").toDouble()).date() != queuedDay)
                elsewhere = PublishTimes::local(h->property("day").toDouble()).date();
        QVERIFY(elsewhere.isValid());
        QVERIFY(!test::dropText(dayHeader(view, elsewhere), QStringLiteral("job-107")));
        // The refusal is shown as the first section of the list. The sections are fetched anew at
        // each try, as a redraw replaces them.
        QTRY_COMPARE_WITH_TIMEOUT(view->list()->sections().constFirst()->property("text").toString(),
                     TasksModel::refusal(QStringLiteral("queued")), tovrel::test::kPatienceMs);
        QCOMPARE(simRequests(QStringLiteral("PATCH"), QStringLiteral("/api/jobs/job-107")), 0);
        const QString shot = save(window.get(), QStringLiteral("publishing-tasks"));
        QVERIFY(!shot.isEmpty());
        // Checks the file that was written, not the widget, so a picture saved wrongly fails as
        // well.
        QVERIFY(test::isDark(QImage(shot)));
    }

    void approvalsUnderTheTwoPersonRule() {
        auto *view = open<ApprovalsView>();
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(view->list(), tovrel::test::kPatienceMs);
        // These pointers belong to the list as first drawn. The checks that follow a click fetch
        // the sections again.
        const QList<QWidget *> sections = view->list()->sections();
        // No decision error yet: the waiting section comes first. Both keep
        // the queue's order (oldest first); the tasks test above submitted
        // job-113 and moved ben's approved job-112 back to pending.
        QCOMPARE(sections[0]->findChild<QLabel *>()->text(), QStringLiteral("Needs your decision (3)"));
        QCOMPARE(rowTitles(sections[0]), (QStringList{"Cheese tasting, the making of", "Barn cats on duty",
                                                      "Fresh eggs this morning"}));
        QCOMPARE(sections[1]->findChild<QLabel *>()->text(), QStringLiteral("Yours, waiting on someone else (3)"));
        QCOMPARE(rowTitles(sections[1]), (QStringList{"Cheese tasting", "Feeding time", "(reel, no caption)"}));
        // A person's own posts offer no button at all, while each of the three rows above has its
        // approve button.
        QCOMPARE(sections[1]->findChildren<QPushButton *>().size(), 0);
        QCOMPARE(sections[0]->findChildren<QPushButton *>(QStringLiteral("approve")).size(), 3);
        // One row with the note is enough: it is the mark of a post whose author is not known.
        bool noted = false;
        for (QLabel *l : sections[0]->findChildren<QLabel *>())
            noted = noted || l->text() == ApprovalsModel::noAuthorNote;
        QVERIFY(noted);
        const QString shot = save(window.get(), QStringLiteral("publishing-approvals"));
        QVERIFY(!shot.isEmpty());
        QVERIFY(test::isDark(QImage(shot)));

        // A refusal without a sentence of its own: the status line on top,
        // the buttons back.
        control.fault(R"({"path":"/api/jobs/job-101","status":500,"body":""})");
        QTest::mouseClick(test::approveButtonOf(view, QStringLiteral("Fresh eggs this morning")), Qt::LeftButton);
        // Nothing clears the fault before the next click, which has to succeed: the fault must be
        // used up by this one request.
        QTRY_VERIFY_WITH_TIMEOUT(!view->model().working(), tovrel::test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(view->list()->sections().constFirst()->property("text").toString(),
                     QStringLiteral("The server refused the request (HTTP 500)."), tovrel::test::kPatienceMs);
        // Looks at every approve button, not just the one clicked, since all of them have to be
        // usable after a failed decision.
        for (QPushButton *b : view->list()->findChildren<QPushButton *>(QStringLiteral("approve")))
            QVERIFY(b->isEnabled());
        QCOMPARE(simJob(QStringLiteral("job-101")).value("state").toString(), QStringLiteral("pending_approval"));

        // Approved at the simulator, gone after the reload.
        QTest::mouseClick(test::approveButtonOf(view, QStringLiteral("Fresh eggs this morning")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view->model().working(), tovrel::test::kPatienceMs);
        QCOMPARE(simJob(QStringLiteral("job-101")).value("state").toString(), QStringLiteral("approved"));
        QCOMPARE(simJob(QStringLiteral("job-101")).value("approved_by").toString(), ben);
        // The decision is over before the list is read again, so the row may stay for a moment.
        // The lookup gives null once it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!test::approveButtonOf(view, QStringLiteral("Fresh eggs this morning")), tovrel::test::kPatienceMs);

        // Deciding one's own post, whatever the letter case of its author:
        // the service's own sentence.
        for (const QString &own : {QStringLiteral("job-102"), QStringLiteral("job-111")}) {
            // Calls the client directly, because the page has no button for these jobs. The
            // refusal therefore comes from the service and not from the page.
            const Status refused = test::await(client->decide(own, QStringLiteral("approve")));
            QCOMPARE(refused.error().code, 403);
            QCOMPARE(refused.message(), QStringLiteral("Someone else in your organisation has to decide on your own post."));
        }
        // The same refusal once more, now through the page's model, to see that the sentence
        // reaches the status line on top.
        PublishJob mine;
        for (const PublishJob &j : client->queue())
            if (j.id == QLatin1String("job-102"))
                mine = j;
        view->model().decide(mine, QStringLiteral("approve"));
        QTRY_VERIFY_WITH_TIMEOUT(!view->model().working(), tovrel::test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(view->list()->sections().constFirst()->property("text").toString(),
                     QStringLiteral("Someone else in your organisation has to decide on your own post."), tovrel::test::kPatienceMs);

        // An address the client cannot use: reading goes on, no buttons.
        prefs.setValue(PublishGate::publishAPIBaseKey, QStringLiteral("ftp://") + base.mid(8));
        auto *unusable = open<ApprovalsView>();
        QVERIFY(unusable);
        QVERIFY(!client->canWrite());
        QTRY_VERIFY_WITH_TIMEOUT(unusable->list(), tovrel::test::kPatienceMs);
        QCOMPARE(unusable->list()->findChildren<QPushButton *>().size(), 0);
        QCOMPARE(unusable->list()->sections().constLast()->property("text").toString(),
                 ApprovalsModel::notConfiguredText);
        // The preferences are shared by all tests, so the usable address is put back for those
        // that follow.
        prefs.setValue(PublishGate::publishAPIBaseKey, base);
    }

    // Two gated pages on screen share one poll, which stops when the last
    // leaves.
    void gatesShareOnePoll() {
        // The page left by the test before still counts as a viewer. Closing it brings the count
        // to 0, from which the numbers below start.
        window.reset();
        QCOMPARE(client->viewers(), 0);
        // Lives on the stack, so both pages are gone when the test returns, well before the client
        // they point at.
        QWidget host;
        Theme::tovrelChrome(&host);
        auto *layout = new QHBoxLayout(&host);
        auto *approvals = new ApprovalsView(context(), &host);
        auto *tasks = new TasksView(context(), &host);
        layout->addWidget(approvals);
        layout->addWidget(tasks);
        host.show();
        // Compared without waiting: showing and hiding have to change the count at once, not at
        // some later turn of the event loop.
        QCOMPARE(client->viewers(), 2);
        QVERIFY(client->polling());
        tasks->hide();
        QCOMPARE(client->viewers(), 1);
        QVERIFY(client->polling());
        approvals->hide();
        QCOMPARE(client->viewers(), 0);
        QVERIFY(!client->polling());
    }

    // The empty states: nothing could be read, and a build without a
    // backend project.
    void emptyStates() {
        control.fault(R"({"path":"/rest/v1/jobs","status":503,"times":0})");
        // A client of its own is needed, as the shared one has already loaded jobs and would have
        // something to show. The fault set above must last through the sign-in and both pages,
        // until it is cleared.
        MemorySecretStore otherStore;
        ScriptedWebAuthSession otherWeb;
        PublishClient fresh(transfers, otherStore, otherWeb);
        QVERIFY(control.signIn(fresh, otherWeb, QStringLiteral("ben@harbor.example")));
        QTRY_VERIFY_WITH_TIMEOUT(fresh.lastError(), tovrel::test::kPatienceMs);
        PublishPageContext ctx{&fresh, &prefs, &desktop, nullptr};
        for (int page = 0; page < 2; ++page) {
            // The window belongs to one pass of the loop, so the approvals page is gone before the
            // tasks page opens. The lambda names its return type because its two branches return
            // different classes.
            const auto host = frame(
                [&](QWidget *w) -> QWidget * {
                    if (page == 0)
                        return new ApprovalsView(ctx, w);
                    return new TasksView(ctx, w);
                },
                QSize(900, 640));
            QVERIFY(host);
            // Being there is not enough: the empty state must also be visible, so both are waited
            // for before its texts are read.
            QTRY_VERIFY_WITH_TIMEOUT(host->findChild<PublishEmpty *>() && host->findChild<PublishEmpty *>()->isVisible(), tovrel::test::kPatienceMs);
            const QString title = host->findChild<PublishEmpty *>()->title();
            QCOMPARE(title, page == 0 ? QStringLiteral("Could not load approvals")
                                      : QStringLiteral("Could not load the task list"));
            QVERIFY(!host->findChild<PublishEmpty *>()->errorText().isEmpty());
            QVERIFY(!save(host.get(), page == 0 ? QStringLiteral("publishing-approvals-unreadable")
                                                : QStringLiteral("publishing-tasks-unreadable"))
                         .isEmpty());
        }
        // The fault goes first, then the client's pending sign-in work is waited for, because this
        // client is destroyed when the test returns.
        control.clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(fresh.pendingAuthJobs(), 0, tovrel::test::kPatienceMs);

        // This client never signs in and starts from a fresh store. The gate then has to show its
        // notConnected face instead of the error seen above.
        MemorySecretStore noStore;
        PublishClient unconfigured(transfers, noStore, otherWeb);
        const auto host = frame(
            [&](QWidget *w) { return new TasksView(PublishPageContext{&unconfigured, &prefs, &desktop, nullptr}, w); },
            QSize(900, 640));
        QVERIFY(host);
        QCOMPARE(host->findChild<PublishGate *>()->currentFace(), PublishGate::Face::notConnected);
        QVERIFY(!save(host.get(), QStringLiteral("publishing-not-connected")).isEmpty());
    }
};

QTEST_MAIN(PublishingPagesTest)
#include "PublishingPagesTest.moc"
