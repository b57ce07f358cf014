// Starts the built farmsim on a free port and talks to it as the console
// would: farm API, a phone's MJPEG stream and its WebDriverAgent.
#include "support/Patience.h"

#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Passed to the shared farmsim as --token and sent back as the Bearer value, so both sides compare
// the same bytes.
const QByteArray kToken = "test-token-1";

// What send() got back. The status stays 0 when no HTTP answer came, such as after a timeout, and
// json is empty when the body is not a JSON object, so a lookup in it gives an undefined value
// instead of failing.
struct Reply {
    int status = 0;
    QJsonObject json;
    QByteArray raw;
};

} // namespace

// One farmsim runs from initTestCase to cleanupTestCase, and Qt Test calls the slots in the order
// they are declared. State left in that process therefore carries over: the lease test ends with
// farm-02 leased, and the tap test counts on being the first to touch its phone.
class FarmsimProcessTest : public QObject {
    Q_OBJECT

    QProcess m_proc;
    QNetworkAccessManager m_net;
    // The shared farm API's port, 0 until initTestCase reads it. send() also compares against it
    // to decide whether a request carries the token.
    int m_port = 0;

    // Makes Qt's asynchronous request look synchronous by spinning a local event loop until the
    // reply finishes. A null body sends no payload and no content type.
    Reply send(const QByteArray &method, int port, const QString &path, const QJsonObject *body = nullptr,
               bool withToken = true) {
        QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path)));
        // A transfer that stalls this long is aborted, which also emits finished, so the loop
        // below can't spin for good.
        req.setTransferTimeout(tovrel::test::kPatienceMs);
        // Only the shared farm API gets the token. Phone ports and simulators started by
        // startSim() listen elsewhere, so their requests go out without the header.
        if (withToken && port == m_port)
            req.setRawHeader("Authorization", "Bearer " + kToken);
        QNetworkReply *reply = nullptr;
        if (body) {
            req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            reply = m_net.sendCustomRequest(req, method, QJsonDocument(*body).toJson(QJsonDocument::Compact));
        } else {
            reply = m_net.sendCustomRequest(req, method);
        }
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.raw = reply->readAll();
        out.json = QJsonDocument::fromJson(out.raw).object();
        // The manager would otherwise keep each finished reply until it is destroyed itself.
        reply->deleteLater();
        return out;
    }
    Reply get(const QString &path, bool withToken = true) { return send("GET", m_port, path, nullptr, withToken); }
    // Sends a JSON body even by default: a call without one posts an empty object, where get()
    // sends nothing.
    Reply post(const QString &path, const QJsonObject &body = {}) { return send("POST", m_port, path, &body); }

    // Opens the stream and hands each complete JPEG to `accept` until it says
    // stop or `maxFrames` went by. Gives the stream's response head too.
    QByteArray readFrames(int port, int maxFrames, const std::function<bool(const QImage &)> &accept) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!s.waitForConnected(tovrel::test::kPatienceMs))
            return {};
        s.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray buf, head;
        int frames = 0;
        // The patience applies to each wait, not to the whole stream. A closed connection ends the
        // loop as well.
        while (frames < maxFrames && s.waitForReadyRead(tovrel::test::kPatienceMs)) {
            buf += s.readAll();
            if (head.isEmpty() && buf.contains("\r\n\r\n"))
                head = buf.left(buf.indexOf("\r\n\r\n"));
            for (;;) {
                // A JPEG starts with the bytes FF D8 and ends with FF D9. Searching from the start
                // marker on also skips the response head and the part headers in front of the
                // picture.
                const qsizetype start = buf.indexOf("\xff\xd8");
                const qsizetype end = start < 0 ? -1 : buf.indexOf("\xff\xd9", start + 2);
                // The picture is still incomplete: its bytes stay in buf and the next read adds to
                // them.
                if (end < 0)
                    break;
                const QImage img = QImage::fromData(buf.mid(start, end + 2 - start), "JPEG");
                // Drops the picture and all that came before it. With start 100 and end 5000, the
                // image is the 4902 bytes from 100 to 5001, and 5002 bytes go.
                buf.remove(0, end + 2);
                ++frames;
                if (accept(img))
                    return head;
            }
        }
        return head;
    }

    // Starts a farmsim of a test's own and reads the port it listens on.
    static bool startSim(QProcess &sim, const QStringList &args, int *port) {
        if (!tovrel::test::startProgram(sim, QStringLiteral(FARMSIM_PATH), QStringList{"--port", "0", "--no-churn"} + args))
            return false;
        *port = tovrel::test::nextLine(sim).value_or(QString()).section(':', -1).toInt();
        // Without a line, or with no number after its last colon, toInt() gives 0 and the start
        // counts as failed.
        return *port > 0;
    }
    // Asks first and kills only if the process does not end. The state file test starts its second
    // simulator on the same file after this.
    static void stop(QProcess &sim) {
        sim.terminate();
        if (!tovrel::test::ended(sim))
            sim.kill();
    }

private slots:
    void initTestCase() {
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        QVERIFY(tovrel::test::startProgram(m_proc, QStringLiteral(FARMSIM_PATH),
                                           {"--port", "0", "--phones", "2", "--no-churn", "--token", QString::fromLatin1(kToken)}));
        const std::optional<QString> line = tovrel::test::nextLine(m_proc);
        // A failed check returns from the slot, so the line is dereferenced only when there is
        // one.
        QVERIFY2(line, "farmsim printed no first line");
        const QString first = *line;
        QVERIFY2(first.startsWith("farmsim listening on 127.0.0.1:"), qPrintable(first));
        m_port = first.section(':', -1).toInt();
        QVERIFY(m_port > 0);
    }

    void cleanupTestCase() {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
    }

    void devicesNeedTheToken() {
        const Reply devices = get("devices");
        QCOMPARE(devices.status, 200);
        const QJsonArray list = devices.json["devices"].toArray();
        QCOMPARE(list.size(), 2);
        for (const QJsonValue &d : list) {
            QVERIFY(d["mjpeg_port"].toInt() > 0);
            QVERIFY(d["wda_port"].toInt() > 0);
            QCOMPARE(d["status"].toString(), QStringLiteral("ready"));
        }
        const Reply refused = get("devices", false);
        QCOMPARE(refused.status, 401);
        QVERIFY(!refused.json["error"].toString().isEmpty());
    }

    void injected401AnswersOnce() {
        QCOMPARE(post("_sim/faults", {{"path", "jobs"}, {"method", "GET"}, {"status", 401}}).status, 200);
        // The same request goes out twice, so only the used-up fault can explain the change from
        // 401 to 200. The fault names the path without the query.
        QCOMPARE(get("jobs?limit=200").status, 401);
        const Reply next = get("jobs?limit=200");
        QCOMPARE(next.status, 200);
        QVERIFY(next.json["jobs"].isArray());
    }

    void leaseClaimHeartbeatRelease() {
        const Reply take = post("devices/farm-02/lease");
        QCOMPARE(take.status, 200);
        QCOMPARE(post("devices/farm-02/lease").status, 409);
        // Heartbeats carry both the id and the epoch of the lease, a release just the id. The same
        // grant is used before and after the release, where it must turn from 200 to 410.
        const QJsonObject grant{{"lease_id", take.json["lease_id"]}, {"epoch", take.json["epoch"]}};
        QCOMPARE(post("devices/farm-02/lease/heartbeat", grant).status, 200);
        QCOMPARE(post("devices/farm-02/lease/release", {{"lease_id", take.json["lease_id"]}}).status, 200);
        QCOMPARE(post("devices/farm-02/lease/heartbeat", grant).status, 410);
        QCOMPARE(post("devices/farm-02/lease").status, 200);
    }

    void streamSendsJpegFrames() {
        const int port = get("devices").json["devices"][0]["mjpeg_port"].toInt();
        QImage frame;
        const QByteArray head = readFrames(port, 1, [&](const QImage &img) {
            frame = img;
            return true;
        });
        QVERIFY2(head.contains("multipart/x-mixed-replace; boundary="), head.constData());
        QVERIFY(!frame.isNull());
        QCOMPARE(frame.size(), QSize(390, 844));
    }

    // What the operator set up outlives the process; a damaged state file
    // stops the start with a word instead of being written over.
    void stateFileOutlivesTheProcess() {
        // Declared before the processes, so it is destroyed after them and the folder outlasts
        // each simulator using it.
        QTemporaryDir dir;
        const QString file = dir.filePath("farm.json");
        QProcess first;
        int port = 0;
        QVERIFY(startSim(first, {"--phones", "2", "--state-file", file}, &port));
        const QJsonObject task{{"name", "Likes"}, {"kind", "nl"}, {"body", "Like a post"}};
        QCOMPARE(send("POST", port, "tasks", &task).status, 200);
        const QJsonObject context{{"notes", "Top shelf"}};
        QCOMPARE(send("POST", port, "devices/farm-02/context", &context).status, 200);
        stop(first);

        QProcess second;
        // Asks for five phones although the file holds two: the count of 2 below shows that the
        // saved state wins over the option.
        QVERIFY(startSim(second, {"--phones", "5", "--state-file", file}, &port));
        QCOMPARE(send("GET", port, "devices").json["devices"].toArray().size(), 2);
        QCOMPARE(send("GET", port, "tasks").json["tasks"][0]["name"].toString(), QStringLiteral("Likes"));
        QCOMPARE(send("GET", port, "devices/farm-02/context").json["notes"].toString(), QStringLiteral("Top shelf"));
        stop(second);

        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Cut off inside the array, so it can't be parsed as JSON.
        damaged.write("{\"version\": 1, \"phones\": [");
        damaged.close();
        QProcess third;
        third.start(QStringLiteral(FARMSIM_PATH), {"--port", "0", "--state-file", file});
        QVERIFY(tovrel::test::ended(third));
        QCOMPARE(third.exitCode(), 1);
        const QString said = QString::fromUtf8(third.readAllStandardError());
        QVERIFY2(said.contains(file) && said.contains("remove it"), qPrintable(said));
        // No listening line may appear, since a caller would take it for a successful start.
        QVERIFY(third.readAllStandardOutput().isEmpty());
    }

    // The state file lies in the user's state folder: a FIFO there (nothing
    // writes to it) stops the start at once with a word, like a damaged file.
    void aFifoAtTheStateFileStopsTheStartAtOnce() {
        QTemporaryDir dir;
        const QString file = dir.filePath("farm.json");
        // Opening a FIFO for reading normally blocks until a writer opens it, so a plain open
        // would hang here.
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        QProcess sim;
        sim.start(QStringLiteral(FARMSIM_PATH), {"--port", "0", "--state-file", file});
        // Kept in a variable so that a hanging process is killed before the check below can leave
        // the test.
        const bool ended = tovrel::test::ended(sim);
        if (!ended)
            sim.kill();
        QVERIFY2(ended, "farmsim waited on the FIFO");
        QCOMPARE(sim.exitCode(), 1);
        const QString said = QString::fromUtf8(sim.readAllStandardError());
        QVERIFY2(said.contains(file + " cannot be read (not a regular file)") && said.contains("remove it"), qPrintable(said));
    }

    void refusesARateOutOfRange_data() {
        // 0 and 61 fail as numbers, "fast" as text, and all three must end with the same message
        // and exit code 2.
        QTest::addColumn<QString>("fps");
        QTest::newRow("none") << QStringLiteral("0");
        QTest::newRow("too many") << QStringLiteral("61");
        QTest::newRow("not a number") << QStringLiteral("fast");
    }
    void refusesARateOutOfRange() {
        QFETCH(QString, fps);
        QProcess sim;
        sim.start(QStringLiteral(FARMSIM_PATH), {"--port", "0", "--fps", fps});
        QVERIFY(tovrel::test::ended(sim));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardError().contains("out of range"));
    }

    void wdaTapShowsOnTheStream() {
        const QJsonObject phone = get("devices").json["devices"][0].toObject();
        const int wda = phone["wda_port"].toInt();
        const QJsonObject caps{{"capabilities", QJsonObject{{"alwaysMatch", QJsonObject{}}}}};
        const Reply session = send("POST", wda, "session", &caps);
        QCOMPARE(session.status, 200);
        const QString sid = session.json["value"]["sessionId"].toString();
        QVERIFY(!sid.isEmpty());
        // The window has the size of the stream's frames, 390 by 844, so the point tapped below is
        // also the pixel to look at.
        const Reply size = send("GET", wda, "session/" + sid + "/window/size");
        QCOMPARE(size.json["value"]["width"].toInt(), 390);
        QCOMPARE(size.json["value"]["height"].toInt(), 844);

        // A W3C pointer sequence for one finger: move to (98, 700), press, hold for 25 ms, lift.
        // It must be recorded as a single touch of kind "tap".
        const QJsonObject tap{{"actions", QJsonArray{QJsonObject{
            {"type", "pointer"}, {"id", "finger1"}, {"parameters", QJsonObject{{"pointerType", "touch"}}},
            {"actions", QJsonArray{QJsonObject{{"type", "pointerMove"}, {"duration", 0}, {"x", 98}, {"y", 700}},
                                   QJsonObject{{"type", "pointerDown"}, {"button", 0}},
                                   QJsonObject{{"type", "pause"}, {"duration", 25}},
                                   QJsonObject{{"type", "pointerUp"}, {"button", 0}}}}}}}};
        const Reply done = send("POST", wda, "session/" + sid + "/actions", &tap);
        QCOMPARE(done.status, 200);
        QVERIFY(done.json.contains("value") && done.json["value"].isNull());

        const QJsonArray touches = get("_sim/touches?device=" + phone["key"].toString()).json["touches"].toArray();
        QCOMPARE(touches.size(), 1);
        QCOMPARE(touches[0]["kind"].toString(), QStringLiteral("tap"));

        bool seen = false;
        readFrames(phone["mjpeg_port"].toInt(), 30, [&](const QImage &img) {
            const QColor c = img.pixelColor(98, 700);
            // JPEG is lossy, so the mark is matched by ranges: (230, 40, 170) passes, while white
            // fails on its green. The first match ends the reading, otherwise it goes on towards
            // 30 frames.
            seen = c.red() > 200 && c.green() < 70 && c.blue() > 120 && c.blue() < 220;
            return seen;
        });
        QVERIFY2(seen, "no frame showed the tap");

        // Sends the tap that just worked, so only the unknown session id can cause the 404.
        const Reply stale = send("POST", wda, "session/unknown/actions", &tap);
        QCOMPARE(stale.status, 404);
        QCOMPARE(stale.json["value"]["error"].toString(), QStringLiteral("invalid session id"));
    }
};

// Supplies main() with the application object that the event loops and network classes need. The
// moc include follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(FarmsimProcessTest)
#include "FarmsimProcessTest.moc"
