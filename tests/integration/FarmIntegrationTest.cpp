// The real farm client against the running farm simulator: the poll, the
// token's single retry and the control-lease calls, end to end over loopback.
#include "FarmsimProcess.h"

#include "core/Clock.h"
#include "farm/FarmClient.h"
#include "farm/FarmToken.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "screens/DeviceLease.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGStreamRegistry.h"
#include "screens/WDAControl.h"
#include "support/Await.h"
#include "support/StreamWatcher.h"
#include "support/Patience.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

namespace {
// Given to the simulator at start, saved through FarmToken for the client and sent by the helpers
// below; the three uses have to agree.
const QString kToken = QStringLiteral("integration-token");
}

// The slots run in declaration order on one client: the poll fills devices(), from which the lease
// and stream slots take their phone.
class FarmIntegrationTest : public QObject {
    Q_OBJECT

    FarmsimProcess sim;
    MemorySecretStore secrets;
    Preferences prefs;
    // Declared before client, which holds a pointer to this object's cache, so that it is
    // destroyed after it.
    std::unique_ptr<FarmToken> token;
    std::unique_ptr<FarmClient> client;

    // Talks to the simulator's own test hooks, outside the client.
    QJsonDocument simGet(const QString &path) {
        QNetworkAccessManager net;
        QNetworkRequest req(sim.base().resolved(QUrl(path)));
        req.setRawHeader("Authorization", "Bearer " + kToken.toUtf8());
        QNetworkReply *reply = net.get(req);
        // wait() runs the event loop until the reply finishes or the patience runs out; after a
        // timeout the document is likely null and the caller's check on its content fails.
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(test::kPatienceMs);
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return doc;
    }

    int simPost(const QString &path, const QJsonObject &body) {
        QNetworkAccessManager net;
        QNetworkRequest req(sim.base().resolved(QUrl(path)));
        req.setRawHeader("Authorization", "Bearer " + kToken.toUtf8());
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = net.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(test::kPatienceMs);
        // With no HTTP answer the attribute is missing and reads as 0, which fails a comparison
        // with 200.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH),
                          {QStringLiteral("--phones"), QStringLiteral("4"), QStringLiteral("--no-churn"),
                           QStringLiteral("--token"), kToken, QStringLiteral("--lease-ttl"), QStringLiteral("6")}));
        token = std::make_unique<FarmToken>(secrets, prefs);
        // Saved before the client is built, so its first poll already finds the token in the
        // cache.
        QVERIFY(await(token->save(kToken)).ok());
        FarmClient::Ports ports;
        ports.tokens = &token->cache();
        client = std::make_unique<FarmClient>(sim.base(), ports);
    }

    void pollBringsTheFleet() {
        await(client->refresh());
        QVERIFY2(!client->lastError(), qPrintable(client->lastError().value_or(QString())));
        QVERIFY(client->connected());
        QCOMPARE(client->devices().size(), 4);
        // Compares neighbours, starting from the second phone: the list must come in rising index
        // order, and equal indexes are allowed.
        for (qsizetype i = 1; i < client->devices().size(); ++i)
            QVERIFY(client->devices()[i - 1].index <= client->devices()[i].index);
        QVERIFY(client->devices().first().mjpegPort > 0);
    }

    void injected401IsPassedByTheSingleRetry() {
        // The count of 1 spends the fault on the first request, so the client's retry gets the
        // real answer. Without that retry, refresh() would leave an error behind.
        QCOMPARE(simPost(QStringLiteral("_sim/faults"),
                         QJsonObject{{"path", "devices"}, {"status", 401}, {"count", 1}}),
                 200);
        await(client->refresh());
        QVERIFY2(!client->lastError(), qPrintable(client->lastError().value_or(QString())));
        QCOMPARE(client->devices().size(), 4);
    }

    void leaseClaimHeartbeatRelease() {
        const QString key = client->devices().first().key;
        const QString path = QStringLiteral("devices/") + FarmClient::segment(key) + QStringLiteral("/lease");
        const LeaseAPIResult claim = await(client->postLease(path, {}));
        QCOMPARE(claim.status, 200);
        const QString leaseId = claim.json.value("lease_id").toString();
        QVERIFY(!leaseId.isEmpty());
        // The phone is already held, so a second claim is turned away even though it comes from
        // the same client.
        QCOMPARE(await(client->postLease(path, {})).status, 409);

        // The heartbeat carries the epoch from the claim along with the lease id; the release
        // below needs the id alone.
        const LeaseJSON beat{{"lease_id", leaseId}, {"epoch", claim.json.value("epoch")}};
        QCOMPARE(await(client->postLease(path + QStringLiteral("/heartbeat"), beat)).status, 200);
        QCOMPARE(await(client->postLease(path + QStringLiteral("/release"), LeaseJSON{{"lease_id", leaseId}})).status, 200);
        // A claim that succeeds now proves that the release took effect. It is released in turn,
        // because the next slot leases the same first phone.
        const LeaseAPIResult again = await(client->postLease(path, {}));
        QCOMPARE(again.status, 200);
        QCOMPARE(await(client->postLease(path + QStringLiteral("/release"),
                                         LeaseJSON{{"lease_id", again.json.value("lease_id")}}))
                     .status,
                 200);
    }

    // The shared stream reader gets a decodable frame from a phone's stream
    // port, and a tap sent through the WebDriverAgent client under a control
    // lease is recorded by the phone and drawn on a later frame.
    void streamFrameAndTapUnderLease() {
        const DeviceInfo phone = client->devices().first();
        MJPEGStreamRegistry registry(Sleeper::system());
        MJPEGStream *stream = registry.stream(phone.mjpegPort);
        test::StreamWatcher watcher(stream);
        // Paired with the release() at the end, after which the shared stream must drop its
        // connection.
        stream->acquire();
        QTRY_VERIFY_WITH_TIMEOUT(stream->isLive(), test::kPatienceMs);
        const QSize size = stream->frame().size();
        QCOMPARE(size, QSize(390, 844));

        // Shared with the control client, which sends its taps under this lease, so it has to be
        // acquired before the tap.
        auto lease = std::make_shared<DeviceLease>(client.get(), phone.key, 1.0 / 3.0);
        QVERIFY(await(lease->acquire()));
        WDAControl wda(phone.wdaPort, lease);
        // Coordinates are fractions of the screen: on a 390 by 844 frame this is x = 97 (97.5 cut
        // down) and y = 422, the pixel read below.
        QVERIFY(await(wda.tap(0.25, 0.5)));

        const QJsonArray touches = simGet(QStringLiteral("_sim/touches?device=") + phone.key)
                                       .object().value("touches").toArray();
        QVERIFY2(!touches.isEmpty(), "the phone recorded no touch");

        // The simulator marks the last touch with a magenta dot.
        auto magenta = [&] {
            const QImage &image = stream->frame().images().first();
            const QColor c = image.pixelColor(int(0.25 * image.width()), int(0.5 * image.height()));
            // Ranges and not an exact colour, since JPEG compression shifts the values.
            return c.red() > 200 && c.green() < 80 && c.blue() > 120;
        };
        // The frame at hand may be older than the tap, so the check is repeated on the current
        // frame until the dot shows up.
        QTRY_VERIFY_WITH_TIMEOUT(magenta(), test::kPatienceMs);

        await(lease->release());
        stream->release();
        QTRY_VERIFY_WITH_TIMEOUT(!stream->hasConnection(), test::kPatienceMs);
    }
};

// Provides main(); the moc include after it is needed because the Q_OBJECT class is defined in
// this source file.
QTEST_MAIN(FarmIntegrationTest)
#include "FarmIntegrationTest.moc"
