#include "SimSignIn.h"
#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tovrel;

// portalsim keeping its world in a state folder, stopped and started again as
// the start script does: the app's stored session, an address saved in its
// settings and a browser's exception for the certificate hold across the
// restart, and so does what the users did.
class StateDirTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    QString base;
    test::PortalSimControl control{net, base};
    const QString anonKey = QStringLiteral("portalsim-anon-key");

    QString folder() const { return tmp.filePath(QStringLiteral("state")); }
    // Short-lived access tokens: every use of a stored session refreshes it,
    // so the refresh tokens must outlive the simulator too.
    QStringList arguments() const {
        return {QStringLiteral("--state-dir"), folder(), QStringLiteral("--token-ttl"), QStringLiteral("10")};
    }

    static void stop(QProcess &sim) {
        sim.kill();
        sim.waitForFinished();
    }
    static QByteArray readFile(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The certificate the simulator shows a browser.
    QSslCertificate served() {
        QNetworkReply *reply = net.get(QNetworkRequest(QUrl(base + QStringLiteral("/_sim/users"))));
        QCoro::waitFor(qCoro(reply).waitForFinished());
        reply->deleteLater();
        return reply->sslConfiguration().peerCertificate();
    }
    // A call of the publishing API with a user's token, as the app sends it.
    QPair<int, QJsonObject> call(PublishClient &client, const QString &path, const QByteArray &body) {
        const std::optional<QString> token = QCoro::waitFor(client.accessToken());
        QNetworkRequest request(QUrl(base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.value_or(QString()).toUtf8());
        QNetworkReply *reply = net.post(request, body);
        QCoro::waitFor(qCoro(reply).waitForFinished());
        reply->deleteLater();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QJsonDocument::fromJson(reply->readAll()).object()};
    }
private Q_SLOTS:
    void worldOutlivesARestart() {
        QProcess first;
        QString ca;
        START_PORTALSIM_WITH(first, arguments(), base, ca);
        QVERIFY(ExtraCaCertificates::trust(ca));
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        const QString firstBase = base;
        const QByteArray caBytes = readFile(ca);
        const QSslCertificate certificate = served();
        QVERIFY(!certificate.isNull());

        auto ben = test::signIn(control, transfers, base, anonKey, QStringLiteral("ben@harbor.example"));
        auto ada = test::signIn(control, transfers, base, anonKey, QStringLiteral("ada@harbor.example"));
        QVERIFY(ben->client->state().isSignedIn() && ada->client->state().isSignedIn());
        const Result<QString> ref = test::await(ada->client->uploadMedia(
            QStringLiteral("device"), QStringLiteral("farm-01"), QStringLiteral("image"), QByteArray("\xff\xd8 a jpeg"),
            QStringLiteral("image/jpeg"), ada->client->context()));
        QVERIFY2(ref, qPrintable(ref.message()));
        const auto registered = call(*ada->client, QStringLiteral("/api/machine/register"),
                                     R"({"orgId":"5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b","name":"Barn Mac"})");
        QCOMPARE(registered.first, 201);
        // Ended without a word, as a killed start script leaves it.
        stop(first);

        QProcess second;
        START_PORTALSIM_WITH(second, arguments(), base, ca);
        QCOMPARE(base, firstBase);
        QCOMPARE(readFile(ca), caBytes);
        QCOMPARE(served(), certificate);

        // The app's next start: the stored sessions are taken, and the
        // saved address serves them.
        for (test::SimSession *session : {ben.get(), ada.get()}) {
            PublishClient again(transfers, session->store, session->browser);
            again.configure(base, anonKey);
            again.configureAPI(firstBase);
            QCoro::waitFor(again.restoreSession());
            QVERIFY2(again.state().isSignedIn(), qPrintable(again.lastError().value_or(QString())));
            QVERIFY(again.identityVerified());
            if (session == ben.get()) {
                const Status approved = QCoro::waitFor(again.decide(QStringLiteral("job-101"), QStringLiteral("approve")));
                QVERIFY2(approved, qPrintable(approved.message()));
            } else {
                const auto created = call(again, QStringLiteral("/api/jobs/device"),
                                          R"({"device":"farm-01","platform":"instagram","username":"harborfarm",)"
                                          R"("kind":"image","mediaRefs":[")" + ref->toUtf8() + R"("]})");
                QCOMPARE(created.first, 201);
            }
        }
        const QByteArray verify = QJsonDocument(QJsonObject{{"verify", registered.second.value("credential")}}).toJson();
        QCOMPARE(control.post(QStringLiteral("/_sim/machines"), verify).value("valid"), QJsonValue(true));
        stop(second);

        // With its port taken the simulator listens on another, and the next
        // start tries that one.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, QUrl(firstBase).port()));
        QProcess third;
        START_PORTALSIM_WITH(third, arguments(), base, ca);
        QVERIFY(base != firstBase);
        QCOMPARE(readFile(QDir(folder()).filePath(QStringLiteral("port"))).trimmed(),
                 QByteArray::number(QUrl(base).port()));
        QCOMPARE(control.jobState(QStringLiteral("job-101")), QStringLiteral("approved"));
        stop(third);
    }

    void oneSimulatorAtATimeAndNoDamagedData() {
        QProcess running;
        QString ca;
        START_PORTALSIM_WITH(running, arguments(), base, ca);
        QProcess second;
        QVERIFY(test::startProgram(second, QStringLiteral(PORTALSIM_PATH), arguments()));
        QVERIFY(test::ended(second));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("another portalsim keeps its state in"));
        stop(running);

        const QString data = QDir(folder()).filePath(QStringLiteral("data.json"));
        QFile damaged(data);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{\"version\":1,\"sessions\":[");
        damaged.close();
        QProcess refused;
        QVERIFY(test::startProgram(refused, QStringLiteral(PORTALSIM_PATH), arguments()));
        QVERIFY(test::ended(refused));
        QCOMPARE(refused.exitCode(), 1);
        const QString said = QString::fromUtf8(refused.readAllStandardError());
        QVERIFY2(said.contains(data) && said.contains(QStringLiteral("to start from empty state")), qPrintable(said));
        QCOMPARE(readFile(data), QByteArray("{\"version\":1,\"sessions\":["));
    }

    // A job's revision, saved with it, counts on only as far as a JSON number
    // carries whole numbers: past an int it goes on, and at 2^53 the hand-off
    // is refused rather than saved as a revision it already had.
    void aRevisionCountsOnlyWhereItIsSaved_data() {
        QTest::addColumn<double>("saved");
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("next");
        QTest::newRow("the top of an int") << 2147483647.0 << 200 << 2147483648.0;
        QTest::newRow("one below 2^53") << 9007199254740991.0 << 200 << 9007199254740992.0;
        QTest::newRow("2^53") << 9007199254740992.0 << 409 << 0.0;
    }
    void aRevisionCountsOnlyWhereItIsSaved() {
        QFETCH(double, saved);
        QFETCH(int, status);
        QFETCH(double, next);
        QTemporaryDir dir;
        const QString state = dir.filePath("state");
        QVERIFY(QDir().mkpath(state));
        const QJsonObject job{{"id", "job-900"},           {"account_id", "acc-harbor-ig"}, {"kind", "image"},
                              {"caption", "Hay"},          {"state", "approved"},          {"scheduled_at", QJsonValue::Null},
                              {"error_detail", QJsonValue::Null}, {"created_by", "3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"},
                              {"platform", "instagram"},   {"device_name", "Harbor iPhone 1"}, {"created_at", QJsonValue::Null},
                              {"org_id", "5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b"}, {"revision", saved}};
        QFile data(QDir(state).filePath("data.json"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write(QJsonDocument(QJsonObject{{"version", 1}, {"tables", QJsonObject{{"jobs", QJsonArray{job}}}}})
                       .toJson(QJsonDocument::Compact));
        data.close();
        QVERIFY(data.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        QProcess sim;
        QString ca;
        START_PORTALSIM_WITH(sim, (QStringList{QStringLiteral("--state-dir"), state}), base, ca);
        QVERIFY(ExtraCaCertificates::trust(ca));
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        auto ben = test::signIn(control, transfers, base, anonKey, QStringLiteral("ben@harbor.example"));
        QVERIFY(ben->client->state().isSignedIn());
        const auto handedOff = call(*ben->client, QStringLiteral("/api/jobs/job-900/handoff"), "{}");
        QCOMPARE(handedOff.first, status);
        if (status == 200)
            QCOMPARE(handedOff.second.value("revision").toDouble(), next);
        QCOMPARE(control.jobState(QStringLiteral("job-900")), status == 200 ? QStringLiteral("queued") : QStringLiteral("approved"));
        stop(sim);
    }

    // The state folder lies under the user's state folder: a FIFO at one of
    // its names (nothing writes to it) never holds the start. Saved data or
    // a lock that cannot be read stops it with a word; a port or a
    // certificate that cannot be read is made anew.
    void aFifoInTheStateFolderNeverHoldsTheStart_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("starts");
        QTest::newRow("data") << "data.json" << false;
        QTest::newRow("lock") << "lock" << false;
        QTest::newRow("port") << "port" << true;
        QTest::newRow("CA") << "ca.pem" << true;
    }
    void aFifoInTheStateFolderNeverHoldsTheStart() {
        QFETCH(QString, name);
        QFETCH(bool, starts);
        QTemporaryDir dir;
        const QString state = dir.filePath("state");
        QVERIFY(QDir().mkpath(state));
        const QString fifo = QDir(state).filePath(name);
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QProcess sim;
        QVERIFY(test::startProgram(sim, QStringLiteral(PORTALSIM_PATH), {QStringLiteral("--state-dir"), state}));
        const std::optional<QString> line = starts ? test::nextLine(sim) : std::nullopt;
        const bool answered = starts ? line.has_value() : test::ended(sim);
        const QString said = QString::fromUtf8(sim.readAllStandardError());
        const QString first = line.value_or(QString());
        stop(sim);
        QVERIFY2(answered, "portalsim waited on the FIFO");
        if (starts) {
            QVERIFY2(first.startsWith("portalsim listening on https://127.0.0.1:"), qPrintable(first + said));
        } else {
            QCOMPARE(sim.exitCode(), 1);
            QVERIFY2(said.contains(fifo + (name == QLatin1String("lock") ? " is not a file" : " cannot be read: not a regular file")),
                     qPrintable(said));
        }
    }
};

QTEST_GUILESS_MAIN(StateDirTest)
#include "StateDirTest.moc"
