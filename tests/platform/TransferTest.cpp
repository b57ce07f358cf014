#include "platform/PeerNetwork.h"
#include "platform/Transfer.h"
#include "support/FakeHttpServer.h"
#include "support/FloodServer.h"
#include "support/Patience.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <QTimer>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

using namespace tovrel;
using namespace tovrel::test;

namespace {

// A request body that the client has to send slowly: `size` bytes, a piece
// every `every`, as a file read from a slow disk or a busy line would go.
class TrickledBody final : public QIODevice {
public:
    TrickledBody(qint64 size, qint64 piece, std::chrono::milliseconds every) : m_size(size), m_piece(piece) {
        open(QIODevice::ReadOnly);
        m_timer.setInterval(every);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_released = std::min(m_size, m_released + m_piece);
            if (m_released == m_size)
                m_timer.stop();
            Q_EMIT readyRead();
        });
        m_timer.start();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_released - m_pos + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_pos == m_size && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char *data, qint64 max) override {
        const qint64 n = std::min(max, m_released - m_pos);
        if (n <= 0)
            return m_pos == m_size ? -1 : 0;
        std::memset(data, 'u', size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const qint64 m_size;
    const qint64 m_piece;
    qint64 m_released = 0;
    qint64 m_pos = 0;
    QTimer m_timer;
};

// A finished reply as Qt 6.4 now and then hands one over: no error, a
// status, the length the headers announced, and the body that came.
class FinishedReply final : public QNetworkReply {
public:
    FinishedReply(int status, QByteArray body, std::optional<qint64> announced) : m_body(std::move(body)) {
        setOperation(QNetworkAccessManager::GetOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        if (announced)
            setHeader(QNetworkRequest::ContentLengthHeader, *announced);
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return m_body.size() - m_pos + QNetworkReply::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 max) override {
        const qint64 n = std::min<qint64>(max, m_body.size() - m_pos);
        if (n <= 0)
            return -1;
        std::memcpy(data, m_body.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_pos = 0;
};

// A body of `unpacked` zeros sent compressed ("deflate": the zlib format),
// a thousand to one.
FakeHttpReply compressedZeros(int status, qint64 unpacked) {
    FakeHttpReply reply = FakeHttpReply::raw(status, qCompress(QByteArray(unpacked, '0'), 9).mid(4));
    reply.headers.append({QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("deflate")});
    return reply;
}

} // namespace

// How every HTTP client of the app reads a finished reply, against a real
// peer that answers whole, cuts the body short or stalls after the headers.
class TransferTest : public QObject {
    Q_OBJECT
    QNetworkAccessManager net;

    // One GET of `url` on `network`, bound when bounds are given, waited for
    // until it finished (a minute at most, far past any bound a test sets).
    static std::unique_ptr<QNetworkReply> fetch(QNetworkAccessManager &network, const QUrl &url, int timeoutMs,
                                                std::optional<Transfer::Bounds> bounds = std::nullopt) {
        QNetworkRequest request(url);
        request.setTransferTimeout(timeoutMs);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        if (bounds)
            Transfer::bound(reply.get(), *bounds);
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(60'000);
        return reply;
    }
    std::unique_ptr<QNetworkReply> fetch(FakeHttpServer &server, int timeoutMs = 60'000,
                                         std::optional<Transfer::Bounds> bounds = std::nullopt) {
        return fetch(net, server.baseUrl().resolved(QUrl(QStringLiteral("thing"))), timeoutMs, bounds);
    }

private Q_SLOTS:
    // How a reply came out, bound or not: an answer (an error status
    // included), or why not. Only the rows that wait for a time-out have a
    // short one: the others must not fail because the machine is busy.
    void outcomes_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<int>("refusal");
        const FakeHttpReply ok = FakeHttpReply::raw(200, QByteArray(50, 'x'));
        using R = Transfer::Refusal;
        for (const bool bound : {false, true}) {
            const auto row = [bound](const char *name) -> QTestData & {
                return QTest::addRow("%s%s", name, bound ? ", bound" : "");
            };
            row("whole") << ok << bound << int(R::none);
            row("whole error status") << FakeHttpReply::raw(404, "{}") << bound << int(R::none);
            row("whole server error") << FakeHttpReply::raw(503, "{}") << bound << int(R::none);
            row("cut short") << FakeHttpReply::truncated(ok, 12) << bound << int(R::transport);
            row("stalled in the body") << FakeHttpReply::stalled(ok, 12) << bound << int(R::timedOut);
            row("stalled after the headers") << FakeHttpReply::stalled(ok, 0) << bound << int(R::timedOut);
            row("no answer") << FakeHttpReply::hold() << bound << int(R::timedOut);
            row("dropped") << FakeHttpReply::drop() << bound << int(R::transport);
        }
    }
    void outcomes() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(bool, bound);
        QFETCH(int, refusal);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), reply);
        const auto expected = Transfer::Refusal(refusal);
        const int timeoutMs = expected == Transfer::Refusal::timedOut ? 300 : 60'000;
        const std::unique_ptr<QNetworkReply> r =
            fetch(server, timeoutMs, bound ? std::optional(Transfer::Bounds{1 << 20, std::chrono::hours(1)}) : std::nullopt);
        QVERIFY(r->isFinished());
        const Transfer::Read read = Transfer::read(*r);
        QCOMPARE(int(read.refusal), refusal);
        switch (expected) {
        case Transfer::Refusal::none:
            QCOMPARE(read.status, reply.status);
            QCOMPARE(read.body, reply.body);
            QVERIFY(read.reason.isEmpty());
            break;
        case Transfer::Refusal::timedOut:
            QCOMPARE(read.reason, Transfer::timedOutText);
            QVERIFY(read.body.isEmpty());
            break;
        default:
            QCOMPARE(read.reason, r->errorString());
            QVERIFY(read.body.isEmpty());
            break;
        }
    }

    // Qt 6.4 now and then finishes a reply whose connection closed before
    // the body it announced without an error: a body shorter than its
    // length is no answer. Replies that carry no body may name a length.
    void aBodyShorterThanItsLengthIsCutShort_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announced"); // -1: no length
        QTest::addColumn<bool>("cutShort");
        const QByteArray user = R"({"id":"0b4b6a9c-1d2e-4f30-8a41-5c6d7e8f9a0b"})";
        QTest::newRow("shorter") << 200 << user << qint64(user.size() + 8) << true;
        QTest::newRow("an error status, shorter") << 500 << user << qint64(user.size() + 8) << true;
        QTest::newRow("as long") << 200 << user << qint64(user.size()) << false;
        QTest::newRow("no length") << 200 << user << qint64(-1) << false;
        QTest::newRow("no content") << 204 << QByteArray() << qint64(120) << false;
        QTest::newRow("not modified") << 304 << QByteArray() << qint64(120) << false;
    }
    void aBodyShorterThanItsLengthIsCutShort() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, announced);
        QFETCH(bool, cutShort);
        for (const bool bound : {false, true}) {
            FinishedReply reply(status, body, announced < 0 ? std::nullopt : std::optional(announced));
            if (bound)
                Transfer::bound(&reply, Transfer::Bounds{1 << 20, std::chrono::hours(1)});
            const Transfer::Read read = Transfer::read(reply);
            QCOMPARE(read.ok(), !cutShort);
            if (cutShort) {
                QCOMPARE(read.refusal, Transfer::Refusal::transport);
                QCOMPARE(read.reason, Transfer::cutShortText);
                QVERIFY(read.body.isEmpty());
            } else {
                QCOMPARE(read.status, status);
                QCOMPARE(read.body, body);
            }
        }
    }

    // A compressed body Qt refuses to unpack (past 10 MB at over 40 to 1)
    // is a refused body, whatever status came with it: not an empty answer.
    // One under Qt's limit unpacks and meets the app's own bound.
    void aCompressedBombIsARefusedBody_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("refusal");
        using R = Transfer::Refusal;
        constexpr qint64 mib = 1024 * 1024;
        QTest::newRow("32 MB in 32 KB") << compressedZeros(200, 32 * mib) << 64 * mib << int(R::refusedBody);
        QTest::newRow("behind an error status") << compressedZeros(404, 32 * mib) << 64 * mib << int(R::refusedBody);
        QTest::newRow("within Qt's limit, past the app's bound") << compressedZeros(200, 8 * mib) << 4 * mib
                                                                 << int(R::tooLarge);
        QTest::newRow("unpacks within both") << compressedZeros(200, 2 * mib) << 4 * mib << int(R::none);
    }
    void aCompressedBombIsARefusedBody() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(qint64, maxBytes);
        QFETCH(int, refusal);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), reply);
        const std::unique_ptr<QNetworkReply> r = fetch(server, 60'000, Transfer::Bounds{maxBytes, std::chrono::hours(1)});
        QVERIFY(r->isFinished());
        const Transfer::Read read = Transfer::read(*r);
        QCOMPARE(int(read.refusal), refusal);
        switch (Transfer::Refusal(refusal)) {
        case Transfer::Refusal::refusedBody:
            QCOMPARE(read.reason, Transfer::refusedBodyText);
            QVERIFY(read.unreadable());
            break;
        case Transfer::Refusal::tooLarge:
            QCOMPARE(read.reason, Transfer::tooLargeText(maxBytes));
            break;
        default:
            QCOMPARE(read.body, QByteArray(2 * 1024 * 1024, '0'));
            break;
        }
    }

    // What is read holds what came, not the bound: a short answer under a
    // large bound keeps a buffer of about its own size.
    void aShortAnswerHoldsWhatCame_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::newRow("announced") << FakeHttpReply::raw(200, "hello world");
        QTest::newRow("unannounced") << FakeHttpReply::unannounced(FakeHttpReply::raw(200, "hello world"));
    }
    void aShortAnswerHoldsWhatCame() {
        QFETCH(FakeHttpReply, reply);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), reply);
        const std::unique_ptr<QNetworkReply> r =
            fetch(server, 60'000, Transfer::Bounds{16 * 1024 * 1024, std::chrono::hours(1)});
        const Transfer::Read read = Transfer::read(*r);
        QVERIFY(read.ok());
        QCOMPARE(read.body, QByteArray("hello world"));
        QVERIFY2(read.body.capacity() < 4096, QByteArray::number(read.body.capacity()).constData());
    }

    // A bounded reply is read as it comes and given up at its size or its
    // deadline, whichever the peer passes first; the transfer timeout alone
    // (here 5 s) never ends a reply that keeps sending.
    void bounds_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<QString>("outcome"); // "whole", "too large" or "timed out"
        // Where the bound under test is the size, the deadline is an hour:
        // only the size can end those replies.
        const QByteArray kilo(1000, 'k');
        const int hour = 3'600'000;
        QTest::newRow("at the bound") << FakeHttpReply::raw(200, kilo) << qint64(1000) << hour << "whole";
        QTest::newRow("refused at the bound") << FakeHttpReply::raw(404, kilo) << qint64(1000) << hour << "whole";
        QTest::newRow("announced past the bound")
            << FakeHttpReply::raw(200, kilo + "!") << qint64(1000) << hour << "too large";
        QTest::newRow("unannounced past the bound")
            << FakeHttpReply::unannounced(FakeHttpReply::raw(200, kilo + "!")) << qint64(1000) << hour << "too large";
        QTest::newRow("an error status past the bound")
            << FakeHttpReply::unannounced(FakeHttpReply::raw(500, kilo + kilo)) << qint64(1000) << hour << "too large";
        QTest::newRow("never ends") << FakeHttpReply::flood(200, kilo) << qint64(1 << 20) << hour << "too large";
        QTest::newRow("dripped within the deadline")
            << FakeHttpReply::dripped(FakeHttpReply::raw(200, "0123456789"), 2, 10ms) << qint64(1000) << hour
            << "whole";
        QTest::newRow("dripped past the deadline")
            << FakeHttpReply::dripped(FakeHttpReply::raw(200, kilo), 1, 50ms) << qint64(1000) << 300 << "timed out";
        QTest::newRow("no answer by the deadline") << FakeHttpReply::hold() << qint64(1000) << 300 << "timed out";
    }
    void bounds() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(qint64, maxBytes);
        QFETCH(int, deadlineMs);
        QFETCH(QString, outcome);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), reply);
        const std::unique_ptr<QNetworkReply> r =
            fetch(server, 60'000, Transfer::Bounds{maxBytes, std::chrono::milliseconds(deadlineMs)});
        QVERIFY(r->isFinished());
        const Transfer::Read read = Transfer::read(*r);
        if (outcome == QLatin1String("whole")) {
            QVERIFY2(read.ok(), qPrintable(read.reason));
            QCOMPARE(read.body, reply.body);
            return;
        }
        QCOMPARE(read.refusal,
                 outcome == QLatin1String("too large") ? Transfer::Refusal::tooLarge : Transfer::Refusal::timedOut);
        QCOMPARE(read.unreadable(), outcome == QLatin1String("too large"));
        QCOMPARE(read.reason, outcome == QLatin1String("too large") ? Transfer::tooLargeText(maxBytes)
                                                                     : Transfer::timedOutText);
        QVERIFY(read.body.isEmpty());
        // What was refused was not read on: the peer could write little more
        // than the socket buffers hold before the reply was given up.
        QVERIFY2(server.streamedBytes() < 64 * 1024 * 1024, QByteArray::number(server.streamedBytes()).constData());
    }

    // An upload takes what it takes: with the deadline counted from the end
    // of the body sent, a slow upload is answered in time, where counted
    // from the request it would be given up before its answer could come.
    void deadlineAfterAnUpload_data() {
        QTest::addColumn<bool>("afterUpload");
        QTest::newRow("counted from the end of the upload") << true;
        QTest::newRow("counted from the request") << false;
    }
    void deadlineAfterAnUpload() {
        QFETCH(bool, afterUpload);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), FakeHttpReply::raw(200, "stored"));
        QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("thing"))));
        request.setTransferTimeout(10'000);
        // Three seconds of upload, a deadline of two.
        constexpr qint64 size = 60 * 1024;
        request.setHeader(QNetworkRequest::ContentLengthHeader, size);
        TrickledBody body(size, 1024, 50ms);
        std::unique_ptr<QNetworkReply> reply(net.put(request, &body));
        Transfer::bound(reply.get(), Transfer::Bounds{1000, 2000ms, afterUpload});
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(20'000));
        const Transfer::Read read = Transfer::read(*reply);
        if (afterUpload) {
            QVERIFY2(read.ok(), qPrintable(read.reason));
            QCOMPARE(read.body, QByteArray("stored"));
            QCOMPARE(server.requestsFor(QStringLiteral("/thing")).first().body.size(), size);
        } else {
            QCOMPARE(read.refusal, Transfer::Refusal::timedOut);
        }
    }

    void tooLargeSaysTheBound() {
        QCOMPARE(Transfer::tooLargeText(8 * 1024 * 1024),
                 QStringLiteral("The reply was larger than this app reads (over 8 MB), so none of it was used."));
        QCOMPARE(Transfer::tooLargeText(64 * 1024),
                 QStringLiteral("The reply was larger than this app reads (over 64 KB), so none of it was used."));
    }

    // A reply this app gives up on is cancelled, not timed out.
    void givenUpIsNotATimeout() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), FakeHttpReply::hold());
        QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("thing"))));
        std::unique_ptr<QNetworkReply> reply(net.get(request));
        QTRY_COMPARE(server.heldCount(), 1);
        Transfer::abort(reply.get());
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        const Transfer::Read read = Transfer::read(*reply);
        QCOMPARE(read.refusal, Transfer::Refusal::cancelled);
        QCOMPARE(read.reason, Transfer::cancelledText);

        // Bounds do not change that, and their deadline does not outlive the
        // reply's end: given up before the deadline could pass, it reads as
        // given up once the deadline is long past.
        std::unique_ptr<QNetworkReply> bounded(net.get(request));
        Transfer::bound(bounded.get(), Transfer::Bounds{1000, 100ms});
        Transfer::abort(bounded.get());
        QTest::qWait(200);
        QCOMPARE(Transfer::read(*bounded).refusal, Transfer::Refusal::cancelled);
    }

    // A chunked body that never ends, a megabyte a chunk at full speed: the
    // reply is refused at its bound, where the socket is read, and what Qt
    // took off the socket stays near the bound (without a read buffer its
    // network thread reads the whole flood before the app sees a byte).
    // The manager is free for the next request at once.
    void aChunkedFloodIsRefusedAtItsBound() {
        FloodServer peer(FloodServer::Kind::Chunked, qint64(1) << 30);
        QVERIFY(peer.listening());
        QNetworkAccessManager network;
        constexpr qint64 bound = 8 * 1024 * 1024;
        const std::unique_ptr<QNetworkReply> flooded =
            fetch(network, peer.url(QStringLiteral("flood")), 60'000, Transfer::Bounds{bound, std::chrono::hours(1)});
        QVERIFY(flooded->isFinished());
        const Transfer::Read read = Transfer::read(*flooded);
        QCOMPARE(read.refusal, Transfer::Refusal::tooLarge);
        QCOMPARE(read.reason, Transfer::tooLargeText(bound));
        QVERIFY2(peer.sentBytes() < bound + 64 * 1024 * 1024, QByteArray::number(peer.sentBytes()).constData());

        const std::unique_ptr<QNetworkReply> next =
            fetch(network, peer.url(QStringLiteral("next")), 60'000, Transfer::Bounds{bound, std::chrono::hours(1)});
        const Transfer::Read answer = Transfer::read(*next);
        QVERIFY2(answer.ok(), qPrintable(answer.reason));
        QCOMPARE(answer.body, QByteArray("ok"));
    }

    // Header lines at full speed hold the network thread of the manager
    // that reads them. Its requests end at their deadlines (or when given
    // up), on the main thread, while the flood lasts; another peer's
    // manager answers meanwhile; a retired manager is not deleted while its
    // thread is held (that would hold the deleting thread five seconds),
    // and goes once it is free; the flooded peer's next request is answered
    // once the flood ends. The flood lasts until the test stops it.
    void aHeaderFloodHoldsOnlyItsOwnManager() {
        FloodServer flooding(FloodServer::Kind::Headers, qint64(64) << 30);
        FloodServer other(FloodServer::Kind::Headers);
        QVERIFY(flooding.listening() && other.listening());
        QNetworkAccessManager flooded;
        QNetworkAccessManager otherPeer;
        const Transfer::Bounds oneSecond{1024 * 1024, 1s};

        // Only this app ends the flooded reply, once the flood is on.
        std::unique_ptr<QNetworkReply> first(flooded.get(QNetworkRequest(flooding.url(QStringLiteral("flood")))));
        Transfer::bound(first.get(), Transfer::Bounds{1024 * 1024, std::chrono::hours(1)});
        QTRY_COMPARE_WITH_TIMEOUT(flooding.floods(), 1, 60'000);

        // The manager's thread is on the flood: a request of the same
        // manager ends at its deadline, another manager's is answered.
        auto *retired = new QNetworkAccessManager;
        QNetworkReply *waiting = retired->get(QNetworkRequest(flooding.url(QStringLiteral("flood"))));
        QTRY_COMPARE_WITH_TIMEOUT(flooding.floods(), 2, 60'000);
        std::unique_ptr<QNetworkReply> second = fetch(flooded, flooding.url(QStringLiteral("after")), 60'000, oneSecond);
        QCOMPARE(Transfer::read(*second).refusal, Transfer::Refusal::timedOut);
        const std::unique_ptr<QNetworkReply> elsewhere = fetch(otherPeer, other.url(QStringLiteral("ok")), 60'000,
                                                               Transfer::Bounds{1024 * 1024, std::chrono::hours(1)});
        QCOMPARE(Transfer::read(*elsewhere).body, QByteArray("ok"));
        QVERIFY(flooding.flooding());
        // Given up on the main thread, whatever its manager's thread is on.
        Transfer::abort(first.get());
        QVERIFY(first->isFinished());
        QCOMPARE(Transfer::read(*first).refusal, Transfer::Refusal::cancelled);

        bool gone = false;
        QPointer<QNetworkReply> itsReply(waiting);
        connect(retired, &QObject::destroyed, this, [&gone] { gone = true; });
        PeerNetwork::retire(retired);
        QTRY_VERIFY(!itsReply); // its replies go, as they would with it
        QTest::qWait(500);
        QVERIFY2(!gone && flooding.floods() == 2, "a manager held by a flood was deleted");

        // The held thread first reads what the socket buffers hold of the
        // flood, tens of megabytes of header lines: 5 s of CPU on an idle
        // machine, and as many times that as the machine is busy.
        flooding.stop();
        QTRY_VERIFY_WITH_TIMEOUT(gone, 5 * tovrel::test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!flooding.flooding(), tovrel::test::kPatienceMs);
        const std::unique_ptr<QNetworkReply> back =
            fetch(flooded, flooding.url(QStringLiteral("back")), 60'000, Transfer::Bounds{1024 * 1024, std::chrono::hours(1)});
        const Transfer::Read answer = Transfer::read(*back);
        QVERIFY2(answer.ok(), qPrintable(answer.reason));
        QCOMPARE(answer.body, QByteArray("ok"));
    }

    // The application's managers are one per peer: no two peers share one.
    void eachPeerHasAManagerOfItsOwn() {
        const QList<Peer> peers{Peer::farm,    Peer::backend,     Peer::publishing, Peer::updates,
                                Peer::maps,    Peer::machineLink, Peer::remote};
        QSet<QNetworkAccessManager *> managers;
        for (const Peer peer : peers) {
            managers.insert(&PeerNetwork::of(peer));
            QCOMPARE(&PeerNetwork::of(peer), *managers.constFind(&PeerNetwork::of(peer)));
        }
        QCOMPARE(managers.size(), peers.size());
    }
};

QTEST_GUILESS_MAIN(TransferTest)
#include "TransferTest.moc"
