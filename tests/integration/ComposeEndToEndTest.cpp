/*
 * Drives one compose sheet, opened from the tasks view, against a farm simulator and a portal
 * simulator, and compares the sheet's model with what the simulators recorded. The slots share
 * that sheet and run in declaration order, each starting from the state left before it: farm-01
 * stays picked after the first slot, and the reference uploaded in the second is the one saved in
 * the third. Reordering the slots, or running a later one alone, breaks those preconditions.
 * Faults are posted to the simulators over HTTP and cleared after each slot, while the windows,
 * clients and processes live from initTestCase to cleanupTestCase.
 */
#include "FarmsimProcess.h"
#include "platform/CurlTransfers.h"
#include "portalsim/PortalSimProcess.h"
#include "publishing/ApprovalRows.h"

#include "design/Chrome.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "platform/Desktop.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/ApprovalsView.h"
#include "publishing/ComposeDropZone.h"
#include "publishing/ComposeView.h"
#include "publishing/PublishClient.h"
#include "publishing/PublishGate.h"
#include "publishing/TasksView.h"
#include "support/Await.h"
#include "support/MediaFixtures.h"
#include "support/Screens.h"
#include "support/Patience.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tovrel;
using Phase = ComposeModel::ContextState::Phase;

namespace {

// Empty rows are kept as empty strings, so a cleared one-row form compares equal to a list holding
// one empty string, not to an empty list.
QStringList rowUrls(const ComposeModel &m) {
    QStringList out;
    for (const ComposeModel::MediaField &f : m.media())
        out.append(f.url);
    return out;
}

} // namespace

// The compose sheet against the farm and portal simulators, signed in as
// ada: the fleet and the accounts recorded on its phones, files ffmpeg made
// checked and uploaded, drafts saved and submitted as the simulator receives
// them, and screenshots of the sheet on an X display.
class ComposeEndToEndTest : public QObject {
    Q_OBJECT

    test::FarmsimProcess farmsim;
    QProcess portal;
    // Empty until START_PORTALSIM fills it in; cleanup() takes an empty value to mean that there
    // is no portal to talk to.
    QString base;
    QString shots;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    Preferences prefs;
    RecordingDesktop desktop;
    ScriptedWebAuthSession web;
    MemorySecretStore store;
    // Members are destroyed in reverse order, so the window goes before the clients its views
    // point to, and the publish client goes before the transfers, store and web session it was
    // built on.
    std::unique_ptr<FarmClient> farm;
    std::unique_ptr<PublishClient> client;
    std::unique_ptr<QWidget> window;
    test::MediaFixtures fixtures;
    // Takes net and base, so it has to stay declared after both: members are initialised in
    // declaration order.
    test::PortalSimControl control{net, base};

    // Not owned: the view belongs to the sheet inside window and is gone once window is reset.
    ComposeView *compose = nullptr;
    ComposeModel &m() { return compose->model(); }

    // Hands out raw pointers, so client and farm must exist before the call and outlive the views
    // built from it.
    PublishPageContext context() { return PublishPageContext{client.get(), &prefs, &desktop, farm.get()}; }

    // Blocks in a nested event loop until the reply has finished, so a fault is in place when the
    // call returns. A body that is not a JSON object comes back as an empty object.
    QJsonObject farmPost(const QString &path, const QJsonObject &body) {
        QNetworkRequest request(farmsim.base().resolved(QUrl(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = net.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QCoro::waitFor(qCoro(reply).waitForFinished());
        // Deletion waits for the event loop, so the reply can still be read on the next line.
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }
    // The slots count on a fault answering one request: after the injected 500 below, the next
    // pick of the same phone is expected to load without any clearing.
    void farmFault(const QJsonObject &fault) { farmPost(QStringLiteral("_sim/faults"), fault); }

    // Counts over the simulator's whole log, earlier slots included, so a caller needs either a
    // count taken beforehand or the known total so far. Method and path must match exactly.
    int portalRequests(const QString &method, const QString &path) {
        int n = 0;
        for (const QJsonValue &r : control.get(QStringLiteral("/_sim/requests")).value("requests").toArray())
            if (r[QStringLiteral("method")].toString() == method && r[QStringLiteral("path")].toString() == path)
                ++n;
        return n;
    }
    QJsonArray created() { return control.get(QStringLiteral("/_sim/created")).value("created").toArray(); }
    // An unknown id gives an empty object, whose state reads as an empty string and fails the
    // comparison in the caller.
    QJsonObject portalJob(const QString &id) {
        for (const QJsonValue &j : control.get(QStringLiteral("/_sim/jobs")).value("jobs").toArray())
            if (j[QStringLiteral("id")].toString() == id)
                return j.toObject();
        return {};
    }

    // Returns what the drop zone answered to the drop itself; the check and the upload finish
    // later, so callers wait for uploading() to turn false before they read the outcome.
    bool drop(const QString &path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        return compose->dropZone()->dropData(&data);
    }

    // Picks through the sheet's picker, as the operator does.
    void pick(const QString &key) {
        QComboBox *phones = compose->phonePicker();
        for (int i = 0; i < phones->count(); ++i) {
            // Row 0 is the "Choose a phone…" entry, reached with an empty key, so the phone at
            // index n of the farm's list sits at row n + 1: devices()[0] is row 1.
            if (i == 0 ? key.isEmpty() : farm->devices().value(i - 1).key == key) {
                phones->setCurrentIndex(i);
                // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by
                // the user, so the signal is sent by hand.
                Q_EMIT phones->activated(i);
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no row for ") + key));
    }

    // The whole form, not only the part the sheet shows.
    QString shoot(QWidget *widget, const QString &name) {
        // Lets pending layout and update events run first, so the picture shows the state the test
        // has just set.
        QCoreApplication::processEvents();
        const QString path = shots + QLatin1Char('/') + name + QStringLiteral(".png");
        // An image that could not be written gives an empty string, which the callers check for.
        return widget->grab().toImage().save(path) ? path : QString();
    }
    // The scroll area's inner widget is grabbed at its full height, including what is scrolled out
    // of sight in the sheet.
    QWidget *wholeForm(QWidget *view) { return view->findChild<QScrollArea *>()->widget(); }

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase skips the test slots too, so a machine without a display reports
        // a skip and not a row of failures.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs a display (run under xvfb-run)");
        QVERIFY2(fixtures.ok(), "ffmpeg is needed for the media files");
        // One file for each outcome needed later: a JPEG the rules accept, a JPEG that is too wide
        // in both pixels and aspect, and a PNG whose size is fine but whose type is not. An empty
        // string in the result marks a file that could not be made.
        const QStringList made = fixtures.make({test::MediaFixtures::jpegSpec(1080, 1350), test::MediaFixtures::jpegSpec(2000, 1000),
                                                test::MediaFixtures::pngSpec(1080, 1350)});
        QVERIFY2(!made.contains(QString()), qPrintable(fixtures.error()));
        Theme::registerBundledFonts();
        // Pins the default locale, so that text formatted through it does not vary with the
        // machine running the test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));

        // Four phones make five picker rows, a count the first slot checks.
        QVERIFY(farmsim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("4"),
                                                             QStringLiteral("--no-churn")}));
        farm = std::make_unique<FarmClient>(farmsim.base());
        QCoro::waitFor(farm->refresh());
        QVERIFY(farm->connected());

        QString ca;
        START_PORTALSIM(portal, base, ca);
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        // Has to come before the sign-in below, since the portal is reached over TLS with a
        // certificate from this authority.
        QVERIFY(ExtraCaCertificates::trust(ca));
        client = std::make_unique<PublishClient>(transfers, store, web);
        prefs.setValue(PublishGate::publishAPIBaseKey, base);
        QVERIFY(control.signIn(*client, web, QStringLiteral("ada@harbor.example")));

        // The sheet as the tasks page opens it.
        window = std::make_unique<QWidget>();
        Theme::tovrelChrome(window.get());
        Theme::pills(window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *tasks = new TasksView(context(), window.get());
        layout->addWidget(tasks);
        window->resize(1000, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), test::kPatienceMs));
        QTRY_VERIFY_WITH_TIMEOUT(tasks->newTaskButton()->isVisible(), tovrel::test::kPatienceMs);
        tasks->newTaskButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(tasks->sheet() && tasks->sheet()->isVisible(), tovrel::test::kPatienceMs);
        compose = tasks->sheet()->findChild<ComposeView *>();
        QVERIFY(compose);
        // The form counts as ready when the gate has moved to its content face; the slots that
        // follow use the form without waiting for this again.
        QTRY_COMPARE_WITH_TIMEOUT(compose->gate()->currentFace(), PublishGate::Face::content, tovrel::test::kPatienceMs);
    }

    void cleanupTestCase() {
        // The views hold raw pointers to the client, so the window has to go first.
        window.reset();
        // Null when initTestCase stopped before creating it. Otherwise its pending sign-in work is
        // left to drain while the portal is still running to answer it.
        if (client)
            QTRY_COMPARE_WITH_TIMEOUT(client->pendingAuthJobs(), 0, tovrel::test::kPatienceMs);
        client.reset();
        portal.kill();
        // Waits for the killed process to end, so the QProcess member is not destroyed while its
        // process is still running.
        portal.waitForFinished();
    }

    // Runs after each slot, also a failed one, so a fault that was never used up cannot reach the
    // next slot.
    void cleanup() {
        if (!base.isEmpty())
            control.clearFaults();
        farmPost(QStringLiteral("_sim/faults/clear"), {});
    }

    void phonesAndTheirAccounts() {
        QComboBox *phones = compose->phonePicker();
        QCOMPARE(phones->count(), 5);
        QCOMPARE(phones->itemText(0), QStringLiteral("Choose a phone…"));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(phones->itemText(i + 1), ComposeModel::phoneRowText(farm->devices()[i]));
        // With the placeholder row current no phone is bound, so no context has been asked for.
        QCOMPARE(m().contextState().phase, Phase::idle);

        pick(QStringLiteral("farm-01"));
        QTRY_COMPARE_WITH_TIMEOUT(m().contextState().phase, Phase::loaded, tovrel::test::kPatienceMs);
        QCOMPARE(m().accountRows(), QStringList{"Instagram — @harborfarm"});
        QCOMPARE(compose->accountPicker()->itemText(0), QStringLiteral("Instagram — @harborfarm"));

        // A slow read for the first phone, then the second: the second's
        // accounts, and the first's late answer changes nothing.
        farmFault({{"path", "devices/farm-01/context"}, {"delay_ms", 1200}});
        // farm-01 is already the current phone; going through the placeholder makes the next pick
        // a change, which reads the context again.
        pick(QString());
        pick(QStringLiteral("farm-01"));
        QCOMPARE(m().contextState().phase, Phase::loading);
        pick(QStringLiteral("farm-02"));
        QTRY_COMPARE_WITH_TIMEOUT(m().contextState().phase, Phase::loaded, tovrel::test::kPatienceMs);
        const QStringList second{"Tiktok — @harbor.farm", "Instagram — @harborfarm"};
        QCOMPARE(m().accountRows(), second);
        // Longer than the 1200 ms delay, so farm-01's late answer has had time to arrive. There is
        // nothing to wait on when the expected result is no change, hence a fixed wait that keeps
        // the event loop running.
        QTest::qWait(1500);
        QCOMPARE(m().boundContext()->deviceKey, QStringLiteral("farm-02"));
        QCOMPARE(m().accountRows(), second);

        // An answer naming another phone, then a refusal.
        farmFault({{"path", "devices/farm-01/context"}, {"status", 200}, {"body", QJsonObject{{"device", "farm-04"}}}});
        pick(QStringLiteral("farm-01"));
        QTRY_COMPARE_WITH_TIMEOUT(m().contextState().phase, Phase::failed, tovrel::test::kPatienceMs);
        QCOMPARE(m().contextState().message,
                 QStringLiteral("The farm answered for a different phone than the one picked (answered for \"farm-04\", "
                                "picked \"farm-01\"). Pick the phone again; if it keeps happening, check the farm's device "
                                "record."));
        QCOMPARE(compose->findChild<QLabel *>(QStringLiteral("contextFailure"))->text(), m().contextState().message);
        farmFault({{"path", "devices/farm-01/context"}, {"status", 500}});
        pick(QString());
        pick(QStringLiteral("farm-01"));
        QTRY_COMPARE_WITH_TIMEOUT(m().contextState().phase, Phase::failed, tovrel::test::kPatienceMs);
        QCOMPARE(m().contextState().message, QStringLiteral("context farm-01: Injected fault (HTTP 500)."));
        // Shows that a failed read can be recovered by picking again, and leaves farm-01 loaded,
        // which the next slot requires.
        pick(QString());
        pick(QStringLiteral("farm-01"));
        QTRY_COMPARE_WITH_TIMEOUT(m().contextState().phase, Phase::loaded, tovrel::test::kPatienceMs);
    }

    void filesAreCheckedAndUploaded() {
        QCOMPARE(m().deviceKey(), QStringLiteral("farm-01"));
        const QString good = fixtures.jpeg(1080, 1350);
        QVERIFY2(!good.isEmpty(), qPrintable(fixtures.error()));
        QVERIFY(drop(good));
        QTRY_VERIFY_WITH_TIMEOUT(!m().uploading(), test::kPatienceMs);
        // A copy, because the drops further down replace what checked() holds.
        const ComposeModel::CheckedFile ok = *m().checked();
        QCOMPARE(ok.failure, std::nullopt);
        QVERIFY(ok.uploaded);
        const QString ref = *ok.uploaded;
        // References start with the phone's key and the kind of media, which ties an upload to the
        // phone picked at the time.
        QVERIFY(ref.startsWith(QStringLiteral("farm-01/image/")));
        QCOMPARE(rowUrls(m()), QStringList{ref});
        QCOMPARE(compose->mediaFields().first()->text(), ref);
        QCOMPARE(compose->dropZone()->outcomeTexts(), QStringList{QStringLiteral("1080x1350.jpg uploaded.")});
        const QByteArray bytes = test::MediaFixtures::read(good);
        const QJsonArray stored = control.get(QStringLiteral("/_sim/media")).value("media").toArray();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0][QStringLiteral("reference")].toString(), ref);
        QCOMPARE(stored[0][QStringLiteral("size")].toInteger(), qint64(bytes.size()));
        // Comparing the hash as well as the size shows that the stored bytes are those of the file
        // on disk, not a re-encoded picture.
        QCOMPARE(stored[0][QStringLiteral("sha256")].toString(),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(stored[0][QStringLiteral("mime")].toString(), QStringLiteral("image/jpeg"));

        // A file the rules refuse: its list, nothing stored.
        QVERIFY(drop(fixtures.jpeg(2000, 1000)));
        QTRY_VERIFY_WITH_TIMEOUT(!m().uploading(), test::kPatienceMs);
        // Both rules are reported, not just the first: 2000 px is over the 1440 limit, and 2000 /
        // 1000 = 2.00 is over 1.91.
        QCOMPARE(m().checked()->violations,
                 (QStringList{"image width 2000px outside 320–1440", "image aspect 2.00 outside 0.80–1.91 (4:5 … 1.91:1)"}));
        QCOMPARE(control.get(QStringLiteral("/_sim/media")).value("media").toArray().size(), 1);

        // No publishing API: the sentence, and not a request.
        const int signs = portalRequests(QStringLiteral("POST"), QStringLiteral("/api/media/sign"));
        client->configureAPI(QStringLiteral("ftp://") + base.mid(8));
        QVERIFY(!client->canWrite());
        QVERIFY(drop(good));
        QTRY_VERIFY_WITH_TIMEOUT(!m().uploading(), test::kPatienceMs);
        QCOMPARE(m().checked()->failure, std::optional<QString>(ComposeModel::needsAPIBase));
        QCOMPARE(portalRequests(QStringLiteral("POST"), QStringLiteral("/api/media/sign")), signs);
        // The rest of this slot and the next need a client that can write again.
        client->configureAPI(base);

        // Cancel while the upload is slow: the page is free at once; the
        // finished upload is named among the discarded.
        m().setMediaURL(m().media().first().id, QString());
        control.fault(R"({"path":"/api/media/finalize","delayMs":1500})");
        QVERIFY(drop(good));
        // The first finalize belongs to the accepted upload at the top; neither the refused file
        // nor the drop without an API got that far. Waiting for the second puts the cancel in the
        // middle of the last upload step, when the portal already has the request.
        QTRY_COMPARE_WITH_TIMEOUT(portalRequests(QStringLiteral("POST"), QStringLiteral("/api/media/finalize")), 2, test::kPatienceMs);
        QVERIFY(m().uploading());
        QVERIFY(compose->dropZone()->cancelButton()->isVisible());
        compose->dropZone()->cancelButton()->click();
        QVERIFY(!m().uploading());
        // The delayed finalize still succeeds after the cancel. Its reference is reported here, so
        // a file that did reach the portal is not lost from sight.
        QTRY_COMPARE_WITH_TIMEOUT(m().discarded().size(), 1, test::kPatienceMs);
        QVERIFY(m().discarded().first().startsWith(ComposeModel::lateUpload + QStringLiteral("farm-01/image/")));
        QCOMPARE(rowUrls(m()), QStringList{QString()});
        // Puts the uploaded reference back, because savedAndSubmitted reads it from the first row.
        m().setMediaURL(m().media().first().id, ref);

        // The sheet with a carousel and a rejected drop, all of the form.
        compose->kindButtons()[1]->click();
        QCOMPARE(m().kind(), QStringLiteral("carousel"));
        m().setMediaURL(m().media()[1].id, QStringLiteral("https://cdn.example/lambs.jpg"));
        QVERIFY(drop(fixtures.png(1080, 1350)));
        QTRY_VERIFY_WITH_TIMEOUT(!m().uploading(), test::kPatienceMs);
        // 1080 by 1350 passes the size and aspect rules, so the file type is what gets this file
        // refused.
        QCOMPARE(m().checked()->violations.first(), QStringLiteral("image must be JPEG (got image/png)"));
        const QString shot = shoot(wholeForm(compose), QStringLiteral("compose-carousel-rejected-drop"));
        QVERIFY(!shot.isEmpty());
        QVERIFY(test::isDark(QImage(shot)));
        QVERIFY(!shoot(compose->window(), QStringLiteral("compose-sheet")).isEmpty());
    }

    void savedAndSubmitted() {
        // A draft: exactly these keys, the time in whole milliseconds.
        compose->kindButtons()[0]->click();
        QCOMPARE(m().kind(), QStringLiteral("image"));
        const QString ref = rowUrls(m()).first();
        QVERIFY(ref.startsWith(QStringLiteral("farm-01/image/")));
        m().setScheduled(true);
        // Seconds with a fraction: 1893456000.5 s must leave as the integer 1893456000500 ms, so
        // both the scaling and the half second are covered.
        m().setScheduledAt(1893456000.5);
        QVERIFY(compose->saveDraftButton()->isEnabled());
        // The second click arrives while the first save is still under way and must not create
        // another job; the single body in created() shows it did not.
        QTest::mouseClick(compose->saveDraftButton(), Qt::LeftButton);
        QTest::mouseClick(compose->saveDraftButton(), Qt::LeftButton); // a double click
        QTRY_VERIFY_WITH_TIMEOUT(!m().submitting(), test::kPatienceMs);
        QCOMPARE(m().success(), std::optional<QString>(ComposeModel::savedDraft));
        QJsonArray bodies = created();
        QCOMPARE(bodies.size(), 1);
        // Kept as text because a parsed JSON number no longer shows how it was written, and the
        // check below is about a whole number without fraction or exponent.
        const QString raw = bodies[0][QStringLiteral("body")].toString();
        const QJsonObject body = QJsonDocument::fromJson(raw.toUtf8()).object();
        // QJsonObject returns its keys sorted, so the order sent does not matter. No caption was
        // set, and nothing is sent for it.
        QCOMPARE(body.keys(), (QStringList{"device", "kind", "mediaRefs", "platform", "scheduledAt", "username"}));
        QVERIFY(raw.contains(QStringLiteral("\"scheduledAt\":1893456000500")));
        QCOMPARE(body.value("mediaRefs").toArray(), QJsonArray{ref});
        QCOMPARE(body.value("username").toString(), QStringLiteral("harborfarm"));
        const QString draftId = bodies[0][QStringLiteral("id")].toString();
        QCOMPARE(portalJob(draftId).value("state").toString(), QStringLiteral("draft"));
        // A successful save empties the media row and turns the schedule off but keeps the phone,
        // so the next post needs just its media and caption.
        QCOMPARE(rowUrls(m()), QStringList{QString()});
        QVERIFY(!m().isScheduled());
        QCOMPARE(m().deviceKey(), QStringLiteral("farm-01"));
        const QString shot = shoot(wholeForm(compose), QStringLiteral("compose-after-save"));
        QVERIFY(!shot.isEmpty());
        QVERIFY(test::isDark(QImage(shot)));

        // Saved and submitted: waiting at the portal, then ben approves it.
        m().setMediaURL(m().media().first().id, QStringLiteral("https://cdn.example/eggs.jpg"));
        m().setCaption(QStringLiteral("Eggs at dawn"));
        compose->submitButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m().submitting(), test::kPatienceMs);
        QCOMPARE(m().success(), std::optional<QString>(ComposeModel::submitted));
        bodies = created();
        QCOMPARE(bodies.size(), 2);
        const QString submittedId = bodies[1][QStringLiteral("id")].toString();
        QCOMPARE(portalJob(submittedId).value("state").toString(), QStringLiteral("pending_approval"));

        // ben gets his own secret store and web session, so his sign-in cannot replace ada's,
        // which the sheet still uses.
        MemorySecretStore benStore;
        ScriptedWebAuthSession benWeb;
        PublishClient ben(transfers, benStore, benWeb);
        QVERIFY(control.signIn(ben, benWeb, QStringLiteral("ben@harbor.example")));
        {
            // The inner scope destroys this view before ben, whose address it holds, and before
            // the wait for his pending jobs.
            ApprovalsView approvals(PublishPageContext{&ben, &prefs, &desktop, nullptr});
            Theme::tovrelChrome(&approvals);
            approvals.resize(900, 900);
            approvals.show();
            // The button is looked up by caption and appears once the list has loaded, so the
            // lookup is repeated until it finds one.
            QTRY_VERIFY_WITH_TIMEOUT(test::approveButtonOf(&approvals, QStringLiteral("Eggs at dawn")), test::kPatienceMs);
            test::approveButtonOf(&approvals, QStringLiteral("Eggs at dawn"))->click();
            QTRY_COMPARE_WITH_TIMEOUT(portalJob(submittedId).value("state").toString(), QStringLiteral("approved"), test::kPatienceMs);
            QCOMPARE(portalJob(submittedId).value("approved_by").toString(), *ben.userId());
        }
        QTRY_COMPARE_WITH_TIMEOUT(ben.pendingAuthJobs(), 0, tovrel::test::kPatienceMs);

        // The submit refused: the draft sentence, the form cleared.
        control.fault(R"({"path":"/api/jobs/job-c","status":409})");
        m().setMediaURL(m().media().first().id, QStringLiteral("https://cdn.example/cheese.jpg"));
        compose->submitButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m().submitting(), test::kPatienceMs);
        QCOMPARE(m().error(), std::optional<QString>(QStringLiteral(
                                  "The draft was saved, but submitting it failed: injected It is on Tasks as a draft — "
                                  "submit it from there rather than composing it again.")));
        // Cleared although the submit failed: the draft already exists, and a form left filled in
        // would invite a second copy of it.
        QCOMPARE(rowUrls(m()), QStringList{QString()});
        QCOMPARE(portalJob(created().last()[QStringLiteral("id")].toString()).value("state").toString(),
                 QStringLiteral("draft"));

        // The creation answered 404: the phone named, the form kept.
        control.fault(R"({"path":"/api/jobs/device","status":404})");
        m().setMediaURL(m().media().first().id, QStringLiteral("https://cdn.example/cheese.jpg"));
        const int before = created().size();
        compose->submitButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m().submitting(), test::kPatienceMs);
        QCOMPARE(m().error(), std::optional<QString>(ComposeModel::unknownPhoneMessage(m().selectedDevice()->name)));
        QCOMPARE(rowUrls(m()), QStringList{QStringLiteral("https://cdn.example/cheese.jpg")});
        QCOMPARE(created().size(), before);
    }

    // A farm that does not answer and never did: nothing can be picked.
    void farmNotAnswering() {
        // Relies on nothing listening at this loopback port, so the refresh fails and the client
        // has never been connected. Declared before host, so it outlives the view that points to
        // it.
        FarmClient dead(QUrl(QStringLiteral("http://127.0.0.1:9/")));
        QCoro::waitFor(dead.refresh());
        QVERIFY(!dead.connected());
        QWidget host;
        Theme::tovrelChrome(&host);
        Theme::pills(&host);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new ComposeView(PublishPageContext{client.get(), &prefs, &desktop, &dead}, &host);
        layout->addWidget(view);
        host.resize(520, 620);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host, test::kPatienceMs));
        // The publishing client is still signed in, so the gate opens as usual and the missing
        // farm is the form's own matter.
        QTRY_COMPARE_WITH_TIMEOUT(view->gate()->currentFace(), PublishGate::Face::content, tovrel::test::kPatienceMs);
        QCOMPARE(view->model().phoneFace(), ComposeModel::PhoneFace::farmDown);
        // isVisibleTo() asks whether the picker is hidden within the view, whatever the state of
        // the window around it.
        QVERIFY(!view->phonePicker()->isVisibleTo(view));
        const QString shot = shoot(&host, QStringLiteral("compose-farm-not-answering"));
        QVERIFY(!shot.isEmpty());
        QVERIFY(test::isDark(QImage(shot)));
    }
};

// Supplies main() with the application object the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(ComposeEndToEndTest)
#include "ComposeEndToEndTest.moc"
