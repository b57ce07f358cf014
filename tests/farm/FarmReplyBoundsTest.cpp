// What a farm reply may cost, whatever the farm sends: a reply that comes
// slowly ends at its request's deadline, one past the size it can have is
// refused unread, and a list longer than was asked is cut to what was asked.
#include "FarmRequestKinds.h"

#include "farm/FarmClient.h"
#include "farm/ReplyBounds.h"
#include "platform/OffThread.h"
#include "platform/Transfer.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/FloodServer.h"
#include "support/Patience.h"
#include "support/ProcessCounts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QSemaphore>
#include <QThread>

#include <memory>

using namespace tovrel;
using namespace tovrel::test;
using namespace tovrel::test::farmrequests;
using namespace std::chrono_literals;

namespace {

// The sentence a failed request shows, as `make` reads it: whole, or after
// the prefix of the operation that reported it.
bool says(const QString &said, const QString &sentence, Op op) {
    if (op == Op::lease || op == Op::release)
        return said == QLatin1String("status 0");
    return said.endsWith(sentence);
}

} // namespace

class FarmReplyBoundsTest : public QObject {
    Q_OBJECT

    FakeHttpServer *server = nullptr;

private Q_SLOTS:
    void init() {
        server = new FakeHttpServer;
        QVERIFY(server->listen());
        answerTheRest(*server);
    }
    void cleanup() {
        delete server;
        server = nullptr;
    }

    // A reply that keeps coming, a byte at a time, never restarts a pause:
    // each request ends at the deadline of its kind (here the only short
    // one), reported as the farm not answering in time.
    void aReplyThatDripsEndsAtItsDeadline_data() {
        QTest::addColumn<int>("op");
        for (const OpInfo &info : ops())
            QTest::newRow(info.name) << int(info.op);
    }
    void aReplyThatDripsEndsAtItsDeadline() {
        QFETCH(int, op);
        const OpInfo &info = ops()[op];
        FarmClient::Ports ports;
        ports.deadlines = FarmClient::Deadlines{1h, 1h, 1h};
        switch (info.deadline) {
        case FarmClient::Deadline::poll:
            // The two lists of a poll share their deadline: the one that
            // does not trickle must come by it.
            ports.deadlines.poll = info.op == Op::devices || info.op == Op::jobs ? kSharedDeadline : 300ms;
            break;
        case FarmClient::Deadline::read:
            ports.deadlines.read = 300ms;
            break;
        case FarmClient::Deadline::action:
            ports.deadlines.action = 300ms;
            break;
        }
        FarmClient farm(server->baseUrl(), ports);
        // Ten minutes of reply, each pause far shorter than the transfer timeout.
        const QByteArray padded = info.valid + QByteArray(12'000, ' ');
        server->setDefault(info.path, FakeHttpReply::dripped(FakeHttpReply::raw(200, padded), 1, 50ms));

        const std::optional<QString> said = run(farm, info.op);
        QVERIFY2(said, "still waiting on a reply that drips");
        QVERIFY2(says(*said, Transfer::timedOutText, info.op), qPrintable(*said));
        // (On a busy machine the deadline may pass before the request even
        // reached the farm: the deadline ended it all the same.)
        if (info.op == Op::devices || info.op == Op::jobs)
            QVERIFY(farm.connected()); // the other list came
    }

    // A farm that floods its header lines is refused at the header bound,
    // at once: its list's failure names the headers refused, never a farm
    // that did not answer. Once a flood ends, the very next poll reaches
    // the farm again, cycle after cycle; memory and threads stay where they
    // were. (This peer answers the job list with "ok", which no list is:
    // nothing of its polls is read, and the farm counts as unreachable.)
    void aFarmFloodingItsHeadersIsReadAgainAfterEachFlood() {
        // The process's threads before the peer's own come and go with it;
        // the farm's transfers are made first.
        Transfers::of(Peer::farm);
        const int threadsBefore = threadCount();
        auto server = std::make_unique<FloodServer>(FloodServer::Kind::Headers, qint64(64) << 30, "/devices");
        FloodServer &farmPeer = *server;
        QVERIFY(farmPeer.listening());
        FarmClient farm(farmPeer.url(QString()));
        farmPeer.stop();
        await(farm.refresh());
        QCOMPARE(farmPeer.answered(), 2); // both lists were asked and answered
        const qint64 memoryBefore = heldBytes();
        qint64 memoryMost = memoryBefore;
        for (int cycle = 0; cycle < 6; ++cycle) {
            farmPeer.resume();
            const qint64 sentBefore = farmPeer.sentBytes();
            await(farm.refresh());
            QVERIFY2(farmPeer.sentBytes() > sentBefore, "the farm did not flood");
            QCOMPARE(farm.devicesFailure(), std::optional<QString>(Transfer::headersTooLargeText));
            memoryMost = std::max(memoryMost, heldBytes());

            farmPeer.stop();
            const int answeredBefore = farmPeer.answered();
            await(farm.refresh());
            QVERIFY2(farm.devicesFailure() != std::optional<QString>(Transfer::headersTooLargeText),
                     qPrintable(farm.devicesFailure().value_or(QStringLiteral("none"))));
            QCOMPARE(farmPeer.answered(), answeredBefore + 2); // both lists were asked and answered
        }
        QVERIFY2(memoryMost - memoryBefore < 8 * Transfer::mib, QByteArray::number(memoryMost - memoryBefore).constData());
        server.reset(); // its threads joined
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, kPatienceMs);
    }

    // A poll has the ten seconds every farm request has: a device list the
    // farm answers after seven is read, not failed.
    void aPollAnsweredAfterSevenSecondsIsRead() {
        FakeHttpReply slow = FakeHttpReply::raw(200, R"({"devices":[]})", "application/json");
        slow.delay = 7s;
        server->setDefault(QStringLiteral("/devices"), slow);
        FarmClient farm(server->baseUrl());
        const std::optional<QString> said = run(farm, Op::devices);
        QVERIFY(said);
        QVERIFY2(said->isEmpty(), qPrintable(*said));
        QVERIFY(!farm.devicesFailure());
    }

    // A body past the most the reply can bring, whether its length is
    // announced or it just keeps coming, is refused without reading the
    // rest, and said to be too large to read; one at the bound is read.
    void aReplyPastItsBoundIsRefusedUnread_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("body"); // "announced", "unannounced" or "at the bound"
        for (const OpInfo &info : ops())
            for (const char *body : {"announced", "unannounced", "at the bound"})
                QTest::addRow("%s, %s", info.name, body) << int(info.op) << QString::fromLatin1(body);
    }
    void aReplyPastItsBoundIsRefusedUnread() {
        QFETCH(int, op);
        QFETCH(QString, body);
        const OpInfo &info = ops()[op];
        const bool refused = body != QLatin1String("at the bound");
        if (body == QLatin1String("announced"))
            server->setDefault(info.path, FakeHttpReply::raw(200, QByteArray(info.bound + 1, ' ')));
        else if (body == QLatin1String("unannounced"))
            server->setDefault(info.path, FakeHttpReply::flood(200, QByteArray(replybounds::mib, ' ')));
        else
            server->setDefault(info.path, FakeHttpReply::unannounced(FakeHttpReply::raw(
                                              200, info.valid + QByteArray(info.bound - info.valid.size(), ' '))));
        // Only the size can end these: their deadlines are an hour.
        FarmClient::Ports ports;
        ports.deadlines = FarmClient::Deadlines{1h, 1h, 1h};
        FarmClient farm(server->baseUrl(), ports);

        const std::optional<QString> said = run(farm, info.op);
        QVERIFY(said);
        if (!refused) {
            QVERIFY2(said->isEmpty(), qPrintable(*said));
            return;
        }
        QVERIFY2(says(*said, Transfer::tooLargeText(info.bound), info.op), qPrintable(*said));
        // Refused as it passed the bound: little more than the socket
        // buffers hold was sent (the kernel grows a loopback socket's
        // receive buffer up to 32 MB).
        QVERIFY2(server->streamedBytes() < info.bound + 64 * replybounds::mib,
                 QByteArray::number(server->streamedBytes()).constData());
        // The farm answered, with what could not be read: it is not
        // unreachable.
        if (info.op == Op::devices) {
            QVERIFY(farm.connected());
            QCOMPARE(farm.unreadableDevices(), std::optional<QString>(Transfer::tooLargeText(info.bound)));
        }
        if (info.op == Op::jobs)
            QCOMPARE(farm.jobsFailure(), std::optional<QString>(Transfer::tooLargeText(info.bound)));
    }

    // The records of a long reply are read where its text is: a record
    // reader that the main thread runs is as slow as the parse it follows.
    void theRecordsOfALongReplyAreReadWhereItIsParsed_data() {
        QTest::addColumn<bool>("optional");
        QTest::newRow("a record") << false;
        QTest::newRow("a record or null") << true;
    }
    void theRecordsOfALongReplyAreReadWhereItIsParsed() {
        QFETCH(bool, optional);
        QByteArray body = R"({"answer":42})";
        body += QByteArray(2 * offthread::smallReply, ' ');
        server->setDefault(QStringLiteral("/answer"), FakeHttpReply::raw(200, body, "application/json"));
        FarmClient farm(server->baseUrl());
        auto readOn = std::make_shared<QThread *>(nullptr);
        const FarmClient::Read<qint64> read = [readOn](const QJsonValue &value) -> Result<qint64> {
            *readOn = QThread::currentThread();
            return value.toObject().value(QStringLiteral("answer")).toInteger();
        };
        const QString path = QStringLiteral("answer");
        if (optional) {
            const Result<std::optional<qint64>> got = test::await(farm.getOptional<qint64>(path, read));
            QVERIFY(got && *got);
            QCOMPARE(**got, 42);
        } else {
            const Result<qint64> got = test::await(farm.get<qint64>(path, read));
            QVERIFY(got);
            QCOMPARE(*got, 42);
        }
        QVERIFY(*readOn);
        QVERIFY(*readOn != QThread::currentThread());
    }

    // A client closed while a reply is read on a worker ends the request as
    // one closed while it is out does: nothing read after it counts.
    void aClientClosedWhileItReadsEndsTheRequestAsClosed() {
        QByteArray body = R"({"answer":42})";
        body += QByteArray(2 * offthread::smallReply, ' ');
        server->setDefault(QStringLiteral("/answer"), FakeHttpReply::raw(200, body, "application/json"));
        auto *farm = new FarmClient(server->baseUrl());
        auto reading = std::make_shared<QSemaphore>();
        auto carryOn = std::make_shared<QSemaphore>();
        const FarmClient::Read<qint64> read = [reading, carryOn](const QJsonValue &value) -> Result<qint64> {
            reading->release();
            carryOn->acquire();
            return value.toObject().value(QStringLiteral("answer")).toInteger();
        };
        auto got = std::make_shared<std::optional<Result<qint64>>>();
        const auto asking = [](FarmClient *farm, FarmClient::Read<qint64> read,
                               std::shared_ptr<std::optional<Result<qint64>>> got) -> QCoro::Task<void> {
            const QString path = QStringLiteral("answer");
            QCoro::Task<Result<qint64>> request = farm->get<qint64>(path, read);
            got->emplace(co_await std::move(request));
        };
        QCoro::Task<void> running = asking(farm, read, got);
        QTRY_VERIFY_WITH_TIMEOUT(reading->available() == 1, kPatienceMs);
        delete farm;
        carryOn->release();
        QTRY_VERIFY_WITH_TIMEOUT(got->has_value(), kPatienceMs);
        QVERIFY(!**got);
        QCOMPARE((*got)->error().message, QStringLiteral("The farm client was closed."));
    }

    // A farm that ignores the limit of the job poll sends all its jobs:
    // the first 200 are kept, as a farm heeding it would send them, and
    // those after them are not read (one the reader would refuse fails
    // nothing).
    void jobsPastTheLimitAreNotKept() {
        QJsonArray jobs;
        for (int id = 0; id < 5000; ++id)
            jobs.append(QJsonObject{{"id", id}, {"suite", "smoke"}, {"priority", 0}, {"status", "passed"},
                                    {"attempts", 1}, {"enqueued_at", 1.7e9}});
        jobs[300] = QJsonObject{{"id", "not a number"}};
        server->setDefault(QStringLiteral("/jobs"), FakeHttpReply::json(200, QJsonObject{{"jobs", jobs}}));
        FarmClient farm(server->baseUrl());
        QVERIFY(run(farm, Op::jobs));
        QCOMPARE(server->requestsFor(QStringLiteral("/jobs")).last().query, QStringLiteral("limit=200"));
        QVERIFY(!farm.jobsFailure());
        QCOMPARE(farm.jobs().size(), 200);
        QCOMPARE(farm.jobs().first().id, 0);
        QCOMPARE(farm.jobs().last().id, 199);
    }

    // Every caller's tail (the Logs page, an agent's steps, a run's sheet)
    // keeps the newest lines it asked for when the farm sends its whole
    // log: the last ones, in the farm's order. The older ones are not read:
    // texts among them that are no log lines, or no text at all, are
    // neither counted nor a failure.
    void aTailLongerThanAskedKeepsItsNewestLines_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("source");
        QTest::newRow("Logs page") << 300 << QString();
        QTest::newRow("agent steps") << 200 << QStringLiteral("agent");
        QTest::newRow("run sheet") << 60 << QString();
    }
    void aTailLongerThanAskedKeepsItsNewestLines() {
        QFETCH(int, n);
        QFETCH(QString, source);
        const int sent = 10 * n;
        QJsonArray lines;
        for (int i = 0; i < sent; ++i)
            lines.append(QString::fromUtf8(QJsonDocument(QJsonObject{{"ts", 1.7e9 + i}, {"event", "e" + QString::number(i)}})
                                               .toJson(QJsonDocument::Compact)));
        lines[0] = 7;
        lines[sent - n - 1] = QStringLiteral("not a log line");
        server->setDefault(QStringLiteral("/logs/tail"), FakeHttpReply::json(200, QJsonObject{{"lines", lines}}));
        FarmClient farm(server->baseUrl());
        const std::optional<QString> wanted = source.isEmpty() ? std::nullopt : std::optional<QString>(source);
        const Result<FarmClient::LogTail> tail = test::await(farm.fetchLogTail(std::nullopt, n, wanted));
        QVERIFY2(tail.ok(), qPrintable(tail ? QString() : tail.error().message));
        QCOMPARE(tail->lines.size(), n);
        QCOMPARE(tail->unreadable, 0);
        QCOMPARE(tail->lines.first().event, QStringLiteral("e") + QString::number(sent - n));
        QCOMPARE(tail->lines.last().event, QStringLiteral("e") + QString::number(sent - 1));
    }
};

QTEST_GUILESS_MAIN(FarmReplyBoundsTest)
#include "FarmReplyBoundsTest.moc"
