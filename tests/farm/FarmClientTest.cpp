/*
 * Drives a FarmClient against a fake HTTP server and checks what it makes of each poll of /devices
 * and /jobs: its lists, counts, alerts, failure texts and signals. Small helpers build the JSON
 * bodies, and a fresh client is wired to a manual clock and a sleeper that parks the polling loop.
 * Tests either await refresh() for one poll at a time, or call startPolling() and step the loop by
 * waiting for a parked sleep and releasing it. Replies queued with enqueue() are used up before a
 * path's default applies, so the queue order is the script of a test.
 */
#include "core/Clock.h"
#include "farm/FarmClient.h"
#include "farm/Notifier.h"
#include "platform/Preferences.h"
#include "platform/Transfer.h"
#include "platform/RecordingNotificationCenter.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// Builds one record of the /devices list. The tests vary the key, name, index and status; the rest
// is filler, but not optional filler: a record with its wda_port removed makes the client refuse
// the whole list.
QJsonObject phone(const QString &key, const QString &name, int index, const QString &status) {
    return QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("name"), name}, {QStringLiteral("index"), index},
                       {QStringLiteral("model"), QStringLiteral("iPhone")}, {QStringLiteral("udid"), key + QStringLiteral("-udid")},
                       {QStringLiteral("status"), status}, {QStringLiteral("consecutive_failures"), 0},
                       {QStringLiteral("session_count"), 0}, {QStringLiteral("appium_port"), 4723},
                       {QStringLiteral("wda_port"), 8100}, {QStringLiteral("mjpeg_port"), 9100}};
}

// An empty array still makes a readable list of no phones, which the client treats as success and
// not as a failed read.
FakeHttpReply fleet(const QJsonArray &phones) {
    return FakeHttpReply::json(200, QJsonObject{{QStringLiteral("devices"), phones}});
}

// Called without arguments it gives a readable empty list, so a test about phones gets no jobs
// failure mixed into lastError.
FakeHttpReply jobs(const QJsonArray &list = {}) {
    return FakeHttpReply::json(200, QJsonObject{{QStringLiteral("jobs"), list}});
}

// The suite has to be present: tests remove it to get a job list that the client refuses.
QJsonObject job(int id, const QString &status) {
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("suite"), QStringLiteral("smoke")},
                       {QStringLiteral("priority"), 0}, {QStringLiteral("status"), status},
                       {QStringLiteral("attempts"), 1}, {QStringLiteral("enqueued_at"), 1700000000}};
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
QStringList keys(const QList<DeviceInfo> &devices) {
    QStringList out;
    for (const auto &d : devices)
        out.append(d.key);
    return out;
}

} // namespace

// Lets the data-driven tests carry a whole reply in a table column through addColumn and QFETCH.
// The macro specialises a Qt template, so it stands at global scope with the full type name, ahead
// of its first use.
Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

class FarmClientTest : public QObject {
    Q_OBJECT

    FakeHttpServer *server = nullptr;
    // Shared with the notifier: a test that changes a setting here after init() changes what the
    // notifier does next.
    Preferences *prefs = nullptr;
    RecordingNotificationCenter *center = nullptr;
    Notifier *notifier = nullptr;
    // No test advances it, so an alert's timestamp can be compared with the clock after the fact.
    ManualClock *clock = nullptr;
    ManualSleeper *sleeper = nullptr;
    FarmClient *client = nullptr;

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so no alert, request count or
    // queued reply carries over from one to the next.
    void init() {
        server = new FakeHttpServer;
        QVERIFY(server->listen());
        prefs = new Preferences;
        center = new RecordingNotificationCenter;
        notifier = new Notifier(*center, *prefs);
        clock = new ManualClock;
        sleeper = new ManualSleeper(clock);
        // With hold set, a sleep stays parked until release(). The polling loop therefore stops
        // after each poll, and parked() == 1 tells a test that the poll is over.
        sleeper->hold = true;
        FarmClient::Ports ports;
        ports.notifier = notifier;
        ports.clock = clock;
        ports.sleeper = sleeper;
        client = new FarmClient(server->baseUrl(), ports);
        // /jobs gets a readable default here, while each test supplies its own /devices replies.
        server->setDefault(QStringLiteral("/jobs"), jobs());
    }
    // Deletes in the reverse order of construction. The client goes first because it holds a
    // polling loop that uses the sleeper, and the objects it was given must outlive it. A test may
    // have deleted the client already and set it to null, which delete accepts.
    void cleanup() {
        delete client;
        delete sleeper;
        delete clock;
        delete notifier;
        delete center;
        delete prefs;
        delete server;
    }

    // Polls four times with the same replies and expects no change signal after the first poll:
    // signals report differences, not arrivals.
    void steadyFleetIsQuiet() {
        server->setDefault(QStringLiteral("/devices"),
                           fleet({phone(QStringLiteral("a"), QStringLiteral("Alpha"), 1, QStringLiteral("ready"))}));
        server->setDefault(QStringLiteral("/jobs"), jobs({job(1, QStringLiteral("queued"))}));
        client->startPolling(std::chrono::milliseconds(1500));
        QTRY_COMPARE_WITH_TIMEOUT(sleeper->parked(), 1, kPatienceMs);
        QVERIFY(client->connected());
        QCOMPARE(client->devices().size(), 1);
        QCOMPARE(client->queuedCount(), 1);
        QCOMPARE(client->readyCount(), 1);

        // The spies are made after the first poll, since that one does change the lists and the
        // connected state and would be counted.
        QSignalSpy devices(client, &FarmClient::devicesChanged);
        QSignalSpy jobsSpy(client, &FarmClient::jobsChanged);
        QSignalSpy connected(client, &FarmClient::connectedChanged);
        QSignalSpy error(client, &FarmClient::lastErrorChanged);
        client->startPolling(std::chrono::milliseconds(10)); // a second start changes nothing
        for (int i = 0; i < 3; ++i) {
            // One release lets one poll through. With the poll that startPolling() made, three
            // rounds give the 4 requests checked below.
            sleeper->release();
            QTRY_COMPARE_WITH_TIMEOUT(sleeper->parked(), 1, kPatienceMs);
        }
        QCOMPARE(server->count(QStringLiteral("/devices")), 4);
        // The query is part of the path that failure texts quote, which is why later tests look
        // for "jobs?limit=200: ".
        QCOMPARE(server->requestsFor(QStringLiteral("/jobs")).first().query, QStringLiteral("limit=200"));
        QCOMPARE(devices.size(), 0);
        QCOMPARE(jobsSpy.size(), 0);
        QCOMPARE(connected.size(), 0);
        QCOMPARE(error.size(), 0);
        // Had the second startPolling() taken effect, a 10 ms sleep would show up among these
        // requests.
        for (auto d : sleeper->requested)
            QCOMPARE(d, std::chrono::milliseconds(1500));
    }

    // Destroys the client while its loop is parked in a sleep. Waking that sleep afterwards must
    // not send another request or park again.
    void loopStopsWithItsClient() {
        server->setDefault(QStringLiteral("/devices"), fleet({}));
        client->startPolling(std::chrono::milliseconds(1500));
        QTRY_COMPARE_WITH_TIMEOUT(sleeper->parked(), 1, kPatienceMs);
        delete client;
        // Keeps cleanup() from deleting the client a second time.
        client = nullptr;
        sleeper->release();
        // That nothing happens cannot be polled for, so the event loop runs for a fixed 50 ms to
        // give a surviving loop the chance to send a request.
        QTest::qWait(50);
        QCOMPARE(server->count(QStringLiteral("/devices")), 1);
        QCOMPARE(sleeper->parked(), 0);
    }

    // An alert comes from comparing a phone's status with the one it had in the poll just before.
    // Phone a goes ready, quarantined, quarantined, ready, which makes one loss and one recovery;
    // the repeated quarantined adds nothing.
    void transitionsRaiseOnce() {
        const QString ready = QStringLiteral("ready"), quarantined = QStringLiteral("quarantined"), busy = QStringLiteral("busy");
        auto a = [&](const QString &s) { return phone(QStringLiteral("a"), QStringLiteral("Alpha"), 1, s); };
        auto b = [&](const QString &s) { return phone(QStringLiteral("b"), QStringLiteral("Bravo"), 2, s); };
        auto c = [&](const QString &s) { return phone(QStringLiteral("c"), QStringLiteral("Charlie"), 3, s); };
        // b starts quarantined (not news), then busy, then ready: nothing.
        // c vanishes for one poll and comes back quarantined: nothing.
        server->enqueue(QStringLiteral("/devices"), fleet({a(ready), b(quarantined), c(ready)}));
        // b leaves quarantine by way of busy. Neither quarantined to busy nor busy to ready counts
        // as a recovery; a's direct step from quarantined to ready does.
        server->enqueue(QStringLiteral("/devices"), fleet({a(quarantined), b(busy)}));
        // c was absent from the poll before, so it has no earlier status to compare with and is
        // treated like a phone seen for the first time.
        server->enqueue(QStringLiteral("/devices"), fleet({a(quarantined), b(ready), c(quarantined)}));
        server->enqueue(QStringLiteral("/devices"), fleet({a(ready), b(ready), c(quarantined)}));
        for (int i = 0; i < 4; ++i)
            await(client->refresh());

        // The client lists alerts newest first, while the recording center keeps them in posting
        // order. The recovery is therefore alerts()[0] but posted[1].
        QCOMPARE(client->alerts().size(), 2);
        const Alert &recovered = client->alerts()[0];
        QCOMPARE(recovered.level, QStringLiteral("info"));
        QCOMPARE(recovered.source, QStringLiteral("a"));
        QCOMPARE(recovered.message, QStringLiteral("Alpha recovered and is back in the pool"));
        const Alert &lost = client->alerts()[1];
        QCOMPARE(lost.level, QStringLiteral("error"));
        QCOMPARE(lost.message, QStringLiteral("Alpha quarantined after repeated health failures"));
        QCOMPARE(lost.ts, clock->epochSeconds());
        QCOMPARE(lost.id.size(), 36);
        // Equal to its own upper-case form, so the id holds no lower-case letters.
        QCOMPARE(lost.id, lost.id.toUpper());

        QCOMPARE(center->posted.size(), 2);
        QCOMPARE(center->posted[0].title, QStringLiteral("Device quarantined"));
        QVERIFY(center->posted[0].criticalSound);
        QCOMPARE(center->posted[0].body, lost.message);
        QCOMPARE(center->posted[1].title, QStringLiteral("Device recovered"));
        QVERIFY(!center->posted[1].criticalSound);
        // This is c, counted from its current status although its quarantine never raised an
        // alert.
        QCOMPARE(client->quarantinedCount(), 1);
    }

    // A phone's name in an alert and its notification: fenced off from the
    // sentence after it, on one line; the notification's body cut to a few
    // lines and its title to one.
    void alertsFenceTheName() {
        // The name opens with a right-to-left override, which could reorder the text that follows
        // it, then has a line break and 10,000 letters to force a cut.
        const QString name = QStringLiteral("\u202EAlpha\n") + QString(10'000, QLatin1Char('W'));
        server->enqueue(QStringLiteral("/devices"), fleet({phone(QStringLiteral("a"), name, 1, QStringLiteral("ready"))}));
        server->enqueue(QStringLiteral("/devices"), fleet({phone(QStringLiteral("a"), name, 1, QStringLiteral("quarantined"))}));
        for (int i = 0; i < 2; ++i)
            await(client->refresh());
        QCOMPARE(client->alerts().size(), 1);
        const QString message = client->alerts()[0].message;
        // The line break has become a space. The override stays in the text, but between U+2068
        // and U+2069, the Unicode marks that isolate a run, so its effect ends before the sentence
        // goes on.
        QVERIFY(message.startsWith(QStringLiteral("\u2068\u202EAlpha WWW")));
        QVERIFY(message.endsWith(QStringLiteral("\u2026\u2069 quarantined after repeated health failures")));
        // The fixed ending takes 43 characters, so the fenced and shortened name has at most 116
        // of the 159 allowed.
        QVERIFY(message.size() < 160);
        // The title is folded to one line, but the body may keep several: 100 lines are cut to
        // five, hence the 4 line breaks counted below. The other posted notification is the
        // quarantine from the second poll.
        client->raise(QStringLiteral("error"), QStringLiteral("a"), QStringLiteral("line\n").repeated(100),
                      QStringLiteral("Title\nof two lines"));
        QCOMPARE(center->posted.size(), 2);
        QCOMPARE(center->posted[1].title, QStringLiteral("Title of two lines"));
        QCOMPARE(center->posted[1].body.count(QLatin1Char('\n')), 4);

        // A name that would show as nothing: the phone's key stands in.
        const QString blank(3, QChar(0x200B));
        // The phone was quarantined in the last poll, so ready raises a recovery. Three zero-width
        // spaces are not an empty string, so the fallback to the key has to depend on what would
        // be visible.
        server->enqueue(QStringLiteral("/devices"), fleet({phone(QStringLiteral("a"), blank, 1, QStringLiteral("ready"))}));
        await(client->refresh());
        QCOMPARE(client->alerts()[0].message, QStringLiteral("a recovered and is back in the pool"));
    }

    // The setting silences the notification only: raise() still adds to the alert list.
    void alertsWithNotificationsOff() {
        prefs->setValue(Notifier::enabledKey, false);
        client->raise(QStringLiteral("error"), QStringLiteral("a"), QStringLiteral("Alpha failed"), QStringLiteral("Action failed"));
        QCOMPARE(client->alerts().size(), 1);
        QVERIFY(center->posted.isEmpty());
        // Removing the key, rather than setting it to true, checks that a missing setting counts
        // as enabled. The single notification below also shows that the silenced alert is not
        // posted late.
        prefs->remove(Notifier::enabledKey);
        client->raise(QStringLiteral("error"), QStringLiteral("a"), QStringLiteral("Alpha failed"), QStringLiteral("Action failed"));
        QCOMPARE(center->posted.size(), 1);
        QCOMPARE(center->posted[0].title, QStringLiteral("Action failed"));
    }

    // Raises messages "0" to "200". New alerts go to the front and the oldest falls off the end,
    // so "0" is lost and the list runs from "200" down to "1".
    void alertListKeepsTwoHundred() {
        QSignalSpy spy(client, &FarmClient::alertsChanged);
        for (int i = 0; i < 201; ++i)
            client->raise(QStringLiteral("info"), QStringLiteral("k"), QString::number(i));
        QCOMPARE(client->alerts().size(), 200);
        QCOMPARE(client->alerts().first().message, QStringLiteral("200"));
        QCOMPARE(client->alerts().last().message, QStringLiteral("1"));
        // The last raise leaves the size at 200 but changes the contents, so it signals like the
        // others.
        QCOMPARE(spy.size(), 201);
    }

    void refreshDuringAPollReturnsAtOnce() {
        server->enqueue(QStringLiteral("/devices"), FakeHttpReply::held(fleet({})));
        auto first = client->refresh();
        // Once the server holds the request, the first poll is known to be under way and cannot
        // finish until releaseHeld().
        QTRY_COMPARE_WITH_TIMEOUT(server->heldCount(), 1, kPatienceMs);
        auto second = client->refresh();
        // The second call does not join the running poll: its future is ready at once, while the
        // first is still pending. The request counts below show that it sent nothing for either
        // list.
        QVERIFY(second.isReady());
        QVERIFY(!first.isReady());
        server->releaseHeld();
        await(std::move(first));
        QCOMPARE(server->count(QStringLiteral("/devices")), 1);
        QCOMPARE(server->count(QStringLiteral("/jobs")), 1);
        QVERIFY(client->connected());
    }

    void failuresAndLastError() {
        // Devices fail, jobs arrive: still connected, devices kept.
        server->enqueue(QStringLiteral("/devices"), fleet({phone(QStringLiteral("a"), QStringLiteral("Alpha"), 1, QStringLiteral("ready"))}));
        await(client->refresh());
        QCOMPARE(client->lastError(), std::nullopt);
        // The status is 500, but the text reported is the "error" field of the body, prefixed with
        // the list it belongs to.
        server->enqueue(QStringLiteral("/devices"), FakeHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("boom")}}));
        server->setDefault(QStringLiteral("/jobs"), jobs({job(3, QStringLiteral("running"))}));
        await(client->refresh());
        QVERIFY(client->connected());
        QCOMPARE(client->devices().size(), 1);
        QCOMPARE(client->jobs().size(), 1);
        QCOMPARE(client->lastError(), std::optional<QString>(QStringLiteral("devices: boom")));

        // Both fail: disconnected, lists kept, devices text first.
        server->enqueue(QStringLiteral("/devices"), FakeHttpReply::json(503, QJsonObject{{QStringLiteral("error"), QStringLiteral("d down")}}));
        server->setDefault(QStringLiteral("/jobs"), FakeHttpReply::json(502, QJsonObject{{QStringLiteral("error"), QStringLiteral("j down")}}));
        await(client->refresh());
        QVERIFY(!client->connected());
        QCOMPARE(client->devices().size(), 1);
        QCOMPARE(client->jobs().size(), 1);
        QCOMPARE(client->lastError(), std::optional<QString>(QStringLiteral("devices: d down · jobs?limit=200: j down")));

        // A failure written by another operation is replaced by the next poll.
        client->setLastError(QStringLiteral("restart a: nope"));
        server->setDefault(QStringLiteral("/devices"), fleet({}));
        server->setDefault(QStringLiteral("/jobs"), jobs());
        await(client->refresh());
        QVERIFY(client->connected());
        QCOMPARE(client->lastError(), std::nullopt);
    }

    // A phone list holding a record the app refuses, beside a job list that
    // was read: the farm is reachable, and the pages say its phone list
    // could not be read, and why, while the phones from the last list that
    // could be read stay. Once neither list reads, the farm is unreachable
    // and no page is told that it answered; the phones still stay.
    void aRefusedPhoneListKeepsTheLastPhones() {
        server->enqueue(QStringLiteral("/devices"), fleet({phone(QStringLiteral("a"), QStringLiteral("Alpha"), 1, QStringLiteral("ready"))}));
        await(client->refresh());
        QVERIFY(!client->unreadableDevices());

        QJsonObject noPort = phone(QStringLiteral("b"), QStringLiteral("Beta"), 2, QStringLiteral("ready"));
        noPort.remove(QStringLiteral("wda_port"));
        // The first record is valid and says busy, where the last good list said ready. Finding
        // ready afterwards shows that the refused list was dropped as a whole, not merged record
        // by record.
        const FakeHttpReply refused =
            fleet({phone(QStringLiteral("a"), QStringLiteral("Alpha"), 1, QStringLiteral("busy")), noPort});
        server->enqueue(QStringLiteral("/devices"), refused);
        QSignalSpy unreadable(client, &FarmClient::unreadableDevicesChanged);
        await(client->refresh());
        QVERIFY(client->connected());
        QCOMPARE(unreadable.size(), 1);
        const QString reason = client->unreadableDevices().value_or(QString());
        QVERIFY2(reason.startsWith(QStringLiteral("The reply could not be read: ")) && reason.contains(QStringLiteral("wda_port")),
                 qPrintable(reason));
        QCOMPARE(keys(client->devices()), QStringList{QStringLiteral("a")});
        QCOMPARE(client->devices().first().status, QStringLiteral("ready"));
        QCOMPARE(client->lastError(), std::optional<QString>(QStringLiteral("devices: ") + reason));

        QJsonObject noSuite = job(4, QStringLiteral("queued"));
        noSuite.remove(QStringLiteral("suite"));
        server->enqueue(QStringLiteral("/devices"), refused);
        server->enqueue(QStringLiteral("/jobs"), jobs({noSuite}));
        await(client->refresh());
        QVERIFY(!client->connected());
        // unreadableDevices() is set only while the farm counts as reachable. With the job list
        // refused too it is cleared, and the same reason remains available from devicesFailure().
        QVERIFY(!client->unreadableDevices());
        QCOMPARE(client->devicesFailure(), std::optional<QString>(reason));
        QVERIFY(client->lastError()->startsWith(QStringLiteral("devices: ") + reason + QStringLiteral(" · jobs?limit=200: ")));
        QCOMPARE(keys(client->devices()), QStringList{QStringLiteral("a")});
        QCOMPARE(client->devices().first().status, QStringLiteral("ready"));

        server->setDefault(QStringLiteral("/devices"), fleet({}));
        await(client->refresh());
        QVERIFY(client->connected());
        QVERIFY(!client->unreadableDevices());
        // One signal for setting the reason and one for clearing it when both lists failed. The
        // last poll finds it already clear and adds none.
        QCOMPARE(unreadable.size(), 2);
    }

    // Connected is having read either list of the last poll. Whatever else
    // answered on the farm's address (another program's banner, JSON cut
    // short, a body packed or framed in a way the app does not read, a
    // status) gave the app nothing of the farm: with neither list read the
    // farm is unreachable, and lastError names what came back. A phone list
    // that could not be read beside a job list that was is the farm
    // answering, and the fleet page is told why.
    void connectedIsHavingReadAList_data() {
        // Qt Test pairs this table with the test of the same name, and the column names and types
        // have to match its QFETCH lines.
        QTest::addColumn<FakeHttpReply>("devices");
        QTest::addColumn<FakeHttpReply>("jobs");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("devicesSaid"); // how lastError names the phone list's failure; empty: read
        QTest::addColumn<QString>("jobsSaid");
        QTest::addColumn<bool>("unreadablePhones"); // the fleet page is told the phone list could not be read
        const FakeHttpReply ssh = FakeHttpReply::verbatim("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n");
        const QString notHttp = QStringLiteral("The reply could not be read: it was not an HTTP answer.");
        // Status and content type are right, so only the parsing can fail. The expected text is
        // just the opening of the message, because details follow it.
        const FakeHttpReply cutDevices = FakeHttpReply::raw(200, "{\"devices\": [", "application/json");
        const FakeHttpReply cutJobs = FakeHttpReply::raw(200, "{\"jobs\": [", "application/json");
        const QString cut = QStringLiteral("The reply could not be read: ");
        // The chunk is well formed: f is hexadecimal for 15, the length of {"devices": []}. Only
        // the x-foo coding keeps the client from reading a valid list.
        const FakeHttpReply coded = FakeHttpReply::verbatim(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: x-foo, chunked\r\nConnection: close\r\n\r\n"
            "f\r\n{\"devices\": []}\r\n0\r\n\r\n");
        const FakeHttpReply packed = FakeHttpReply::verbatim("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                             "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x00");
        const FakeHttpReply html = FakeHttpReply::raw(200, "<html>busy</html>", "text/html");
        const FakeHttpReply down = FakeHttpReply::json(502, QJsonObject{{QStringLiteral("error"), QStringLiteral("down")}});
        const FakeHttpReply readJobs = jobs({job(2, QStringLiteral("queued"))});
        const FakeHttpReply readPhones =
            fleet({phone(QStringLiteral("b"), QStringLiteral("Beta"), 2, QStringLiteral("ready"))});

        QTest::newRow("another program's banner on both") << ssh << ssh << false << notHttp << notHttp << false;
        QTest::newRow("JSON cut short on both") << cutDevices << cutJobs << false << cut << cut << false;
        QTest::newRow("phones under an unknown coding, jobs read")
            << coded << readJobs << true << Transfer::unreadCodingText << QString() << true;
        QTest::newRow("both under an unknown coding")
            << coded << coded << false << Transfer::unreadCodingText << Transfer::unreadCodingText << false;
        QTest::newRow("both packed") << packed << packed << false << Transfer::refusedBodyText << Transfer::refusedBodyText
                                     << false;
        QTest::newRow("HTML on both") << html << html << false << cut << cut << false;
        QTest::newRow("both refused") << down << down << false << QStringLiteral("down") << QStringLiteral("down") << false;
        QTest::newRow("phones not in HTTP, jobs read") << ssh << readJobs << true << notHttp << QString() << true;
        // The mirror case: a readable phone list alone is enough to be connected, and the failed
        // job list does not set unreadableDevices().
        QTest::newRow("phones read, jobs cut short") << readPhones << cutJobs << true << QString() << cut << false;
    }
    void connectedIsHavingReadAList() {
        QFETCH(FakeHttpReply, devices);
        QFETCH(FakeHttpReply, jobs);
        QFETCH(bool, connected);
        QFETCH(QString, devicesSaid);
        QFETCH(QString, jobsSaid);
        QFETCH(bool, unreadablePhones);
        // A good first poll leaves one phone in the client, so the last check can tell a kept list
        // from one that was never filled.
        server->enqueue(QStringLiteral("/devices"), fleet({phone(QStringLiteral("a"), QStringLiteral("Alpha"), 1, QStringLiteral("ready"))}));
        await(client->refresh());
        QVERIFY(client->connected());

        server->setDefault(QStringLiteral("/devices"), devices);
        server->setDefault(QStringLiteral("/jobs"), jobs);
        await(client->refresh());
        QCOMPARE(client->connected(), connected);
        // lastError names what came back for each list, the phones first.
        const QString said = client->lastError().value_or(QString());
        const QString jobsPrefix = QStringLiteral("jobs?limit=200: ");
        const qsizetype jobsAt = said.indexOf(jobsPrefix);
        QCOMPARE(jobsAt >= 0, !jobsSaid.isEmpty());
        // The separator " · " is three characters long. For "devices: down · jobs?limit=200: down"
        // the jobs part starts at 16, and left(13) gives "devices: down". If only the jobs failed
        // it starts at 0; without the clamp, left(-3) would return the whole text.
        const QString devicesPart = jobsAt < 0 ? said : said.left(std::max<qsizetype>(0, jobsAt - 3));
        QVERIFY2(devicesSaid.isEmpty() ? devicesPart.isEmpty() : devicesPart.startsWith(QStringLiteral("devices: ") + devicesSaid),
                 qPrintable(said));
        QVERIFY2(jobsSaid.isEmpty() || said.mid(jobsAt + jobsPrefix.size()).startsWith(jobsSaid), qPrintable(said));
        QCOMPARE(client->devicesFailure().has_value(), !devicesSaid.isEmpty());
        QCOMPARE(client->jobsFailure().has_value(), !jobsSaid.isEmpty());
        QCOMPARE(client->unreadableDevices().has_value(), unreadablePhones);
        if (unreadablePhones)
            QCOMPARE(client->unreadableDevices(), client->devicesFailure());
        // The phones of the last list that could be read stay either way.
        QCOMPARE(keys(client->devices()).size(), 1);
    }

    // A poll that brings no job list says why, whatever kept it (a record
    // the reader refuses, a status, silence), while jobs() keeps the last
    // list that could be read; a list that reads clears the reason.
    void jobListThatCouldNotBeHad_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("reason"); // the start of it
        // True in each row, because the test answers /devices with a readable empty list.
        QTest::addColumn<bool>("connected");
        QJsonObject noSuite = job(4, QStringLiteral("queued"));
        noSuite.remove(QStringLiteral("suite"));
        // A valid job 3 stands beside the broken record, yet the test expects job 1 from the
        // earlier poll: one bad record refuses the whole list.
        QTest::newRow("a record without its suite") << jobs({job(3, QStringLiteral("passed")), noSuite})
                                                    << QStringLiteral("The reply could not be read: ") << true;
        QTest::newRow("HTTP 500") << FakeHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("queue locked")}})
                                  << QStringLiteral("queue locked") << true;
        // The wording of a dropped connection is left open, so the expected start is empty; the
        // test still demands that some reason is given.
        QTest::newRow("no answer") << FakeHttpReply::drop() << QString() << true;
    }
    void jobListThatCouldNotBeHad() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, reason);
        QFETCH(bool, connected);
        server->setDefault(QStringLiteral("/devices"), fleet({}));
        server->setDefault(QStringLiteral("/jobs"), jobs({job(1, QStringLiteral("passed"))}));
        await(client->refresh());
        QVERIFY(!client->jobsFailure());

        QSignalSpy failure(client, &FarmClient::jobsFailureChanged);
        server->setDefault(QStringLiteral("/jobs"), reply);
        await(client->refresh());
        QCOMPARE(client->connected(), connected);
        QCOMPARE(failure.size(), 1);
        const QString why = client->jobsFailure().value_or(QString());
        QVERIFY2(!why.isEmpty() && why.startsWith(reason), qPrintable(why));
        QVERIFY2(client->lastError()->endsWith(QStringLiteral("jobs?limit=200: ") + why), qPrintable(*client->lastError()));
        QCOMPARE(client->jobs().size(), 1);
        QCOMPARE(client->jobs().first().id, 1);

        // An empty list that reads is an answer, not a failure: it replaces the kept job and
        // clears the reason, which is the second signal.
        server->setDefault(QStringLiteral("/jobs"), jobs());
        await(client->refresh());
        QVERIFY(!client->jobsFailure());
        QVERIFY(client->jobs().isEmpty());
        QCOMPARE(failure.size(), 2);
    }

    // A farm sending both lists a byte at a time never pauses long enough
    // for the transfer timeout: each poll still ends at its deadline, says
    // the farm did not answer, and the next one goes out on time.
    void aFarmThatDripsHoldsNoPollUp() {
        // This test needs its own deadline, so it builds a second client on the shared clock and
        // sleeper. The fixture's client never polls here, so the request counts and the parked
        // sleep belong to this one.
        FarmClient::Ports ports;
        ports.clock = clock;
        ports.sleeper = sleeper;
        // The first poll's phones must come by the deadline their trickling
        // jobs run into.
        ports.deadlines.poll = kSharedDeadline;
        FarmClient dripped(server->baseUrl(), ports);
        server->enqueue(QStringLiteral("/devices"), fleet({phone(QStringLiteral("a"), QStringLiteral("Alpha"), 1, QStringLiteral("ready"))}));
        // At one byte every 50 ms the 10,014 bytes would take over eight minutes. Bytes keep
        // arriving all the while, so only a deadline on the whole poll can end it.
        const QByteArray slow = QByteArray("{\"devices\":[]}") + QByteArray(10'000, ' ');
        server->setDefault(QStringLiteral("/devices"), FakeHttpReply::dripped(FakeHttpReply::raw(200, slow), 1, std::chrono::milliseconds(50)));
        server->setDefault(QStringLiteral("/jobs"), FakeHttpReply::dripped(FakeHttpReply::raw(200, slow), 1, std::chrono::milliseconds(50)));
        dripped.startPolling(std::chrono::milliseconds(1500));
        QTRY_COMPARE_WITH_TIMEOUT(sleeper->parked(), 1, kPatienceMs);
        // The phones arrived whole in the first poll and were kept, although the job list beside
        // them ran into the deadline.
        QCOMPARE(dripped.devices().size(), 1);
        for (int poll = 2; poll <= 4; ++poll) {
            sleeper->release();
            // Waiting for this poll's request first makes sure that the parked sleep seen next is
            // the one that follows it. The loop starts at 2 because startPolling() made the first
            // request.
            QTRY_COMPARE_WITH_TIMEOUT(server->count(QStringLiteral("/devices")), poll, kPatienceMs);
            QTRY_COMPARE_WITH_TIMEOUT(sleeper->parked(), 1, kPatienceMs);
        }
        QVERIFY(!dripped.connected());
        QCOMPARE(dripped.lastError(), std::optional<QString>(QStringLiteral("devices: The request timed out. · jobs?limit=200: The request timed out.")));
        QCOMPARE(dripped.devices().size(), 1);
    }

    void firstPollAgainstNoDaemon() {
        // Read while the server is still listening; closing it then leaves an address where
        // nothing answers.
        const QUrl base = server->baseUrl();
        server->close();
        FarmClient lonely(base);
        await(lonely.refresh());
        QVERIFY(!lonely.connected());
        QVERIFY(lonely.devices().isEmpty());
        const QString text = lonely.lastError().value_or(QString());
        // The reason after each prefix comes from the network layer and varies by platform, so
        // only the prefixes and their order are checked.
        QVERIFY2(text.startsWith(QLatin1String("devices: ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(" · jobs?limit=200: ")), qPrintable(text));
    }

    // x and y share index 2 and must stay in the order of the reply: c, x, a, y becomes a, x, y,
    // c.
    void devicesSortByIndexStably() {
        server->setDefault(QStringLiteral("/devices"),
                           fleet({phone(QStringLiteral("c"), QStringLiteral("C"), 3, QStringLiteral("ready")),
                                  phone(QStringLiteral("x"), QStringLiteral("X"), 2, QStringLiteral("ready")),
                                  phone(QStringLiteral("a"), QStringLiteral("A"), 1, QStringLiteral("busy")),
                                  phone(QStringLiteral("y"), QStringLiteral("Y"), 2, QStringLiteral("ready"))}));
        await(client->refresh());
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into more macro arguments.
        QCOMPARE(keys(client->devices()), (QStringList{QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("c")}));
        QCOMPARE(client->busyCount(), 1);
    }
};

// Runs on a QCoreApplication, which gives the network code its event loop without needing a
// display. The moc include comes after the class because a Q_OBJECT class declared in a .cpp file
// needs its generated code compiled in with it.
QTEST_GUILESS_MAIN(FarmClientTest)
#include "FarmClientTest.moc"
