#include "PagesFixture.h"

#include "design/Theme.h"
#include "design/WholeText.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "publishing/ApprovalsModel.h"
#include "publishing/ApprovalsView.h"
#include "publishing/PublishEmpty.h"
#include "publishing/PublishGate.h"
#include "publishing/PublishList.h"
#include "publishing/TasksModel.h"
#include "support/Patience.h"
#include "support/WholeTextCopy.h"

#include "support/GeometryCount.h"

#include "HostileValues.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace tovrel;

namespace {

const QString me = PublishFixture::user;
const QString ada = QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");

QStringList ids(const QList<PublishJob> &jobs) {
    QStringList out;
    for (const PublishJob &j : jobs)
        out.append(j.id);
    return out;
}

bool hasLabel(const QWidget *root, const QString &text) {
    for (const QLabel *l : root->findChildren<QLabel *>())
        if (l->text() == text && l->isVisibleTo(root))
            return true;
    return false;
}

QList<QPushButton *> buttons(const QWidget *root, const QString &name) {
    return root->findChildren<QPushButton *>(name);
}

// "Post 0" … waiting for approval, someone else's up to `others`, then the
// operator's own; their ids in the order of the posts, which the queue comes
// sorted by.
QList<QJsonObject> waitingPosts(int count, int others) {
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i)
        out.append(PagesFixture::job(QStringLiteral("j%1").arg(i, 3, 10, QLatin1Char('0')), "pending_approval",
                                     std::nullopt, i < others ? ada : me, QStringLiteral("image"),
                                     QStringLiteral("Post %1").arg(i)));
    return out;
}

// The page, shown, over `posts`; with `writes`, the publishing API is set
// and decisions can go out.
struct ShownPage {
    PagesFixture f;
    Preferences prefs;
    RecordingDesktop desktop;
    std::unique_ptr<ApprovalsView> view;

    explicit ShownPage(const QList<QJsonObject> &posts, bool writes = false) {
        f.jobRows = posts;
        f.signIn();
        if (writes)
            f.client.configureAPI(QStringLiteral("https://api.example"));
        view = std::make_unique<ApprovalsView>(PublishPageContext{&f.client, &prefs, &desktop, nullptr});
        view->resize(1100, 800);
        view->show();
    }
};

// One post of someone else's that waits for a decision.
QList<QJsonObject> onePost(const QString &caption) {
    return {PagesFixture::job("j1", "pending_approval", std::nullopt, ada, QStringLiteral("image"), caption)};
}

} // namespace

// The approvals page under the two-person rule: who sees which post, what a
// row says, and one decision at a time.
class ApprovalsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Theme::registerBundledFonts();
    }

    void twoPersonSplit_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("author"); // "-" for none
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("list");
        QTest::newRow("someone else's") << "pending_approval" << ada << true << "waiting";
        QTest::newRow("mine") << "pending_approval" << me << true << "mine";
        QTest::newRow("mine in upper case") << "pending_approval" << me.toUpper() << true << "mine";
        QTest::newRow("no author") << "pending_approval" << "-" << true << "waiting";
        QTest::newRow("no user id: everything waits") << "pending_approval" << me << false << "waiting";
        QTest::newRow("author id with a blank is not mine") << "pending_approval" << me + QLatin1Char(' ') << true
                                                            << "waiting";
        QTest::newRow("draft") << "draft" << ada << true << "none";
        QTest::newRow("approved") << "approved" << me << true << "none";
        QTest::newRow("state in other letter case") << "Pending_Approval" << ada << true << "none";
        // Waiting for approval is the one state, not a family of them.
        QTest::newRow("pending") << "pending" << ada << true << "none";
        QTest::newRow("another pending state") << "pending_review" << ada << true << "none";
        QTest::newRow("pending approval and more") << "pending_approval_v2" << ada << true << "none";
    }
    void twoPersonSplit() {
        QFETCH(QString, state);
        QFETCH(QString, author);
        QFETCH(bool, signedIn);
        QFETCH(QString, list);
        PublishJob job;
        job.state = state;
        if (author != QLatin1String("-"))
            job.createdBy = author;
        const std::optional<QString> user = signedIn ? std::optional<QString>(me) : std::nullopt;
        const QString got = !ApprovalsModel::isPending(job)       ? QStringLiteral("none")
                            : ApprovalsModel::isOwn(job, user) ? QStringLiteral("mine")
                                                               : QStringLiteral("waiting");
        QCOMPARE(got, list);
    }

    void accountNames_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("name");
        QTest::newRow("username") << "acc-1" << "@harborfarm";
        QTest::newRow("the first match counts") << "acc-dup" << "@first";
        QTest::newRow("no username") << "acc-2" << "acc-2";
        QTest::newRow("unknown account") << "acc-9" << "acc-9";
        QTest::newRow("ids compare exactly") << "ACC-1" << "ACC-1";
    }
    void accountNames() {
        QFETCH(QString, account);
        QFETCH(QString, name);
        const QList<PublishAccount> accounts{{"acc-1", QStringLiteral("harborfarm"), true, 0},
                                             {"acc-2", std::nullopt, true, 0},
                                             {"acc-dup", QStringLiteral("first"), true, 0},
                                             {"acc-dup", QStringLiteral("second"), true, 0}};
        PublishJob job;
        job.accountId = account;
        QCOMPARE(ApprovalsModel::name(job, accounts), name);
    }

    void kindsAndScheduleLines_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("image") << "image" << "Photo";
        QTest::newRow("carousel") << "carousel" << "Carousel";
        QTest::newRow("reel") << "reel" << "Reel";
        QTest::newRow("story") << "story" << "Story";
        QTest::newRow("other letter case") << "Image" << "Image";
        QTest::newRow("unknown") << "live_audio" << "live_audio";
    }
    void kindsAndScheduleLines() {
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        QCOMPARE(ApprovalsModel::kindName(kind), shown);

        PublishJob job;
        QCOMPARE(ApprovalsModel::scheduleLine(job), QStringLiteral("No date set yet"));
        job.scheduledAt = 1'741'012'200.0; // 2025-03-03 14:30 UTC
        QCOMPARE(ApprovalsModel::scheduleLine(job),
                 QStringLiteral("Scheduled for Mar 3, 2025, ") + QLocale().toString(QTime(14, 30), QLocale::ShortFormat));
    }

    // Both lists keep the queue's order; the rows carry the values the page
    // draws.
    void pageFollowsTheQueue() {
        PagesFixture f;
        f.jobRows = {PagesFixture::job("j1", "pending_approval", std::nullopt, ada),
                     PagesFixture::job("j2", "pending_approval", 1'741'012'200.0, me.toUpper()),
                     PagesFixture::job("j3", "pending_approval", std::nullopt, QJsonValue::Null),
                     PagesFixture::job("j4", "draft", std::nullopt, ada),
                     PagesFixture::job("j5", "pending_approval", std::nullopt, ada),
                     PagesFixture::job("j6", "pending_approval", std::nullopt, ada)};
        f.accountRows = {{{"account_id", "acc-1"}, {"username", "harborfarm"}, {"active", true}}};
        f.signIn();
        f.client.configureAPI(QStringLiteral("https://api.example"));
        ApprovalsModel model(f.client);
        QCOMPARE(ids(model.waiting()), (QStringList{"j1", "j3", "j5", "j6"}));
        QCOMPARE(ids(model.mine()), QStringList{"j2"});

        ApprovalsModel::Page page = model.page();
        QVERIFY(!page.empty);
        QCOMPARE(page.waitingHeader(), QStringLiteral("Needs your decision (4)"));
        QCOMPARE(page.mineHeader(), QStringLiteral("Yours, waiting on someone else (1)"));
        const ApprovalsModel::Row &other = page.waiting[0];
        QCOMPARE(other.account, QStringLiteral("@harborfarm"));
        QCOMPARE(other.kind, QStringLiteral("Photo"));
        QVERIFY(other.canDecide && !other.busy && !other.anyDecisionInFlight);
        QCOMPARE(other.note, std::optional<QString>());
        QCOMPARE(page.waiting[1].note, std::optional<QString>(ApprovalsModel::noAuthorNote));
        const ApprovalsModel::Row &own = page.mine[0];
        QVERIFY(!own.canDecide);
        QCOMPARE(own.note, std::optional<QString>(ApprovalsModel::ownNote));
        QCOMPARE(own.accessibilityLabel(),
                 QStringLiteral("A caption, Photo, @harborfarm, Scheduled for Mar 3, 2025, ") +
                     QLocale().toString(QTime(14, 30), QLocale::ShortFormat));
        QVERIFY(!page.notConfigured);

        // Without a publishing base nobody gets buttons, and the page says why.
        f.client.configureAPI(QStringLiteral("ftp://api.example"));
        page = model.page();
        QVERIFY(!page.waiting[0].canDecide);
        QVERIFY(page.notConfigured);
    }

    void emptyStates() {
        PagesFixture f;
        f.jobRows = {PagesFixture::job("j4", "draft", std::nullopt, ada),
                     PagesFixture::job("j5", "approved", std::nullopt, ada)};
        f.signIn();
        f.client.configureAPI(QStringLiteral("ftp://nowhere"));
        ApprovalsModel model(f.client);
        ApprovalsModel::Page page = model.page();
        QCOMPARE(page.empty->title, QStringLiteral("Nothing waiting"));
        QVERIFY(page.empty->detail.startsWith(QLatin1String("Posts appear here once someone submits them")));
        // The not-configured line belongs to the list, which is not shown.
        QVERIFY(!page.notConfigured);

        f.client.setLastError(QStringLiteral("Reading failed."));
        page = model.page();
        QCOMPARE(page.empty->title, QStringLiteral("Could not load approvals"));
        QCOMPARE(page.empty->detail,
                 QStringLiteral("Reading from Supabase failed. This says nothing about what is waiting."));
    }

    // More posts wait than the queue read brings: both counts say they are
    // of the oldest only, and the page says the rest come later, so an own
    // post past the cut is not taken for gone, and an empty read for nothing
    // waiting.
    void aCutQueueSaysSo() {
        PagesFixture f;
        for (int i = 0; i < 600; ++i) {
            const bool mine = i == 100 || i == 200 || i == 300 || i == 550;
            f.jobRows.append(PagesFixture::job(QStringLiteral("j%1").arg(i, 4, 10, QLatin1Char('0')), "pending_approval",
                                               std::nullopt, mine ? me : ada));
        }
        f.signIn();
        QVERIFY(f.client.queueTruncated());
        Preferences prefs;
        RecordingDesktop desktop;
        ApprovalsView view(PublishPageContext{&f.client, &prefs, &desktop, nullptr});
        view.resize(1100, 800);
        view.show();
        const ApprovalsModel &model = *view.findChild<ApprovalsModel *>();
        ApprovalsModel::Page page = model.page();
        QVERIFY(page.cut);
        QCOMPARE(page.waitingHeader(), QStringLiteral("Needs your decision (first 497 of more)"));
        QCOMPARE(page.mineHeader(), QStringLiteral("Yours, waiting on someone else (first 3 of more)"));
        QTRY_VERIFY_WITH_TIMEOUT(hasLabel(&view, ApprovalsModel::cutNotice), test::kPatienceMs);

        // Past a cut, an oldest part with nothing pending is no empty queue.
        f.jobRows.clear();
        for (int i = 0; i < 501; ++i)
            f.jobRows.append(PagesFixture::job(QStringLiteral("q%1").arg(i, 4, 10, QLatin1Char('0')), "queued"));
        f.load();
        page = model.page();
        QVERIFY(page.cut && !page.empty);
        QVERIFY(page.waiting.isEmpty() && page.mine.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(hasLabel(&view, ApprovalsModel::cutNotice), test::kPatienceMs);

        f.jobRows = {PagesFixture::job("j1", "pending_approval", std::nullopt, ada)};
        f.load();
        page = model.page();
        QVERIFY(!page.cut);
        QCOMPARE(page.waitingHeader(), QStringLiteral("Needs your decision (1)"));
        QTRY_VERIFY_WITH_TIMEOUT(!hasLabel(&view, ApprovalsModel::cutNotice), test::kPatienceMs);
    }

    // Whatever ends the signed-in identity ends what was read for it and what
    // the pages held for it: no post of the last account stays offered with
    // Approve and Reject, not until the next read and not after one that
    // fails; a decision the last account sent lands nowhere.
    void theQueueGoesWithTheAccount_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("sign-out") << "sign-out";
        QTest::newRow("another backend project") << "project";
        QTest::newRow("session refused") << "refused";
    }
    void theQueueGoesWithTheAccount() {
        QFETCH(QString, end);
        PagesFixture f;
        f.jobRows.append(PagesFixture::job("a1", "approved", 1'741'012'200.0, ada));
        for (int i = 0; i < 501; ++i)
            f.jobRows.append(PagesFixture::job(QStringLiteral("j%1").arg(i, 4, 10, QLatin1Char('0')), "pending_approval",
                                               std::nullopt, ada));
        f.signIn();
        f.client.configureAPI(QStringLiteral("https://api.example"));
        ApprovalsModel approvals(f.client);
        TasksModel tasks(f.client);
        QCOMPARE(approvals.waiting().size(), 499);
        QVERIFY(f.client.queueTruncated());
        // A move of an approved post waits for the operator's word.
        QVERIFY(tasks.drop({QStringLiteral("a1")}, 1'741'100'000.0));
        QVERIFY(tasks.pendingReset());
        // A refused decision on each page, then one more of each held in
        // flight.
        f.apiAnswer = [](const fake::Request &) { return fake::Response{403, R"({"error":"Not yours."})", false, false}; };
        approvals.decide(approvals.waiting()[0], QStringLiteral("approve"));
        QTRY_VERIFY_WITH_TIMEOUT(approvals.error(), test::kPatienceMs);
        tasks.trigger(TasksModel::Action::handoff, approvals.waiting()[1]);
        QTRY_VERIFY_WITH_TIMEOUT(tasks.error(), test::kPatienceMs);
        f.apiAnswer = [](const fake::Request &) { return fake::Response{403, R"({"error":"Not yours."})", false, true}; };
        approvals.decide(approvals.waiting()[2], QStringLiteral("approve"));
        tasks.trigger(TasksModel::Action::handoff, approvals.waiting()[3]);
        QTRY_COMPARE_WITH_TIMEOUT(f.net.held.size(), 2, test::kPatienceMs);

        if (end == QLatin1String("sign-out")) {
            QCoro::waitFor(f.client.signOut());
        } else if (end == QLatin1String("project")) {
            f.client.configure(QStringLiteral("https://other.example"), QStringLiteral("anon-key"));
        } else {
            f.clock.advance(7'200'000); // the token expired; its refresh is refused
            QVERIFY(!QCoro::waitFor(f.client.accessToken()));
        }
        QVERIFY(!f.client.state().isSignedIn());
        QVERIFY(f.client.queue().isEmpty());
        QVERIFY(!f.client.queueTruncated());
        const ApprovalsModel::Page page = approvals.page();
        QVERIFY(page.waiting.isEmpty() && page.mine.isEmpty() && !page.cut);
        QCOMPARE(approvals.error(), std::optional<QString>());
        QCOMPARE(approvals.working(), std::optional<QString>());
        QVERIFY(tasks.page().queue.isEmpty());
        QCOMPARE(tasks.error(), std::optional<QString>());
        QVERIFY(!tasks.moving());
        QVERIFY(!tasks.pendingReset());

        // The last account's requests come back refused, to nobody: the
        // answers are in by the time release() returns.
        f.net.release();
        QCOMPARE(approvals.error(), std::optional<QString>());
        QCOMPARE(approvals.working(), std::optional<QString>());
        QCOMPARE(tasks.error(), std::optional<QString>());
    }

    // One decision at a time; a refusal shows the service's sentence until
    // the next decision starts.
    void oneDecisionAtATime() {
        PagesFixture f;
        f.jobRows = {PagesFixture::job("j1", "pending_approval", std::nullopt, ada),
                     PagesFixture::job("j2", "pending_approval", std::nullopt, ada)};
        f.signIn();
        f.client.configureAPI(QStringLiteral("https://api.example"));
        f.apiAnswer = [](const fake::Request &) {
            return fake::Response{403, R"({"error":"Someone else in your organisation has to decide on your own post."})",
                                  false, true};
        };
        ApprovalsModel model(f.client);
        const PublishJob first = model.waiting()[0];
        model.decide(first, QStringLiteral("approve"));
        QCOMPARE(model.working(), std::optional<QString>(QStringLiteral("j1")));
        ApprovalsModel::Page page = model.page();
        QVERIFY(page.waiting[0].busy && page.waiting[0].anyDecisionInFlight);
        QVERIFY(!page.waiting[1].busy && page.waiting[1].anyDecisionInFlight);
        QVERIFY(!page.waiting[1].buttonsEnabled());

        model.decide(model.waiting()[1], QStringLiteral("reject"));
        QTRY_COMPARE_WITH_TIMEOUT(f.net.held.size(), 1, test::kPatienceMs);
        QCOMPARE(model.working(), std::optional<QString>(QStringLiteral("j1")));
        const QList<fake::Request> sent = f.apiRequests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(sent[0].url.path(), QStringLiteral("/api/jobs/j1"));
        QCOMPARE(sent[0].body, QByteArray(R"({"action":"approve"})"));

        f.net.release();
        QTRY_VERIFY_WITH_TIMEOUT(!model.working(), test::kPatienceMs);
        QCOMPARE(model.error(),
                 std::optional<QString>(QStringLiteral("Someone else in your organisation has to decide on your own post.")));
        QCOMPARE(model.page().error, model.error());
        QCOMPARE(model.waiting().size(), 2); // nothing changed locally

        model.decide(first, QStringLiteral("reject"));
        QCOMPARE(model.error(), std::optional<QString>());
        f.net.release();
        QTRY_VERIFY_WITH_TIMEOUT(!model.working(), test::kPatienceMs);
    }

    // The approver reads the whole post as written, shows and copies it
    // whole, and markup in it is shown as the characters it is made of. A
    // caption of 41 lines (Compose takes it) showed 40, ending "#tag40…".
    void theTitleIsShownWhole_data() {
        QTest::addColumn<QString>("caption");
        QString markup = QStringLiteral("Spring lambs <b>out</b> today, <a href=\"https://evil.example\">book here</a>.");
        while (markup.size() < 760)
            markup += QStringLiteral(" The flock grazes the upper meadow until the evening, weather allowing.");
        markup += QStringLiteral(" Last sentence: the gate opens at nine.");
        QTest::newRow("markup in 800 characters") << markup;
        QString tags = QStringLiteral("Lambing season is here");
        for (int i = 1; i <= 40; ++i)
            tags += QStringLiteral("\n#tag") + QString::number(i);
        QTest::newRow("41 lines") << tags;
        QTest::newRow("longer than a post may be") << QStringLiteral("e\u0301 ").repeated(1500) + QStringLiteral("end");
    }
    void theTitleIsShownWhole() {
        QFETCH(QString, caption);
        ShownPage page(onePost(caption));
        ApprovalsView &view = *page.view;
        // The row is made again once the session's user is known and the
        // post can be decided on: read the title of the row that stays.
        QTRY_COMPARE_WITH_TIMEOUT(buttons(&view, QStringLiteral("approve")).size(), 1, test::kPatienceMs);
        QCOMPARE(view.findChildren<QWidget *>(QStringLiteral("ApprovalRow")).size(), 1);
        auto *title = view.findChild<QWidget *>(QStringLiteral("ApprovalRow"))->findChild<WholeText *>(QStringLiteral("title"));
        const QString wrong = test::notShownWhole(title, caption, test::Scrolls::either);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(title->view()->toPlainText().contains(caption.section(QLatin1Char(' '), 0, 2)));
        QVERIFY(title->noteText().isEmpty());
    }

    // However a caption is made, the post's Approve and Reject stay within a
    // screen of its row's top: a caption of 10,000 line breaks put them
    // about 37,000 pixels down.
    void theDecisionStaysInReach_data() {
        using Kind = HostileValues::Kind;
        QTest::addColumn<QString>("caption");
        QTest::newRow("10,000 line breaks") << HostileValues::text(Kind::lineBreaks, QStringLiteral("Spring lambs"));
        QTest::newRow("64 KiB") << HostileValues::text(Kind::long64k, QStringLiteral("Spring lambs"));
        QTest::newRow("a line per word") << QStringLiteral("lamb\n").repeated(2000);
        QTest::newRow("separators") << QStringLiteral("lamb\u2028\u2029").repeated(1000);
    }
    void theDecisionStaysInReach() {
        QFETCH(QString, caption);
        ShownPage page(onePost(caption));
        ApprovalsView &view = *page.view;
        QTRY_COMPARE_WITH_TIMEOUT(buttons(&view, QStringLiteral("approve")).size(), 1, test::kPatienceMs);
        QWidget *row = view.findChild<QWidget *>(QStringLiteral("ApprovalRow"));
        // What the caption asks for at its width is where the buttons after
        // it land.
        const WholeText *title = row->findChild<WholeText *>(QStringLiteral("title"));
        QTRY_VERIFY_WITH_TIMEOUT(title->width() > 100, test::kPatienceMs);
        const int asked = title->heightForWidth(title->width());
        QVERIFY2(asked < 1200, qPrintable(QString::number(asked)));
        for (const char *name : {"approve", "reject"}) {
            const QPushButton *b = buttons(&view, QLatin1String(name)).constFirst();
            QVERIFY(b->mapTo(row, QPoint(0, 0)).y() < 1200);
        }
    }

    // Hundreds of posts waiting: a post that arrives (past the view: no
    // row at all), a decision that goes out and one that comes back each
    // make the row of the post concerned and no other. Every other row keeps
    // its widget, where it lies, and shows the change (its buttons off while
    // the decision is out).
    void aChangeMakesOnlyItsRow() {
        ShownPage page(waitingPosts(300, 300), true);
        PagesFixture &f = page.f;
        ApprovalsView &view = *page.view;
        const auto rows = [&] {
            QHash<QString, QPointer<QWidget>> out;
            for (QWidget *row : view.findChildren<QWidget *>(QStringLiteral("ApprovalRow")))
                out.insert(row->findChild<WholeText *>(QStringLiteral("title"))->text(), row);
            return out;
        };
        QTRY_VERIFY_WITH_TIMEOUT(rows().contains(QStringLiteral("Post 7")), test::kPatienceMs);
        QTest::qWait(0);
        const auto enabled = [&](bool on) {
            for (QPushButton *b : buttons(&view, QStringLiteral("approve")))
                if (b->isEnabled() != on)
                    return false;
            return true;
        };
        const auto keptBut = [&](const QHash<QString, QPointer<QWidget>> &before, const QString &remade) {
            const QHash<QString, QPointer<QWidget>> now = rows();
            QStringList lost;
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                if (it.key() != remade && (!it.value() || now.value(it.key()) != it.value()))
                    lost << it.key();
            return lost;
        };

        QHash<QString, QPointer<QWidget>> before = rows();
        test::GeometryCount moves;
        for (const QPointer<QWidget> &row : std::as_const(before))
            moves.watch(row);
        f.jobRows.append(PagesFixture::job("j300", "pending_approval", std::nullopt, ada, QStringLiteral("image"),
                                           QStringLiteral("Post 300")));
        QCoro::waitFor(view.model().refresh());
        QTRY_VERIFY_WITH_TIMEOUT(hasLabel(&view, QStringLiteral("Needs your decision (301)")), test::kPatienceMs);
        QCOMPARE(rows().size(), before.size());
        QCOMPARE(keptBut(before, QString()), QStringList());
        QCOMPARE(moves.count, 0);

        f.apiAnswer = [](const fake::Request &) { return fake::Response{200, "{}", false, true}; };
        before = rows();
        rows().value(QStringLiteral("Post 7"))->findChild<QPushButton *>(QStringLiteral("approve"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(enabled(false), test::kPatienceMs);
        QCOMPARE(keptBut(before, QStringLiteral("Post 7")), QStringList());
        QVERIFY(rows().value(QStringLiteral("Post 7")) != before.value(QStringLiteral("Post 7")));

        before = rows();
        f.net.release();
        QTRY_VERIFY_WITH_TIMEOUT(enabled(true), test::kPatienceMs);
        QCOMPARE(keptBut(before, QStringLiteral("Post 7")), QStringList());
    }

    // The queue at its bound, 500 posts: the page makes the rows of the
    // posts near its view, not a widget tree per post (8,000 widgets and a
    // third of a second at every first show). Tab from the last post made
    // reaches the next one's Approve, brought into view; the end of the list
    // shows the operator's own posts, their header counting all of them.
    void hundredsOfPostsMakeAScreenOfRows() {
        ShownPage page(waitingPosts(500, 450), true);
        ApprovalsView &view = *page.view;
        QVERIFY(QTest::qWaitForWindowActive(&view, test::kPatienceMs));
        const auto rows = [&] {
            QList<QWidget *> out = view.findChildren<QWidget *>(QStringLiteral("ApprovalRow"));
            std::sort(out.begin(), out.end(), [](const QWidget *a, const QWidget *b) {
                return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
            });
            return out;
        };
        const auto title = [](const QWidget *row) { return row->findChild<WholeText *>(QStringLiteral("title"))->text(); };
        QTRY_VERIFY_WITH_TIMEOUT(!rows().isEmpty(), test::kPatienceMs);
        QVERIFY(hasLabel(&view, QStringLiteral("Needs your decision (450)")));
        QWidget *viewport = view.list()->viewport();
        const auto inView = [viewport](const QWidget *w) {
            return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint()), w->size()));
        };
        // Within half a screen of the view, and one cut at either end.
        const int near = 2 * viewport->height() / rows().constFirst()->parentWidget()->height() + 2;
        QVERIFY2(rows().size() <= near, qPrintable(QString::number(rows().size())));
        int inRows = 0;
        for (QWidget *row : rows())
            inRows += 1 + int(row->findChildren<QWidget *>().size());
        QVERIFY2(view.findChildren<QWidget *>().size() - inRows < 200,
                 qPrintable(QString::number(view.findChildren<QWidget *>().size() - inRows)));

        QWidget *lastMade = rows().constLast();
        const QString next = QStringLiteral("Post %1").arg(title(lastMade).section(QLatin1Char(' '), 1).toInt() + 1);
        lastMade->findChild<QPushButton *>(QStringLiteral("reject"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto *approve = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY(approve && approve->objectName() == QLatin1String("approve"));
        QCOMPARE(title(approve->parentWidget()), next);
        QTRY_VERIFY_WITH_TIMEOUT(inView(approve), test::kPatienceMs);

        QScrollBar *bar = view.list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY_WITH_TIMEOUT(!rows().isEmpty() && title(rows().constLast()) == QLatin1String("Post 499") &&
                                     inView(rows().constLast()),
                                 test::kPatienceMs);
        QVERIFY(hasLabel(&view, QStringLiteral("Yours, waiting on someone else (50)")));
        QVERIFY2(rows().size() <= near + 1, qPrintable(QString::number(rows().size())));
    }

    // The page as drawn: buttons only where the operator may decide, every
    // button disabled while a decision is out, the failure on top.
    void viewDrawsTheRule() {
        PagesFixture f;
        f.jobRows = {PagesFixture::job("j1", "pending_approval", std::nullopt, ada),
                     PagesFixture::job("j2", "pending_approval", std::nullopt, me),
                     PagesFixture::job("j3", "pending_approval", std::nullopt, QJsonValue::Null)};
        f.signIn();
        Preferences prefs;
        RecordingDesktop desktop;
        f.apiAnswer = [](const fake::Request &) { return fake::Response{500, "", false, true}; };
        ApprovalsView view(PublishPageContext{&f.client, &prefs, &desktop, nullptr});
        view.resize(900, 800);
        view.show();
        QVERIFY(f.client.canWrite());
        QTRY_VERIFY_WITH_TIMEOUT(view.list(), test::kPatienceMs);
        QCOMPARE(view.gate()->currentFace(), PublishGate::Face::content);
        QCOMPARE(view.findChildren<QWidget *>(QStringLiteral("ApprovalRow")).size(), 3);
        // The base the gate applied shows at the next redraw.
        QTRY_COMPARE_WITH_TIMEOUT(buttons(&view, QStringLiteral("approve")).size(), 2, test::kPatienceMs);
        QList<QPushButton *> approve = buttons(&view, QStringLiteral("approve"));
        QCOMPARE(buttons(&view, QStringLiteral("reject")).size(), 2);

        QTest::mouseClick(approve[0], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(hasLabel(&view, QStringLiteral("Saving decision…")), test::kPatienceMs);
        for (QPushButton *b : buttons(&view, QStringLiteral("approve")) + buttons(&view, QStringLiteral("reject")))
            QVERIFY(!b->isEnabled());
        f.net.release();
        QTRY_VERIFY_WITH_TIMEOUT(!view.model().working(), test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(view.list()->sections().constFirst()->property("text").toString(),
                                  QStringLiteral("The server refused the request (HTTP 500)."), test::kPatienceMs);
        for (QPushButton *b : buttons(&view, QStringLiteral("approve")))
            QVERIFY(b->isEnabled());

        // Ctrl+R reads again.
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view, test::kPatienceMs));
        f.net.requests.clear();
        QTest::keyClick(&view, Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!f.requestsUnder(QStringLiteral("/rest/v1/")).isEmpty(), test::kPatienceMs);

        // No publishing base: no buttons at all, and the reason last.
        prefs.setValue(PublishGate::publishAPIBaseKey, QStringLiteral("ftp://api.example"));
        view.hide();
        view.show();
        QVERIFY(!f.client.canWrite());
        QTRY_COMPARE_WITH_TIMEOUT(buttons(&view, QStringLiteral("approve")).size(), 0, test::kPatienceMs);
        QCOMPARE(view.list()->sections().constLast()->property("text").toString(), ApprovalsModel::notConfiguredText);
    }
};

QTEST_MAIN(ApprovalsTest)
#include "ApprovalsTest.moc"
