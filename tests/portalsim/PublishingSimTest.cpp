/*
 * Runs publishing clients against a started simulator process and checks both what the clients
 * show and what the simulator has stored. The tests sign in through a scripted browser, act
 * through the client, and then compare its lists or read the raw rows over the simulator's control
 * routes. One process serves the whole run, so job states and uploads carry over from test to
 * test. Client lists change some time after an action is answered, so checks that depend on a
 * reread wait with a timeout.
 */
#include "PortalSimProcess.h"
#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "publishing/PublishReplies.h"
#include "support/Await.h"
#include "support/Patience.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroNetworkReply>
#include <QCoroTask>

using namespace tovrel;

// The data reads, the job actions and the media upload against the built
// simulator: ada and ben share Harbor Farm, cleo works alone.
class PublishingSimTest : public QObject {
    Q_OBJECT
    QProcess sim;
    // Empty until initTestCase has started the simulator; every address used by the tests is built
    // on it.
    QString base;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    const QString anonKey = QStringLiteral("portalsim-anon-key");

    // Plays the browser for one user.
    ScriptedWebAuthSession *browser(const QString &user) {
        // The test object is the parent, so the browser outlives the Session whose client is given
        // it.
        auto *web = new ScriptedWebAuthSession(this);
        web->script = [this, user](QUrl url) { return control.authorize(std::move(url), user); };
        return web;
    }

    // Members are destroyed in reverse order, so the client goes before the store it was built
    // with.
    struct Session {
        MemorySecretStore store;
        std::unique_ptr<PublishClient> client;
    };
    std::unique_ptr<Session> signIn(const QString &user) {
        auto s = std::make_unique<Session>();
        s->client = std::make_unique<PublishClient>(transfers, s->store, *browser(user));
        s->client->configure(base, anonKey);
        s->client->configureAPI(base);
        // Runs the event loop until the sign-in has ended. The outcome is not checked here: a
        // failed sign-in still returns a Session and shows only in the caller's checks.
        QCoro::waitFor(s->client->signInWithBrowser());
        return s;
    }

    // Members are initialised in the order they are declared, so net and base must stay above this
    // one. base is still empty at that moment and gets its value in initTestCase.
    test::PortalSimControl control{net, base};
    QJsonObject simGet(const QString &path) { return control.get(path); }
    void fault(const QByteArray &json) { control.fault(json); }
    // The result points into the given list, so it holds only while that list is alive and
    // unchanged. An id that is not in the list gives nullptr.
    static const PublishJob *find(const QList<PublishJob> &jobs, const QString &id) {
        for (const PublishJob &j : jobs)
            if (j.id == id)
                return &j;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        QString ca;
        // Sets base and ca, which the next two lines need. A failure in initTestCase makes Qt Test
        // skip the test functions.
        START_PORTALSIM(sim, base, ca);
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        QVERIFY(ExtraCaCertificates::trust(ca));
    }
    void cleanupTestCase() {
        sim.kill();
        // kill() only asks for the end; waiting here keeps the QProcess from being destroyed while
        // its program still runs.
        sim.waitForFinished();
    }
    // Qt Test calls this after each test function and after each data row, so a fault injected by
    // one row cannot reach the next.
    void cleanup() { control.clearFaults(); }

    // Runs first: the later tests change job states.
    void readsShowTheOrganisationsRows() {
        auto ben = signIn(QStringLiteral("ben@harbor.example"));
        PublishClient &c = *ben->client;
        // signIn does not report failure, so this is where a refused sign-in or first read would
        // show.
        QCOMPARE(c.lastError(), std::optional<QString>());

        QStringList accounts;
        // Id and count are joined into one string, so a single comparison covers the order, the
        // rows and the numbers.
        for (const PublishAccount &a : c.accounts())
            accounts.append(a.accountId + QLatin1Char(':') + QString::number(a.publishesUsed));
        // Sorted by username, else id: "Archive" < "acc-harbor-tt" < "harborfarm".
        QCOMPARE(accounts, (QStringList{"acc-harbor-old:0", "acc-harbor-tt:1", "acc-harbor-ig:2"}));

        // The window: unscheduled first, then by time; the 20-day-old job is out.
        QStringList window;
        for (const PublishJob &j : c.jobs())
            window.append(j.id);
        QCOMPARE(window, (QStringList{"job-102", "job-103", "job-108", "job-111", "job-106", "job-104", "job-105",
                                      "job-107", "job-101", "job-110", "job-112", "job-113"}));

        // The approval queue: attention oldest first, then drafts (the one
        // without a creation time last).
        const QList<QPair<QString, QString>> queue{
            {"job-105", "approved"},         {"job-104", "failed"},           {"job-112", "approved"},
            {"job-110", "pending_approval"}, {"job-111", "pending_approval"}, {"job-101", "pending_approval"},
            {"job-102", "pending_approval"}, {"job-107", "queued"},           {"job-113", "draft"},
            {"job-103", "draft"},            {"job-108", "draft"}};
        // A failed QCOMPARE leaves the test function, so the sizes must match before the loop and
        // the fixed indexes below may use them.
        QCOMPARE(c.queue().size(), queue.size());
        for (int i = 0; i < queue.size(); ++i) {
            QCOMPARE(c.queue()[i].id, queue[i].first);
            QCOMPARE(c.queue()[i].state, queue[i].second);
        }
        QVERIFY(!c.queueTruncated());
        // Indexes 5 and 6 are job-101 and job-102 in the list above. A job without a caption gets
        // a title made from its kind instead.
        QCOMPARE(c.queue()[5].title(), QStringLiteral("Fresh eggs this morning"));
        QCOMPARE(c.queue()[6].title(), QStringLiteral("(reel, no caption)"));
        QVERIFY(c.queue()[5].scheduledAt && c.queue()[5].createdAt);
        // The review cases: no author, and ben's id in upper case.
        QCOMPARE(c.queue()[3].createdBy, std::optional<QString>());
        // The id is kept in the letter case it came in. The two-person rule is tested later with
        // this same job, job-111.
        QCOMPARE(c.queue()[4].createdBy, std::optional<QString>(QStringLiteral("8C7B6A5D-4E3F-4A1B-9C8D-7E6F5A4B3C2D")));

        // Alerts: failures and reviews only, newest first.
        QStringList alerts;
        for (const Alert &a : c.alerts())
            alerts.append(a.id + QLatin1Char('|') + a.level + QLatin1Char('|') + a.source + QLatin1Char('|') + a.message);
        // The source takes three forms here: a plain word, a user name with @, and an account id.
        // The order does not follow the numbers in the ids, as audit-4714 comes last.
        QCOMPARE(alerts, (QStringList{
                             "audit-4712|error|publish|The farm stopped on this post — unblock the phone, then requeue the job by hand",
                             "audit-4711|error|@harborfarm|Publish failed",
                             "audit-4714|error|acc-harbor-tt|Publish failed"}));

        // Cleo sees her own organisation only.
        auto cleo = signIn(QStringLiteral("cleo@solo.example"));
        // Ada's and Ben's organisation has eleven queued rows, so a single row shows that the
        // other organisation's jobs are kept out.
        QCOMPARE(cleo->client->queue().size(), 1);
        QCOMPARE(cleo->client->queue()[0].id, QStringLiteral("job-201"));
        QCOMPARE(cleo->client->alerts().size(), 1);
    }

    // The steps build on each other: job-101 goes from pending to approved to queued, job-103 from
    // draft to pending and back, and job-105 loses its approval. Moving a step changes the state
    // that the later ones meet.
    void jobActionsChangeStatesUnderTheTwoPersonRule() {
        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        auto ben = signIn(QStringLiteral("ben@harbor.example"));
        PublishClient &a = *ada->client;
        PublishClient &b = *ben->client;

        // Ada's own post needs Ben.
        Status s = QCoro::waitFor(a.decide(QStringLiteral("job-101"), QStringLiteral("approve")));
        QCOMPARE(s.error().code, 403);
        QCOMPARE(s.error().message, QStringLiteral("Someone else in your organisation has to decide on your own post."));
        QVERIFY(QCoro::waitFor(b.decide(QStringLiteral("job-101"), QStringLiteral("approve"))));
        // The answered request rereads the data.
        QTRY_COMPARE_WITH_TIMEOUT(find(b.queue(), QStringLiteral("job-101"))->state, QStringLiteral("approved"), tovrel::test::kPatienceMs);

        // The same call succeeded a moment ago; now the job is approved, so it is refused for its
        // state and not for its author.
        s = QCoro::waitFor(b.decide(QStringLiteral("job-101"), QStringLiteral("approve")));
        QCOMPARE(s.error(), PublishAPIError::make(409, QStringLiteral("This job is not waiting for approval.")));

        // Ada moves the draft to waiting and Ben's rejection sends it back, so the comparison
        // further down finds "draft" again.
        QVERIFY(QCoro::waitFor(a.decide(QStringLiteral("job-103"), QStringLiteral("submit"))));
        QVERIFY(QCoro::waitFor(b.decide(QStringLiteral("job-103"), QStringLiteral("reject"))));

        // A hand-off takes approved or failed jobs only, so this has to follow Ben's approval. It
        // moves job-101 to "queued".
        QVERIFY(QCoro::waitFor(b.publishHandoff(QStringLiteral("job-101"))));
        // The half second checks that a fraction survives the way to the simulator and back. One
        // half is exact in a double, so the later comparison can ask for equality.
        QVERIFY(QCoro::waitFor(a.reschedule(QStringLiteral("job-108"), 1'900'000'000.5)));
        // No value clears the time instead of setting one.
        QVERIFY(QCoro::waitFor(a.reschedule(QStringLiteral("job-105"), std::nullopt)));
        // Ben handed this job off, so Ada's client learns of it by rereading. The null check comes
        // first so that a missing row means waiting on, not following a null pointer.
        QTRY_VERIFY_WITH_TIMEOUT(find(a.jobs(), QStringLiteral("job-101")) &&
                    find(a.jobs(), QStringLiteral("job-101"))->state == QLatin1String("queued"), tovrel::test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(find(a.jobs(), QStringLiteral("job-108"))->scheduledAt, std::optional<double>(1'900'000'000.5), tovrel::test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!find(a.jobs(), QStringLiteral("job-105"))->scheduledAt, tovrel::test::kPatienceMs);
        QCOMPARE(find(a.queue(), QStringLiteral("job-103"))->state, QStringLiteral("draft"));

        // A new time for an approved post takes its approval away.
        QCOMPARE(find(a.jobs(), QStringLiteral("job-105"))->state, QStringLiteral("pending_approval"));
        // Reads the simulator's own rows, to show that the approver is erased there and not just
        // hidden by the changed state.
        for (const QJsonValue &j : simGet(QStringLiteral("/_sim/jobs")).value("jobs").toArray())
            if (j[QStringLiteral("id")].toString() == QLatin1String("job-105"))
                QVERIFY(j[QStringLiteral("approved_by")].isNull());
        // Posts on their way out keep their time.
        for (const char *id : {"job-107", "job-104", "job-106"}) {
            // In the first test job-107 was queued and job-104 failed, while job-106 was in the
            // window but not in the approval queue. The refusal has to be a 409 for all three.
            s = QCoro::waitFor(a.reschedule(QString::fromLatin1(id), 1'900'000'000.0));
            QCOMPARE(s.error().code, 409);
        }
        // An author id in other letter case is still the author.
        s = QCoro::waitFor(b.decide(QStringLiteral("job-111"), QStringLiteral("reject")));
        QCOMPARE(s.error().code, 403);
        QVERIFY(QCoro::waitFor(a.decide(QStringLiteral("job-111"), QStringLiteral("reject"))));

        // Another organisation's job and ids that are not one segment.
        s = QCoro::waitFor(a.decide(QStringLiteral("job-201"), QStringLiteral("approve")));
        QCOMPARE(s.error().code, 404);
        // The slash must not turn the id into a longer path that reaches another route of job-101.
        s = QCoro::waitFor(a.decide(QStringLiteral("job-101/handoff"), QStringLiteral("approve")));
        QCOMPARE(s.error().code, 404);
        s = QCoro::waitFor(a.publishHandoff(QStringLiteral("job-106")));
        QCOMPARE(s.error(), PublishAPIError::make(409, QStringLiteral("Only approved or failed jobs can be handed off.")));
    }

    // A frame, and a photo of the largest size a post takes (1440 pixels
    // wide, 4:5) as a phone may save it: past the bodies the simulator holds
    // in memory (4 MiB), well within the 300 MiB its storage takes. Noise
    // keeps the JPEG that large.
    void uploadOfARealFile_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QSize>("size");
        // Zero marks a plain one-colour image; a positive value asks for noise and sets the
        // smallest file size the row accepts.
        QTest::addColumn<int>("atLeast"); // bytes
        QTest::newRow("a small PNG") << "png" << "image/png" << QSize(64, 48) << 0;
        // 5,000,000 bytes lie above 4 MiB, which is 4,194,304, so this row is sure to pass the
        // in-memory limit.
        QTest::newRow("a 1440x1800 JPEG of 5 MB") << "jpg" << "image/jpeg" << QSize(1440, 1800) << 5'000'000;
    }
    void uploadOfARealFile() {
        QFETCH(QString, format);
        QFETCH(QString, mime);
        QFETCH(QSize, size);
        QFETCH(int, atLeast);
        QTemporaryDir dir;
        // QImageWriter picks the file format from this suffix, and the same suffix is expected
        // again at the end of the media reference.
        const QString path = dir.filePath(QStringLiteral("frame.") + format);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        if (atLeast > 0) {
            // The fixed seed gives the same picture, and so about the same file size, on every
            // run.
            QRandomGenerator noise(68);
            // Format_RGB32 uses four bytes a pixel, so one line holds exactly width() values of
            // quint32. Filling line by line makes no assumption about how the lines follow each
            // other in memory.
            for (int y = 0; y < image.height(); ++y)
                noise.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), image.width());
        }
        QImageWriter writer(path);
        writer.setQuality(100);
        QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Without this check a smaller file would stay in memory on the simulator's side, and the
        // row would pass without testing the large case.
        QVERIFY2(bytes.size() >= atLeast, qPrintable(QString::number(bytes.size())));

        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        PublishClient &a = *ada->client;
        const Result<QString> ref = test::await(a.uploadMedia(QStringLiteral("device"), QStringLiteral("harbor-iphone-1"),
                                                              QStringLiteral("image"), bytes, mime, a.context()));
        QVERIFY2(ref, qPrintable(ref.message()));
        // The reference is made of the device key, the kind and a 36-character name, the length of
        // a UUID with its four hyphens, followed by the suffix.
        QVERIFY2(QRegularExpression(QStringLiteral("^harbor-iphone-1/image/[0-9a-f-]{36}\\.") + format + QLatin1Char('$'))
                     .match(*ref)
                     .hasMatch(),
                 qPrintable(*ref));
        // The simulator lists uploads of earlier rows and tests too, so the right one is found by
        // its reference. The flag makes a missing entry fail; otherwise the loop would just end
        // without a comparison.
        bool stored = false;
        for (const QJsonValue &m : simGet(QStringLiteral("/_sim/media")).value("media").toArray()) {
            const QJsonObject o = m.toObject();
            if (o.value("reference").toString() == *ref) {
                stored = true;
                QCOMPARE(o.value("size").toInt(), int(bytes.size()));
                QCOMPARE(o.value("mime").toString(), mime);
                // Size and hash are taken from the bytes read back from disk, so a change anywhere
                // on the way to the storage would show.
                QCOMPARE(o.value("sha256").toString(),
                         QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
            }
        }
        QVERIFY(stored);
    }

    // Job creation for a phone takes what the compose page sends and
    // nothing looser: "REF" stands for an upload finalised for farm-01 as
    // an image.
    void jobCreationChecksTheBody_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // An object left open after a comma: each row that uses it adds the remaining keys and the
        // closing brace.
        const QByteArray head = R"({"device":"farm-01","platform":"instagram","username":"harborfarm","kind":"image",)";
        QTest::newRow("upload, time, caption")
            << head + R"("mediaRefs":["REF"],"caption":"Eggs","scheduledAt":1893456000123})" << 201 << QString();
        // A public address needs no upload first, so this body has no REF, and the account need
        // not be one the organisation already has.
        QTest::newRow("public address, new account")
            << QByteArray("{\"device\":\"farm-02\",\"platform\":\"tiktok\",\"username\":\"harbor.farm\",\"kind\":\"image\","
                          "\"mediaRefs\":[\"https://cdn.example/a.jpg\"]}")
            << 201 << QString();
        QTest::newRow("a fraction of a millisecond")
            << head + R"("mediaRefs":["REF"],"scheduledAt":1893456000123.5})" << 400
            << "scheduledAt must be whole milliseconds.";
        QTest::newRow("an empty caption") << head + R"("mediaRefs":["REF"],"caption":""})" << 400
                                          << "A caption, when sent, is a non-empty string.";
        QTest::newRow("an unknown key") << head + R"("mediaRefs":["REF"],"deviceName":"Harbor 01"})" << 400
                                        << "Unknown key deviceName.";
        // The test uploads for farm-01 and this body names farm-02, so a valid reference is
        // refused for belonging to another phone.
        QTest::newRow("upload for another phone")
            << QByteArray(R"({"device":"farm-02","platform":"instagram","username":"harborfarm","kind":"image","mediaRefs":["REF"]})")
            << 400 << "The media reference REF was not uploaded for this phone and kind.";
        QTest::newRow("never uploaded") << head + R"("mediaRefs":["farm-01/image/x.jpg"]})" << 400
                                        << "The media reference farm-01/image/x.jpg was not uploaded for this phone and kind.";
        QTest::newRow("two for an image") << head + R"("mediaRefs":["REF","REF"]})" << 400
                                          << "This kind of post takes exactly 1 media.";
        QTest::newRow("no account") << QByteArray(R"({"device":"farm-01","platform":"","username":"a","kind":"image","mediaRefs":["REF"]})")
                                    << 400 << "The platform and the user name of the account are required.";
        // Characters as Unicode has them: a Devanagari letter under two marks is one.
        const auto captioned = [&](int letters) {
            // One letter is three code points of three bytes each. 2200 letters make 6600 code
            // points and 19,800 bytes and must still pass, so a limit counted in either of those
            // would fail the first row below.
            return head + "\"mediaRefs\":[\"REF\"],\"caption\":\"" +
                   QStringLiteral("\u0915\u0901\u0901").toUtf8().repeated(letters) + "\"}";
        };
        QTest::newRow("2200 letters under marks") << captioned(2200) << 201 << QString();
        QTest::newRow("2201 letters under marks") << captioned(2201) << 400
                                                  << "A caption holds at most 2200 characters.";
    }
    void jobCreationChecksTheBody() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        PublishClient &a = *ada->client;
        const Result<QString> ref = test::await(a.uploadMedia(QStringLiteral("device"), QStringLiteral("farm-01"),
                                                              QStringLiteral("image"), QByteArray("\xFF\xD8\xFF"),
                                                              QStringLiteral("image/jpeg"), a.context()));
        QVERIFY2(ref, qPrintable(ref.message()));
        // Replaces every REF, both of them in the row with two. The match respects letter case, so
        // the key "mediaRefs" stays as it is.
        body.replace("REF", ref->toUtf8());
        error.replace(QStringLiteral("REF"), *ref);
        // The upload's answers start reloads of their own, a turn of the
        // event loop after they come: a reload asked for while one runs is
        // dropped, so the one the creation starts must not meet them.
        QTest::qWait(1);
        QTRY_VERIFY_WITH_TIMEOUT(!a.isLoading(), tovrel::test::kPatienceMs);
        const Result<PublishReplies::CreatedJob> created = test::await(a.send<PublishReplies::CreatedJob>(
            QStringLiteral("api/jobs/device"), "POST", {}, body, QStringLiteral("application/json"), a.context()));
        // Refusals end here: the client has to pass on the simulator's status and its text
        // unchanged. The checks below are for created jobs.
        if (status != 201) {
            QCOMPARE(created.error().code, status);
            QCOMPARE(created.message(), error);
            return;
        }
        QVERIFY2(created, qPrintable(created.message()));
        QCOMPARE(created->state, QStringLiteral("draft"));
        // Stays empty when no row has the new id, and then the comparison of the state fails.
        QJsonObject row;
        for (const QJsonValue &j : simGet(QStringLiteral("/_sim/jobs")).value("jobs").toArray())
            if (j[QStringLiteral("id")].toString() == created->id)
                row = j.toObject();
        QCOMPARE(row.value("state").toString(), QStringLiteral("draft"));
        QCOMPARE(row.value("created_by").toString(), *a.userId());
        // The reload after the answer shows it, named by its phone.
        QTRY_VERIFY_WITH_TIMEOUT(find(a.jobs(), created->id), tovrel::test::kPatienceMs);
        const PublishJob *job = find(a.jobs(), created->id);
        // Neither phone has a name of its own here, so the device key from the body is expected; a
        // missing name becomes an empty string and fails.
        QCOMPARE(job->deviceName.value_or(QString()), QJsonDocument::fromJson(body).object().value("device").toString());
    }

    void uploadFailuresInBetween_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // An upload has three steps: sign, put and finalise. The rows break them in that order.
        // This one needs no injected fault, as the empty device key is refused at signing.
        QTest::newRow("sign refused") << QByteArray() << "" << 400
                                      << "A device key of letters, digits, '.', '_' and '-' is required.";
        // For a failed put the expected message is explained by status, while the finalise row
        // expects the server's own error text.
        QTest::newRow("put expired") << QByteArray(R"({"path":"/storage/","status":403})") << "d1" << 403
                                     << "The upload did not complete: the upload authorization was rejected — it may have expired, so try dropping the file again (HTTP 403).";
        QTest::newRow("put too large") << QByteArray(R"({"path":"/storage/","status":413})") << "d1" << 413
                                       << "The upload did not complete: the file is larger than the 300MB the bucket accepts (HTTP 413).";
        QTest::newRow("finalise fails") << QByteArray(R"({"path":"/api/media/finalize","status":500})") << "d1" << 500
                                        << "injected"; // the fault's own {"error": ...} text
    }
    void uploadFailuresInBetween() {
        QFETCH(QByteArray, fault);
        QFETCH(QString, device);
        QFETCH(int, code);
        QFETCH(QString, message);
        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        PublishClient &a = *ada->client;
        // The fetched variable hides the method of the same name, hence this->. The fault is set
        // after the sign-in, so it can only meet the upload.
        if (!fault.isEmpty())
            this->fault(fault);
        const Result<QString> ref = test::await(a.uploadMedia(QStringLiteral("device"), device, QStringLiteral("image"),
                                                              "bytes", QStringLiteral("image/jpeg"), a.context()));
        QVERIFY(!ref);
        QCOMPARE(ref.error().code, code);
        QCOMPARE(ref.error().message, message);
    }

    void refusedReadIsReported() {
        auto ben = signIn(QStringLiteral("ben@harbor.example"));
        // Injected after the sign-in, whose reads have already filled the lists; set earlier,
        // there would be no good pass to keep.
        fault(R"({"path":"/rest/v1/audit_events","status":500})");
        QCoro::waitFor(ben->client->loadAccounts());
        QCOMPARE(ben->client->lastError(),
                 std::optional<QString>(QStringLiteral("The backend refused to read audit_events (HTTP 500).")));
        QVERIFY(!ben->client->accounts().isEmpty()); // the lists of the last good pass stay
    }
};

// Uses QCoreApplication, so the tests run without a display but still have the event loop that the
// network and the waits need.
QTEST_GUILESS_MAIN(PublishingSimTest)
#include "PublishingSimTest.moc"
