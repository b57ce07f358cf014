/*
 * Checks how JSON replies from the farm become records, and how a roam status is written back as
 * JSON. Most tests are tables: a row holds the input text, whether it must be accepted and the
 * record expected, and the test parses the text with js(), calls the type's read() and compares
 * whole records. The rules checked throughout are that absent optional keys leave defaults, that a
 * value of the wrong type makes the read fail, and that a failure inside a nested record fails the
 * record or list around it.
 */
#include "core/Json.h"
#include "farm/DevicesResponse.h"
#include "farm/DevmodeResponse.h"
#include "farm/IdResponse.h"
#include "farm/JobsResponse.h"
#include "farm/LogsResponse.h"
#include "farm/OkResponse.h"
#include "farm/RoamStatus.h"

#include <QJsonArray>
#include <QTest>

using namespace tovrel;

// QTest keeps the values of data columns by their meta type, so these records need one to appear
// in addColumn and QFETCH.
Q_DECLARE_METATYPE(tovrel::RoamStatus)
Q_DECLARE_METATYPE(tovrel::DeviceInfo)
Q_DECLARE_METATYPE(tovrel::JobInfo)

namespace {

// Stops the whole run on text that is not JSON. Otherwise a typing mistake in a fixture could pass
// for an input that the reader rightly rejects.
QJsonValue js(const char *text) {
    auto v = json::parse(QByteArray(text));
    if (!v)
        qFatal("bad fixture %s", text);
    return *v;
}

// Sets the mode, the active state and the position; the other fields keep the defaults of
// RoamStatus.
RoamStatus roam(QString mode, bool active, std::optional<double> lat = {}, std::optional<double> lon = {}) {
    RoamStatus r;
    r.mode = std::move(mode);
    r.active = active;
    r.lat = lat;
    r.lon = lon;
    return r;
}

// Has to agree with minimal() value by value. It must also end in the closing brace, because
// withDevice() cuts off the last character.
const char *minimalDevice = "{\"key\":\"k1\",\"name\":\"Alpha\",\"index\":3,\"model\":\"iPhone 12\",\"udid\":\"U1\",\"status\":\"ready\", \"consecutive_failures\":2,\"session_count\":5,\"appium_port\":4723,\"wda_port\":8100,\"mjpeg_port\":9100}";

// Fields not set here keep their defaults, so comparing with this record also checks that absent
// optional keys change nothing.
DeviceInfo minimal() {
    DeviceInfo d;
    d.key = QStringLiteral("k1");
    d.name = QStringLiteral("Alpha");
    d.index = 3;
    d.model = QStringLiteral("iPhone 12");
    d.udid = QStringLiteral("U1");
    d.status = QStringLiteral("ready");
    d.consecutiveFailures = 2;
    d.sessionCount = 5;
    d.appiumPort = 4723;
    d.wdaPort = 8100;
    d.mjpegPort = 9100;
    return d;
}

// Swaps the closing brace for a comma, the extra members and a new brace. A key that is already in
// the base text then appears twice, and the later value is meant to count.
QByteArray withDevice(const char *extra) {
    QByteArray base(minimalDevice);
    base.chop(1);
    return base + "," + extra + "}";
}

} // namespace

class FleetRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roamStatus_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<RoamStatus>("expected");

        // No key is required in a roam status, so an empty object gives the defaults.
        QTest::newRow("empty object is real GPS") << QByteArray("{}") << true << RoamStatus();
        QTest::newRow("wrapped, outer keys ignored")
            << QByteArray("{\"ok\": true, \"roam\": {\"mode\": \"walk\", \"active\": true, \"lat\": 51.5, \"lon\": -0.12}}") << true
            << roam(QStringLiteral("walk"), true, 51.5, -0.12);
        // The two levels are not merged: "active" is missing inside, so it is false although the
        // outer object says true.
        QTest::newRow("inner object wins")
            << QByteArray("{\"roam\": {\"mode\": \"walk\"}, \"mode\": \"pin\", \"active\": true}") << true
            << roam(QStringLiteral("walk"), false);
        QTest::newRow("null wrapper reads the value itself")
            << QByteArray("{\"roam\": null, \"mode\": \"pin\", \"active\": true}") << true << roam(QStringLiteral("pin"), true);
        // The wrapper is followed only when it is an object; with text or null under "roam" the
        // outer keys are read.
        QTest::newRow("text wrapper reads the value itself")
            << QByteArray("{\"roam\": \"x\", \"mode\": \"pin\", \"active\": true}") << true << roam(QStringLiteral("pin"), true);
        RoamStatus moving;
        moving.speedKmh = 12.5;
        moving.headingDeg = 90;
        moving.remainingM = 480;
        moving.etaS = 320;
        QTest::newRow("snake keys") << QByteArray("{\"speed_kmh\": 12.5, \"heading_deg\": 90, \"remaining_m\": 480, \"eta_s\": 320}")
                                    << true << moving;
        QTest::newRow("camel keys as written") << QByteArray("{\"speedKmh\": 12.5, \"headingDeg\": 90, \"remainingM\": 480, \"etaS\": 320}")
                                               << true << moving;
        // Null leaves the default in place: the position stays empty and gcj02 stays "auto".
        QTest::newRow("null lat is absent") << QByteArray("{\"lat\": null, \"gcj02\": null}") << true << RoamStatus();
        // A value of the wrong type is an error, not an absent key, and the text is not converted
        // to 40.7.
        QTest::newRow("text lat fails") << QByteArray("{\"lat\": \"40.7\"}") << false << RoamStatus();
        // The usable outer "lat" must not rescue the bad inner one.
        QTest::newRow("inner errors are not answered by outer keys")
            << QByteArray("{\"roam\": {\"lat\": \"40.7\"}, \"lat\": 40.7}") << false << RoamStatus();
        // The time left is a whole number; 1.5 is refused, not rounded.
        QTest::newRow("fractional eta fails") << QByteArray("{\"eta_s\": 1.5}") << false << RoamStatus();
        QTest::newRow("number for a boolean fails") << QByteArray("{\"active\": 1}") << false << RoamStatus();
        QTest::newRow("array fails") << QByteArray("[]") << false << RoamStatus();
        QTest::newRow("top-level null fails") << QByteArray("null") << false << RoamStatus();
    }
    void roamStatus() {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(RoamStatus, expected);
        const Result<RoamStatus> r = RoamStatus::read(js(input.constData()));
        QCOMPARE(r.ok(), ok);
        // The record exists only after a successful read, so failing rows carry a default one that
        // is not compared.
        if (ok)
            QVERIFY(*r == expected);
    }

    // Written under the field names in field order, a position only when
    // there is one; what is written reads back as the same record.
    void roamEncoding_data() {
        QTest::addColumn<RoamStatus>("status");
        QTest::addColumn<QByteArray>("expected");
        // Without a position, "lat" and "lon" are left out, not written as null.
        QTest::newRow("real GPS") << RoamStatus()
                                  << QByteArray("{\"mode\":\"off\",\"active\":false,\"paused\":false,\"label\":\"\",\"speedKmh\":0,"
                                                "\"headingDeg\":0,\"jitter\":false,\"gcj02\":\"auto\",\"progress\":0,\"remainingM\":0,\"etaS\":0}");
        RoamStatus full = roam(QStringLiteral("walk"), true, 40.7233, -74.003);
        full.paused = true;
        full.label = QStringLiteral("SoHo · \"NYC\"");
        full.speedKmh = 4.8;
        full.headingDeg = 270.5;
        full.jitter = true;
        full.gcj02 = QStringLiteral("on");
        // The sum is not exactly 0.3 as a double. Writing 0.3 would read back as a different
        // number, so every digit needed for the round trip must be there.
        full.progress = 0.1 + 0.2;
        full.remainingM = 480;
        // This is 2^53 + 1, which a double cannot hold: passing through one gives
        // 9007199254740992. Both writing and reading must therefore keep it as an integer.
        full.etaS = 9007199254740993;
        QTest::newRow("every field")
            << full
            << QByteArray("{\"mode\":\"walk\",\"active\":true,\"paused\":true,\"lat\":40.7233,\"lon\":-74.003,\"label\":\"SoHo · \\\"NYC\\\"\","
                          "\"speedKmh\":4.8,\"headingDeg\":270.5,\"jitter\":true,\"gcj02\":\"on\",\"progress\":0.30000000000000004,"
                          "\"remainingM\":480,\"etaS\":9007199254740993}");
        // The two coordinates are independent: one may be written without the other.
        QTest::newRow("longitude alone") << roam(QStringLiteral("pin"), true, std::nullopt, 2.5)
                                         << QByteArray("{\"mode\":\"pin\",\"active\":true,\"paused\":false,\"lon\":2.5,\"label\":\"\","
                                                       "\"speedKmh\":0,\"headingDeg\":0,\"jitter\":false,\"gcj02\":\"auto\","
                                                       "\"progress\":0,\"remainingM\":0,\"etaS\":0}");
    }
    void roamEncoding() {
        QFETCH(RoamStatus, status);
        QFETCH(QByteArray, expected);
        const QByteArray text = status.toJson();
        // Compares bytes, so the order of keys matters. A QJsonObject would sort them by name and
        // fail here.
        QCOMPARE(text, expected);
        const Result<RoamStatus> back = RoamStatus::read(js(text.constData()));
        QVERIFY2(back.ok(), qPrintable(back.message()));
        QVERIFY(*back == status);
    }

    void roamEquality() {
        RoamStatus a, b;
        b.etaS = 1;
        QVERIFY(!(a == b));
        // Equal records must have equal hashes. Nothing is asked of a and b, because unequal
        // records may share one.
        QVERIFY(qHash(a) == qHash(RoamStatus()));
    }

    void device_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<DeviceInfo>("expected");

        QTest::newRow("required keys only") << QByteArray(minimalDevice) << true << minimal();
        DeviceInfo full = minimal();
        full.connected = false;
        full.medicOutcome = QStringLiteral("blocked");
        full.platform = QStringLiteral("Android");
        full.stream = QStringLiteral("mjpeg");
        full.roam = roam(QStringLiteral("pin"), true, 1.5, 2.5);
        // The null "medic_rung" counts as absent and the unknown "extra" key is ignored, so
        // neither shows in the expected record.
        QTest::newRow("optional keys") << withDevice("\"connected\": false, \"medic_outcome\": \"blocked\", \"medic_rung\": null, \"platform\": \"Android\", \"stream\": \"mjpeg\", \"roam\": {\"mode\": \"pin\", \"active\": true, \"lat\": 1.5, \"lon\": 2.5}, \"extra\": [1]")
                                       << true << full;
        QTest::newRow("null connected and roam are absent") << withDevice("\"connected\": null, \"roam\": null") << true << minimal();
        QTest::newRow("camel key as written") << QByteArray("{\"key\":\"k1\",\"name\":\"Alpha\",\"index\":3,\"model\":\"iPhone 12\",\"udid\":\"U1\", \"status\":\"ready\",\"consecutiveFailures\":2,\"sessionCount\":5,\"appiumPort\":4723,\"wdaPort\":8100,\"mjpegPort\":9100}")
                                              << true << minimal();
        QTest::newRow("missing wda_port") << QByteArray("{\"key\":\"k1\",\"name\":\"Alpha\",\"index\":3,\"model\":\"m\",\"udid\":\"U1\",\"status\":\"ready\", \"consecutive_failures\":2,\"session_count\":5,\"appium_port\":4723,\"mjpeg_port\":9100}") << false << DeviceInfo();
        // The base text already has a name, so this row is rejected only when the later null takes
        // its place.
        QTest::newRow("null required key") << withDevice("\"name\": null") << false << DeviceInfo();
        QTest::newRow("fractional index") << QByteArray("{\"key\":\"k1\",\"name\":\"Alpha\",\"index\":3.5,\"model\":\"m\",\"udid\":\"U1\",\"status\":\"ready\", \"consecutive_failures\":2,\"session_count\":5,\"appium_port\":4723,\"wda_port\":1,\"mjpeg_port\":9100}") << false << DeviceInfo();
        // An optional key may be missing or null, but once it holds an object that object must be
        // readable.
        QTest::newRow("unreadable roam fails the phone") << withDevice("\"roam\": {\"lat\": \"x\"}") << false << DeviceInfo();
    }
    void device() {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(DeviceInfo, expected);
        const Result<DeviceInfo> r = DeviceInfo::read(js(input.constData()));
        // Comparing the outcome with the expected one covers both kinds of row, and the message
        // says why a read failed unexpectedly.
        QVERIFY2(r.ok() == ok, qPrintable(r.message()));
        if (ok) {
            QVERIFY(*r == expected);
            QCOMPARE(r->id(), expected.key);
        }
    }

    void job_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<JobInfo>("expected");
        JobInfo j;
        j.id = 7;
        j.suite = QStringLiteral("smoke");
        j.priority = 1;
        // The status is kept as the text received, so a state not known here does not fail the
        // job.
        j.status = QStringLiteral("weird_state");
        j.attempts = 0;
        j.enqueuedAt = 1700000000;
        QTest::newRow("unknown status, null and missing times")
            << QByteArray("{\"id\":7,\"suite\":\"smoke\",\"priority\":1,\"status\":\"weird_state\",\"attempts\":0,\"enqueued_at\":1700000000,\"started_at\":null}")
            << true << j;
        JobInfo k = j;
        k.status = QStringLiteral("failed");
        k.appBuild = QStringLiteral("1.2");
        k.deviceKey = QStringLiteral("k1");
        // Times are numbers with a fraction. A quarter and a half are exact in binary, so
        // comparing for equality is sound.
        k.enqueuedAt = 1700000000.25;
        k.startedAt = 1700000001.5;
        k.finishedAt = 1700000002;
        k.resultPath = QStringLiteral("/tmp/r.mp4");
        k.error = QStringLiteral("boom");
        QTest::newRow("every field") << QByteArray("{\"id\":7,\"suite\":\"smoke\",\"app_build\":\"1.2\",\"priority\":1,\"status\":\"failed\", \"device_key\":\"k1\",\"attempts\":0,\"enqueued_at\":1700000000.25,\"started_at\":1700000001.5,\"finished_at\":1700000002, \"result_path\":\"/tmp/r.mp4\",\"error\":\"boom\"}") << true << k;
        QTest::newRow("text time fails") << QByteArray("{\"id\":7,\"suite\":\"s\",\"priority\":1,\"status\":\"queued\",\"attempts\":0,\"enqueued_at\":\"now\"}")
                                         << false << JobInfo();
    }
    void job() {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(JobInfo, expected);
        const Result<JobInfo> r = JobInfo::read(js(input.constData()));
        QVERIFY2(r.ok() == ok, qPrintable(r.message()));
        if (ok)
            QVERIFY(*r == expected);
    }

    void envelopes() {
        QVERIFY(DevicesResponse::read(js("{\"devices\": []}"))->devices.isEmpty());
        // A reply without its list is an error, which keeps it apart from the valid empty list
        // above.
        QVERIFY(!DevicesResponse::read(js("{}")).ok());
        QVERIFY(!JobsResponse::read(js("{}")).ok());
        // One malformed phone makes the whole list unreadable.
        const QByteArray list = "{\"devices\": [" + QByteArray(minimalDevice) + ", {\"key\": \"k2\"}]}";
        QVERIFY(!DevicesResponse::read(js(list.constData())).ok());
        const QByteArray noPort = "{\"devices\": [{\"key\":\"k1\",\"name\":\"Alpha\",\"index\":3,\"model\":\"m\",\"udid\":\"U1\","
                                  "\"status\":\"ready\",\"consecutive_failures\":2,\"session_count\":5,\"appium_port\":4723,"
                                  "\"mjpeg_port\":9100}]}";
        // The message leads from the list to the device and its key. Changing the wording at any
        // of these levels breaks this comparison.
        QCOMPARE(DevicesResponse::read(js(noPort.constData())).message(),
                 QStringLiteral("The reply could not be read: device list devices: device \"wda_port\" is missing."));
        const QByteArray two = "{\"devices\": [" + QByteArray(minimalDevice) + "," + withDevice("\"roam\": {}") + "]}";
        const auto r = DevicesResponse::read(js(two.constData()));
        QVERIFY(r.ok());
        QCOMPARE(r->devices.size(), 2);
    }

    // A port outside 1–65535 names no port, and cut to one it named another
    // (70000 and -5 reached port 80; 2^32 + 8100 reached 8100): the phone is
    // read with that port absent, and the other phones of the list keep
    // theirs.
    void portsThatNameNoPort_data() {
        QTest::addColumn<QByteArray>("key");
        // Both columns are 64 bits wide so that 2^32 + 8100 = 4294975396 reaches the reader whole.
        // Its low 32 bits alone are 8100, which would look like a proper port.
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("read");
        for (const char *key : {"appium_port", "wda_port", "mjpeg_port"}) {
            const QByteArray k(key);
            QTest::addRow("%s 70000", key) << k << qint64(70000) << qint64(0);
            // The rows sit on both edges of the range: 0 and 65536 read as 0, while 1 and 65535
            // are kept.
            QTest::addRow("%s 65536", key) << k << qint64(65536) << qint64(0);
            QTest::addRow("%s -5", key) << k << qint64(-5) << qint64(0);
            QTest::addRow("%s 0", key) << k << qint64(0) << qint64(0);
            QTest::addRow("%s 2^32 + 8100", key) << k << (qint64(1) << 32) + 8100 << qint64(0);
            QTest::addRow("%s 1", key) << k << qint64(1) << qint64(1);
            QTest::addRow("%s 65535", key) << k << qint64(65535) << qint64(65535);
        }
    }
    void portsThatNameNoPort() {
        QFETCH(QByteArray, key);
        QFETCH(qint64, sent);
        QFETCH(qint64, read);
        QJsonObject odd = js(minimalDevice).toObject();
        // Replaces the port already in the object, so the key is not doubled as it would be with
        // withDevice().
        odd.insert(QString::fromLatin1(key), sent);
        odd.insert(QStringLiteral("key"), QStringLiteral("k2"));
        const QJsonObject reply{{QStringLiteral("devices"), QJsonArray{js(minimalDevice), odd}}};
        const Result<DevicesResponse> r = DevicesResponse::read(reply);
        QVERIFY2(r.ok(), qPrintable(r.message()));
        QCOMPARE(r->devices.size(), 2);
        // The ordinary phone ahead of the odd one must come through with its own ports.
        QVERIFY(r->devices[0] == minimal());
        DeviceInfo expected = minimal();
        expected.key = QStringLiteral("k2");
        // Only the port under test changes in the expected record, so the comparison also shows
        // that the other two were left alone.
        if (key == "appium_port")
            expected.appiumPort = read;
        else if (key == "wda_port")
            expected.wdaPort = read;
        else
            expected.mjpegPort = read;
        // A successful read is not enough: the phone stays in the list with 0 for the bad port and
        // its other fields intact.
        QVERIFY(r->devices[1] == expected);
        // A port that is no whole number is still a phone that cannot be read.
        odd.insert(QString::fromLatin1(key), 8100.5);
        QVERIFY(!DeviceInfo::read(odd).ok());
    }

    void deviceListEquality() {
        DeviceInfo a = minimal();
        DeviceInfo b = minimal();
        b.key = QStringLiteral("k2");
        DeviceInfo aMoved = a;
        aMoved.roam = roam(QStringLiteral("pin"), true);
        QVERIFY((QList<DeviceInfo>{a, b}) == (QList<DeviceInfo>{a, b}));
        // A change in the nested roam record is enough to make the lists differ, even though the
        // phone's key is the same.
        QVERIFY((QList<DeviceInfo>{a, b}) != (QList<DeviceInfo>{aMoved, b}));
        // Order counts: the same two phones swapped are a different list.
        QVERIFY((QList<DeviceInfo>{a, b}) != (QList<DeviceInfo>{b, a}));
    }

    void smallReplies() {
        const auto ok = OkResponse::read(js("{\"ok\": true, \"status\": \"done\", \"x\": 1}"));
        // The checks run from left to right, so the record is looked at only after the read
        // succeeded.
        QVERIFY(ok.ok() && ok->ok && ok->status == QStringLiteral("done"));
        // "ok" is required here: a status text alone does not imply success.
        QVERIFY(!OkResponse::read(js("{\"status\": \"done\"}")).ok());
        const auto dev = DevmodeResponse::read(js("{\"ok\": false, \"message\": null}"));
        // The reply reads well although its own "ok" is false; that value is data, not a read
        // error. The null message is absent.
        QVERIFY(dev.ok() && !dev->ok && !dev->message);
        QCOMPARE(IdResponse::read(js("{\"id\": 42}"))->id, 42);
        // A fractional id is refused, since cutting 4.2 to 4 would name another record.
        QVERIFY(!IdResponse::read(js("{\"id\": 4.2}")).ok());
        // After both levels of escaping the first line is the text {"a":1}. It must stay text and
        // not be parsed as an object.
        const auto logs = LogsResponse::read(js("{\"lines\": [\"{\\\"a\\\":1}\", \"b\"]}"));
        QCOMPARE(logs->lines, (QStringList{QStringLiteral("{\"a\":1}"), QStringLiteral("b")}));
        // One entry that is not text fails the whole reply; it is neither skipped nor converted.
        QVERIFY(!LogsResponse::read(js("{\"lines\": [1]}")).ok());
    }
};

QTEST_GUILESS_MAIN(FleetRecordsTest)
#include "FleetRecordsTest.moc"
