#include "PortalSimProcess.h"
#include "SimSession.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "support/Await.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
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
    QString base;
    QNetworkAccessManager net;
    const QString anonKey = QStringLiteral("portalsim-anon-key");

    std::unique_ptr<SimSession> signIn(const QString &user) { return SimSession::signIn(net, base, anonKey, user); }
    QJsonObject simGet(const QString &path) { return simCall(net, base, "GET", path); }
    void fault(const QByteArray &json) { simCall(net, base, "POST", QStringLiteral("/_sim/faults"), json); }
    static const PublishJob *find(const QList<PublishJob> &jobs, const QString &id) {
        for (const PublishJob &j : jobs)
            if (j.id == id)
                return &j;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        QString ca;
        START_PORTALSIM(sim, base, ca);
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        QVERIFY(ExtraCaCertificates::trust(ca));
    }
    void cleanupTestCase() {
        sim.kill();
        sim.waitForFinished();
    }
    void cleanup() {
        QNetworkRequest request(QUrl(base + QStringLiteral("/_sim/faults")));
        QNetworkReply *reply = net.deleteResource(request);
        QCoro::waitFor(qCoro(reply).waitForFinished());
        reply->deleteLater();
    }

    // Runs first: the later tests change job states.
    void readsShowTheOrganisationsRows() {
        auto ben = signIn(QStringLiteral("ben@harbor.example"));
        PublishClient &c = *ben->client;
        QCOMPARE(c.lastError(), std::optional<QString>());

        QStringList accounts;
        for (const PublishAccount &a : c.accounts())
            accounts.append(a.accountId + QLatin1Char(':') + QString::number(a.publishesUsed));
        // Sorted by username, else id: "Archive" < "acc-harbor-tt" < "harborfarm".
        QCOMPARE(accounts, (QStringList{"acc-harbor-old:0", "acc-harbor-tt:1", "acc-harbor-ig:2"}));

        // The window: unscheduled first, then by time; the 20-day-old job is out.
        QStringList window;
        for (const PublishJob &j : c.jobs())
            window.append(j.id);
        QCOMPARE(window, (QStringList{"job-102", "job-103", "job-108", "job-106", "job-104", "job-105", "job-107", "job-101"}));

        // The approval queue: attention oldest first, then drafts (the one
        // without a creation time last).
        const QList<QPair<QString, QString>> queue{
            {"job-105", "approved"}, {"job-104", "failed"},   {"job-101", "pending_approval"},
            {"job-102", "pending_approval"}, {"job-107", "queued"}, {"job-103", "draft"}, {"job-108", "draft"}};
        QCOMPARE(c.queue().size(), queue.size());
        for (int i = 0; i < queue.size(); ++i) {
            QCOMPARE(c.queue()[i].id, queue[i].first);
            QCOMPARE(c.queue()[i].state, queue[i].second);
        }
        QVERIFY(!c.queueTruncated());
        QCOMPARE(c.queue()[2].title(), QStringLiteral("Fresh eggs this morning"));
        QCOMPARE(c.queue()[3].title(), QStringLiteral("(reel, no caption)"));
        QVERIFY(c.queue()[2].scheduledAt && c.queue()[2].createdAt);

        // Alerts: failures and reviews only, newest first.
        QStringList alerts;
        for (const Alert &a : c.alerts())
            alerts.append(a.id + QLatin1Char('|') + a.level + QLatin1Char('|') + a.source + QLatin1Char('|') + a.message);
        QCOMPARE(alerts, (QStringList{
                             "audit-4712|error|publish|The farm stopped on this post — unblock the phone, then requeue the job by hand",
                             "audit-4711|error|@harborfarm|Publish failed",
                             "audit-4714|error|acc-harbor-tt|Publish failed"}));

        // Cleo sees her own organisation only.
        auto cleo = signIn(QStringLiteral("cleo@solo.example"));
        QCOMPARE(cleo->client->queue().size(), 1);
        QCOMPARE(cleo->client->queue()[0].id, QStringLiteral("job-201"));
        QCOMPARE(cleo->client->alerts().size(), 1);
    }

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
        QTRY_COMPARE(find(b.queue(), QStringLiteral("job-101"))->state, QStringLiteral("approved"));

        s = QCoro::waitFor(b.decide(QStringLiteral("job-101"), QStringLiteral("approve")));
        QCOMPARE(s.error(), PublishAPIError::make(409, QStringLiteral("This job is not waiting for approval.")));

        QVERIFY(QCoro::waitFor(a.decide(QStringLiteral("job-103"), QStringLiteral("submit"))));
        QVERIFY(QCoro::waitFor(b.decide(QStringLiteral("job-103"), QStringLiteral("reject"))));

        QVERIFY(QCoro::waitFor(b.publishHandoff(QStringLiteral("job-101"))));
        QVERIFY(QCoro::waitFor(a.reschedule(QStringLiteral("job-108"), 1'900'000'000.5)));
        QVERIFY(QCoro::waitFor(a.reschedule(QStringLiteral("job-105"), std::nullopt)));
        QTRY_VERIFY(find(a.jobs(), QStringLiteral("job-101")) &&
                    find(a.jobs(), QStringLiteral("job-101"))->state == QLatin1String("queued"));
        QTRY_COMPARE(find(a.jobs(), QStringLiteral("job-108"))->scheduledAt, std::optional<double>(1'900'000'000.5));
        QTRY_VERIFY(!find(a.jobs(), QStringLiteral("job-105"))->scheduledAt);
        QCOMPARE(find(a.queue(), QStringLiteral("job-103"))->state, QStringLiteral("draft"));

        // Another organisation's job and ids that are not one segment.
        s = QCoro::waitFor(a.decide(QStringLiteral("job-201"), QStringLiteral("approve")));
        QCOMPARE(s.error().code, 404);
        s = QCoro::waitFor(a.decide(QStringLiteral("job-101/handoff"), QStringLiteral("approve")));
        QCOMPARE(s.error().code, 404);
        s = QCoro::waitFor(a.publishHandoff(QStringLiteral("job-106")));
        QCOMPARE(s.error(), PublishAPIError::make(409, QStringLiteral("Only approved or failed jobs can be handed off.")));
    }

    void uploadOfARealFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frame.png"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();

        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        PublishClient &a = *ada->client;
        const Result<QString> ref = test::await(a.uploadMedia(QStringLiteral("device"), QStringLiteral("harbor-iphone-1"),
                                                              QStringLiteral("image"), bytes, QStringLiteral("image/png"),
                                                              a.context()));
        QVERIFY2(ref, qPrintable(ref.message()));
        QVERIFY2(QRegularExpression(QStringLiteral("^harbor-iphone-1/image/[0-9a-f-]{36}\\.png$")).match(*ref).hasMatch(),
                 qPrintable(*ref));
        bool stored = false;
        for (const QJsonValue &m : simGet(QStringLiteral("/_sim/media")).value("media").toArray()) {
            const QJsonObject o = m.toObject();
            if (o.value("reference").toString() == *ref) {
                stored = true;
                QCOMPARE(o.value("size").toInt(), int(bytes.size()));
                QCOMPARE(o.value("mime").toString(), QStringLiteral("image/png"));
                QCOMPARE(o.value("sha256").toString(),
                         QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
            }
        }
        QVERIFY(stored);
    }

    void uploadFailuresInBetween_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("sign refused") << QByteArray() << "" << 400
                                      << "A device key of letters, digits, '.', '_' and '-' is required.";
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
        fault(R"({"path":"/rest/v1/audit_events","status":500})");
        QCoro::waitFor(ben->client->loadAccounts());
        QCOMPARE(ben->client->lastError(),
                 std::optional<QString>(QStringLiteral("The backend refused to read audit_events (HTTP 500).")));
        QVERIFY(!ben->client->accounts().isEmpty()); // the lists of the last good pass stay
    }
};

QTEST_GUILESS_MAIN(PublishingSimTest)
#include "PublishingSimTest.moc"
