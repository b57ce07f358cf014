#include "platform/CurlTransfers.h"
#include "platform/Transfer.h"
#include "platform/Transfers.h"
#include "support/FakeHttpServer.h"
#include "support/FloodServer.h"
#include "support/Patience.h"
#include "support/ProcessCounts.h"

#include "SimCertificates.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)
Q_DECLARE_METATYPE(tovrel::test::FloodServer::Kind)

using namespace tovrel;
using namespace tovrel::test;

namespace {

// A body of `unpacked` zeros sent compressed ("deflate": the zlib format),
// a thousand to one.
FakeHttpReply compressedZeros(int status, qint64 unpacked) {
    FakeHttpReply reply = FakeHttpReply::raw(status, qCompress(QByteArray(unpacked, '0'), 9).mid(4));
    reply.headers.append({QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("deflate")});
    return reply;
}

// A JSON body sent gzip-compressed, as a peer might without being asked.
FakeHttpReply gzippedJson() {
    FakeHttpReply reply = FakeHttpReply::raw(200, qCompress(QByteArray(2439, '{'), 9).mid(4));
    reply.headers.append({QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("gzip")});
    return reply;
}

// An answer as it goes on the wire: `head` (its status line and header
// lines, each ended), then `body` byte for byte, its framing included; the
// connection closes after it.
FakeHttpReply onTheWire(const QByteArray &head, const QByteArray &body) {
    return FakeHttpReply::verbatim(head + "Connection: close\r\n\r\n" + body);
}

// `payload` framed as one chunk and the last.
QByteArray inChunks(const QByteArray &payload) {
    return QByteArray::number(payload.size(), 16) + "\r\n" + payload + "\r\n0\r\n\r\n";
}

// `body` deflated, which libcurl's gzip unpacks as well.
QByteArray packed(const QByteArray &body) {
    return qCompress(body, 9).mid(4);
}

// `body` packed with the transfer coding `coding` as well as chunked, as
// libcurl would unpack it itself: an answer whose headers name no packing
// of its content.
FakeHttpReply transferCoded(const QByteArray &coding, const QByteArray &body) {
    return onTheWire("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: " + coding +
                         ", chunked\r\n",
                     inChunks(packed(body)));
}

// Certificates made for a test in `folder`, their authority trusted by
// every set of transfers from now on; none when openssl failed.
std::optional<SimCertificates> madeAndTrusted(const QString &folder) {
    QString error;
    std::optional<SimCertificates> made = SimCertificates::make(folder, &error);
    QFile ca(made ? made->caPath : QString());
    if (!made || !ca.open(QIODevice::ReadOnly)) {
        qWarning("certificates not made: %s", qPrintable(error));
        return std::nullopt;
    }
    CurlTransfers::trustAuthorities(ca.readAll());
    return made;
}

Transfer::Request get(const QUrl &url, Transfer::Bounds bounds = {1 << 20, std::chrono::hours(1)}) {
    Transfer::Request request(url);
    request.bounds = bounds;
    request.pause = 60s;
    return request;
}

} // namespace

// How every HTTP request of the app is made and read, against real peers
// that answer whole, cut the body short, stall, flood or pack their bodies.
class TransferTest : public QObject {
    Q_OBJECT
    // A set of its own for each test and row: a connection libcurl keeps to
    // a server of an earlier row would be reused by a later server given the
    // same port, found dead, and retried by libcurl, which then names the
    // retry's failure in the first attempt's words.
    std::unique_ptr<CurlTransfers> transfers;

    // Sends `request` on `on` and waits for its end (a minute at most, far
    // past any bound a test sets).
    static Transfer::Read fetch(Transfers &on, Transfer::Request request) {
        std::shared_ptr<Transfer::Call> call = on.start(std::move(request));
        QSignalSpy finished(call.get(), &Transfer::Call::finished);
        if (!call->isFinished())
            finished.wait(kPatienceMs);
        return call->read();
    }
    Transfer::Read fetch(Transfer::Request request) { return fetch(*transfers, std::move(request)); }
    static QUrl thing(const FakeHttpServer &server) { return server.baseUrl().resolved(QUrl(QStringLiteral("thing"))); }

private Q_SLOTS:
    void init() { transfers = std::make_unique<CurlTransfers>("test-transfers"); }
    void cleanup() { transfers.reset(); }

    // How a transfer came out: an answer (an error status included), or
    // why not. Only the rows that wait for the pause limit have a short one:
    // the others must not fail because the machine is busy.
    void outcomes_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("reason");
        const FakeHttpReply ok = FakeHttpReply::raw(200, QByteArray(50, 'x'));
        using R = Transfer::Refusal;
        QTest::newRow("whole") << ok << int(R::none) << QString();
        QTest::newRow("whole error status") << FakeHttpReply::raw(404, "{}") << int(R::none) << QString();
        QTest::newRow("whole server error") << FakeHttpReply::raw(503, "{}") << int(R::none) << QString();
        QTest::newRow("no body") << FakeHttpReply::raw(204, {}) << int(R::none) << QString();
        QTest::newRow("a redirect is an answer") << [] {
            FakeHttpReply moved = FakeHttpReply::raw(302, "elsewhere");
            moved.headers.append({QByteArrayLiteral("Location"), QByteArrayLiteral("/other")});
            return moved;
        }() << int(R::none) << QString();
        QTest::newRow("cut short") << FakeHttpReply::truncated(ok, 12) << int(R::transport) << Transfer::cutShortText;
        QTest::newRow("cut short before the body")
            << FakeHttpReply::truncated(ok, 0) << int(R::transport) << Transfer::cutShortText;
        QTest::newRow("stalled in the body") << FakeHttpReply::stalled(ok, 12) << int(R::timedOut)
                                             << Transfer::timedOutText;
        QTest::newRow("stalled after the headers")
            << FakeHttpReply::stalled(ok, 0) << int(R::timedOut) << Transfer::timedOutText;
        QTest::newRow("no answer") << FakeHttpReply::hold() << int(R::timedOut) << Transfer::timedOutText;
        QTest::newRow("dropped") << FakeHttpReply::drop() << int(R::transport)
                                 << QStringLiteral("The server closed the connection without answering.");
        // Something listens there, and answers, but not in HTTP.
        QTest::newRow("an SSH server") << FakeHttpReply::verbatim("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n")
                                       << int(R::transport) << Transfer::notHttpText;
        QTest::newRow("a status line of no HTTP")
            << FakeHttpReply::verbatim("HTTP/1.1 abc\r\nContent-Length: 2\r\n\r\nok") << int(R::transport)
            << Transfer::notHttpText;
        QTest::newRow("HTTP/2 in the clear") << FakeHttpReply::verbatim(QByteArray("\0\0\0\x04\0\0\0\0\0", 9))
                                             << int(R::transport) << Transfer::notHttpText;
    }
    void outcomes() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(int, refusal);
        QFETCH(QString, reason);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), reply);
        Transfer::Request request = get(thing(server));
        if (Transfer::Refusal(refusal) == Transfer::Refusal::timedOut)
            request.pause = 1s;
        const Transfer::Read read = fetch(request);
        QCOMPARE(int(read.refusal), refusal);
        QCOMPARE(read.reason, reason);
        if (read.ok()) {
            QCOMPARE(read.status, reply.status);
            QCOMPARE(read.body, reply.body);
            QCOMPARE(server.count(QStringLiteral("/other")), 0);
        } else {
            QVERIFY(read.body.isEmpty());
            QVERIFY(!read.detail.isEmpty());
        }
        QCOMPARE(read.notHttp(), reason == Transfer::notHttpText);
    }

    // Nothing packed is unpacked, nor taken as it came: a compressed body
    // is refused as soon as it starts, whatever its status, size or end.
    // A bomb is not waited out to a time-out.
    void aCompressedBodyIsRefused_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("reason");
        // Compressed, or only framed in a way this app does not read.
        const QString compressed = Transfer::refusedBodyText;
        const QString framed = Transfer::unreadCodingText;
        QTest::newRow("32 MB in 32 KB") << compressedZeros(200, 32 * Transfer::mib) << compressed;
        QTest::newRow("behind an error status") << compressedZeros(404, 32 * Transfer::mib) << compressed;
        QTest::newRow("gzip JSON") << gzippedJson() << compressed;
        QTest::newRow("gzip JSON cut short") << FakeHttpReply::truncated(gzippedJson(), 17) << compressed;
        QTest::newRow("gzip JSON, unannounced") << FakeHttpReply::unannounced(gzippedJson()) << compressed;
        // libcurl undoes a transfer coding before the body reaches the app.
        QTest::newRow("transfer-coded gzip JSON") << transferCoded("gzip", R"({"devices": []})") << compressed;
        QTest::newRow("transfer-coded deflate JSON") << transferCoded("deflate", R"({"devices": []})") << compressed;
        QTest::newRow("transfer-coded 32 MB in 32 KB")
            << transferCoded("gzip", QByteArray(32 * Transfer::mib, '0')) << compressed;
        // A transfer coding libcurl does not undo, or cannot, is refused
        // before it fails on the body in words of its own (a connection
        // broken off): the peer answered.
        const QByteArray json = R"({"devices": []})";
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("a coding of no name known")
            << onTheWire(ok + "Transfer-Encoding: x-foo, chunked\r\n", inChunks(json)) << framed;
        QTest::newRow("chunked with a parameter")
            << onTheWire(ok + "Transfer-Encoding: chunked;q=1\r\n", inChunks(json)) << framed;
        QTest::newRow("brotli that is not")
            << onTheWire(ok + "Transfer-Encoding: br, chunked\r\n", inChunks(json)) << compressed;
        QTest::newRow("gzip after chunked, not gzip")
            << onTheWire(ok + "Transfer-Encoding: chunked, gzip\r\n", inChunks(json)) << compressed;
        QTest::newRow("gzip after chunked")
            << onTheWire(ok + "Transfer-Encoding: chunked, gzip\r\n", inChunks(packed(json))) << compressed;
        QTest::newRow("codings on two lines")
            << onTheWire(ok + "Transfer-Encoding: X-Foo\r\nTransfer-Encoding: chunked\r\n", inChunks(json)) << framed;
        QTest::newRow("gzip on a second line")
            << onTheWire(ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", inChunks(packed(json)))
            << compressed;
        QTest::newRow("chunked twice")
            << onTheWire(ok + "Transfer-Encoding: chunked, chunked\r\n", inChunks(inChunks(json))) << framed;
        // A folded line belongs to the header above it, and a line of
        // blanks ends no headers.
        QTest::newRow("gzip folded under chunked")
            << onTheWire(ok + "Transfer-Encoding: chunked,\r\n gzip\r\n", inChunks(packed(json))) << compressed;
        QTest::newRow("a line of blanks before the codings")
            << onTheWire(ok + "X-Request: 1\r\n \r\nTransfer-Encoding: gzip, chunked\r\n", inChunks(packed(json)))
            << compressed;
        // Nothing later in the same answer takes the refusal back.
        QTest::newRow("gzip, then no content coding")
            << onTheWire(ok + "Transfer-Encoding: gzip, chunked\r\nContent-Encoding: identity\r\n",
                         inChunks(packed(json)))
            << compressed;
        QTest::newRow("gzip content, then identity on a later line")
            << onTheWire(ok + "Content-Encoding: gzip\r\nContent-Encoding: identity\r\n", packed(json)) << compressed;
        QTest::newRow("gzip, then a line like a status line")
            << onTheWire(ok + "Transfer-Encoding: gzip, chunked\r\nHTTP/1.1 200: OK\r\n", inChunks(packed(json)))
            << compressed;
        QTest::newRow("after an interim answer")
            << onTheWire("HTTP/1.1 100 Continue\r\n\r\n" + ok + "Transfer-Encoding: x-foo, chunked\r\n", inChunks(json))
            << framed;
    }
    void aCompressedBodyIsRefused() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, reason);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), reply);
        const Transfer::Read read = fetch(get(thing(server), {64 * Transfer::mib, std::chrono::hours(1)}));
        QVERIFY2(read.refusal == Transfer::Refusal::refusedBody,
                 qPrintable(read.reason + QStringLiteral(" / ") + read.detail));
        QCOMPARE(read.reason, reason);
        QVERIFY(read.unreadable());
        QVERIFY(read.body.isEmpty());
        // Asked for nothing packed.
        QVERIFY(!server.requests().first().hasHeader("Accept-Encoding"));
    }

    // A redirect followed on a connection kept alive: libcurl reads the
    // redirect's chunks off it, trailers and all, before the answer it
    // leads to. Those trailers are no part of that answer: a packed answer
    // is refused as when asked for directly, and a plain one is read whole,
    // over http as over TLS.
    void aFollowedRedirectsTrailersAreNoAnswer_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("trailers");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("body"); // empty: refused
        const QByteArray blank = "X-Checksum: 1\r\n \r\n";
        const QByteArray coding = "X-Checksum: 1\r\nContent-Encoding: gzip\r\n";
        const QByteArray gzipped =
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + inChunks(packed("hello-unpacked"));
        const QByteArray plain = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhere";
        for (const bool tls : {false, true}) {
            const char *over = tls ? ", over TLS" : "";
            QTest::addRow("a blank trailer, then a packed answer%s", over) << tls << blank << gzipped << QByteArray();
            QTest::addRow("a trailer naming a coding, then a plain answer%s", over)
                << tls << coding << plain << QByteArray("here");
        }
    }
    void aFollowedRedirectsTrailersAreNoAnswer() {
        QFETCH(bool, tls);
        QFETCH(QByteArray, trailers);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, body);
        QTemporaryDir folder;
        std::optional<FloodServer::Tls> certificate;
        if (tls) {
            const std::optional<SimCertificates> made = madeAndTrusted(folder.path());
            QVERIFY(made);
            certificate = FloodServer::Tls{made->certificate, made->key};
        }
        const QByteArray moved =
            "HTTP/1.1 302 Found\r\nLocation: /other\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nmoved\r\n0\r\n" +
            trailers + "\r\n";
        FloodServer peer({moved, answer}, certificate);
        QVERIFY(peer.listening());
        Transfer::Request request = get(peer.url(QStringLiteral("thing")));
        request.redirects = Transfer::Redirects::noLessSafe;
        const Transfer::Read read = fetch(request);
        QCOMPARE(peer.answered(), 2);
        if (body.isEmpty()) {
            QVERIFY2(read.refusal == Transfer::Refusal::refusedBody,
                     qPrintable(read.reason + QStringLiteral(" / ") + read.detail + QStringLiteral(" / ") + read.body));
            QCOMPARE(read.reason, Transfer::refusedBodyText);
        } else {
            QVERIFY2(read.ok(), qPrintable(read.reason + QStringLiteral(" / ") + read.detail));
            QCOMPARE(read.status, 200);
            QCOMPARE(read.body, body);
        }
    }

    // A body framed in chunks, or sent as it is, is read whatever the case
    // and blanks of its codings' names; so is one whose coding does not
    // count: an interim answer's, one of no body, a redirect followed.
    void aChunkedBodyIsRead_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray json = R"({"devices": []})";
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("chunked") << onTheWire(ok + "Transfer-Encoding: chunked\r\n", inChunks(json)) << false << 200
                                 << json;
        QTest::newRow("in capitals") << onTheWire(ok + "Transfer-Encoding: CHUNKED\r\n", inChunks(json)) << false
                                     << 200 << json;
        QTest::newRow("identity") << onTheWire(ok + "Transfer-Encoding: identity\r\n", json) << false << 200 << json;
        QTest::newRow("identity and chunked, blanks around")
            << onTheWire(ok + "Transfer-Encoding:  identity ,\tChunked \r\n", inChunks(json)) << false << 200 << json;
        QTest::newRow("on two lines")
            << onTheWire(ok + "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n", inChunks(json))
            << false << 200 << json;
        QTest::newRow("no content coding")
            << onTheWire(ok + "Transfer-Encoding: chunked\r\nContent-Encoding: identity\r\n", inChunks(json)) << false
            << 200 << json;
        QTest::newRow("an interim answer's coding")
            << onTheWire("HTTP/1.1 103 Early Hints\r\nTransfer-Encoding: x-foo\r\n\r\n" + ok +
                             "Transfer-Encoding: chunked\r\n",
                         inChunks(json))
            << false << 200 << json;
        QTest::newRow("no body") << onTheWire("HTTP/1.1 204 No Content\r\nTransfer-Encoding: x-foo, chunked\r\n", {})
                                 << false << 204 << QByteArray();
        QTest::newRow("a redirect followed")
            << onTheWire("HTTP/1.1 302 Found\r\nLocation: /other\r\nTransfer-Encoding: x-foo, chunked\r\n",
                         inChunks("moved"))
            << true << 200 << QByteArray("here");
    }
    void aChunkedBodyIsRead() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(bool, follow);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), reply);
        server.setDefault(QStringLiteral("/other"), FakeHttpReply::raw(200, "here"));
        Transfer::Request request = get(thing(server));
        if (follow)
            request.redirects = Transfer::Redirects::noLessSafe;
        const Transfer::Read read = fetch(request);
        QVERIFY2(read.ok(), qPrintable(read.reason + QStringLiteral(" / ") + read.detail));
        QCOMPARE(read.status, status);
        QCOMPARE(read.body, body);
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
        const Transfer::Read read = fetch(get(thing(server), {16 * Transfer::mib, std::chrono::hours(1)}));
        QVERIFY2(read.ok(), qPrintable(read.reason));
        QCOMPARE(read.body, QByteArray("hello world"));
        QVERIFY2(read.body.capacity() < 4096, QByteArray::number(read.body.capacity()).constData());
    }

    // A reply is read as it comes and given up at its size or its deadline,
    // whichever the peer passes first; the pause limit alone (here a
    // minute) never ends a reply that keeps sending.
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
        const Transfer::Read read = fetch(get(thing(server), {maxBytes, std::chrono::milliseconds(deadlineMs)}));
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
    // from the request it is given up before its answer can come.
    void deadlineAfterAnUpload_data() {
        QTest::addColumn<bool>("afterUpload");
        QTest::newRow("counted from the end of the upload") << true;
        QTest::newRow("counted from the request") << false;
    }
    void deadlineAfterAnUpload() {
        QFETCH(bool, afterUpload);
        FloodServer peer(FloodServer::Kind::SlowReader, 0, "/upload");
        QVERIFY(peer.listening());
        // Four seconds of upload at the least, read 16 MB a second at most,
        // and a deadline of three: what the client's socket buffer holds
        // when its last byte has gone (4 MB at most here, a quarter of a
        // second) is far within it.
        Transfer::Request request(peer.url(QStringLiteral("upload")), "PUT", QByteArray(64 * Transfer::mib, 'u'));
        request.setHeader("Content-Type", "application/octet-stream");
        request.pause = 60s;
        request.bounds = Transfer::Bounds{1000, 3000ms, afterUpload};
        const Transfer::Read read = fetch(request);
        if (afterUpload) {
            QVERIFY2(read.ok(), qPrintable(read.reason));
            QCOMPARE(read.body, QByteArray("stored"));
        } else {
            QCOMPARE(read.refusal, Transfer::Refusal::timedOut);
            QCOMPARE(peer.answered(), 0);
        }
    }

    void tooLargeSaysTheBound() {
        QCOMPARE(Transfer::tooLargeText(8 * 1024 * 1024),
                 QStringLiteral("The reply was larger than this app reads (over 8 MB), so none of it was used."));
        QCOMPARE(Transfer::tooLargeText(64 * 1024),
                 QStringLiteral("The reply was larger than this app reads (over 64 KB), so none of it was used."));
    }

    // A request given up, or let go, is removed at once and reads as
    // cancelled; its end comes from the event loop. Its deadline (get()'s
    // hour) is far past the wait for the server to hold it, however busy
    // the machine: a deadline short enough to wait out here ran out first
    // on a loaded machine, and the call read as timed out before it could
    // be cancelled.
    void aCancelledCallEndsAtOnce() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), FakeHttpReply::hold());
        std::shared_ptr<Transfer::Call> call = transfers->start(get(thing(server)));
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, kPatienceMs);
        QSignalSpy finished(call.get(), &Transfer::Call::finished);
        call->cancel();
        QVERIFY(call->isFinished());
        QCOMPARE(finished.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatienceMs);
        QCOMPARE(call->read().refusal, Transfer::Refusal::cancelled);
        QCOMPARE(call->read().reason, Transfer::cancelledText);
        // The transfer is gone, and its deadline with it: nothing of it ends
        // the call again.
        QTRY_COMPARE_WITH_TIMEOUT(transfers->running(), 0, kPatienceMs);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(call->read().refusal, Transfer::Refusal::cancelled);

        std::shared_ptr<Transfer::Call> letGo = transfers->start(get(thing(server)));
        QTRY_COMPARE_WITH_TIMEOUT(transfers->running(), 1, kPatienceMs);
        letGo.reset();
        QTRY_COMPARE_WITH_TIMEOUT(transfers->running(), 0, kPatienceMs);
    }

    // What is sent is what the request says, and nothing of the
    // environment's: a proxy named there carries nothing, not even the
    // farm's loopback address.
    void sendsWhatTheRequestSays_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET") << QByteArray("GET") << QByteArray();
        QTest::newRow("POST") << QByteArray("POST") << QByteArray(R"({"a":1})");
        QTest::newRow("empty POST") << QByteArray("POST") << QByteArray();
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray(3 * Transfer::mib, 'p');
        QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray(R"({"b":2})");
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
    }
    void sendsWhatTheRequestSays() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        FakeHttpServer server, proxy;
        QVERIFY(server.listen() && proxy.listen());
        server.setDefault(QStringLiteral("/thing"), FakeHttpReply::raw(200, "done"));
        const QByteArray proxyAddress = proxy.baseUrl().toEncoded();
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY"})
            qputenv(name, proxyAddress);
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        Transfer::Request request(thing(server), method, body);
        request.bounds = {1000, std::chrono::hours(1)};
        request.setHeader("Authorization", "Bearer secret").setHeader("Content-Type", "application/json");
        const Transfer::Read read = fetch(request);
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
        QVERIFY2(read.ok(), qPrintable(read.reason));
        QCOMPARE(read.body, QByteArray("done"));
        QCOMPARE(proxy.requests().size(), 0);
        QCOMPARE(server.requests().size(), 1);
        const FakeHttpRequest &sent = server.requests().first();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.body, body);
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer secret"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!sent.hasHeader("Expect"));
    }

    // A header from outside that would end its line early is never sent:
    // it could add headers of its own, or a second request.
    void aHeaderThatBreaksItsLineIsNotSent_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("a line break in a token") << QByteArray("Authorization") << QByteArray("Bearer t\r\nX-Admin: 1");
        QTest::newRow("a lone line feed") << QByteArray("X-Portal-Lease") << QByteArray("L-1\nHost: elsewhere");
        QTest::newRow("a NUL") << QByteArray("apikey") << QByteArray("key\0more", 8);
        QTest::newRow("a colon in the name") << QByteArray("X-A: b") << QByteArray("c");
    }
    void aHeaderThatBreaksItsLineIsNotSent() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), FakeHttpReply::raw(200, "done"));
        Transfer::Request request = get(thing(server));
        request.setHeader(name, value);
        const Transfer::Read read = fetch(request);
        QCOMPARE(read.refusal, Transfer::Refusal::transport);
        QCOMPARE(read.reason, QStringLiteral("The request could not be started."));
        QCOMPARE(server.requests().size(), 0);
    }

    // A route to a loopback port: the request still names its own host.
    void aRoutedRequestNamesItsHost() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), FakeHttpReply::raw(200, "here"));
        Transfer::Request request = get(QUrl(QStringLiteral("http://mac-mini.portal.test:8443/thing")));
        request.loopbackPort = server.port();
        const Transfer::Read read = fetch(request);
        QVERIFY2(read.ok(), qPrintable(read.reason));
        QCOMPARE(server.requests().first().header("Host"), QByteArray("mac-mini.portal.test:8443"));
    }

    // Only a request that says so follows a redirect.
    void redirectsFollowedOnlyWhenAsked() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        FakeHttpReply moved = FakeHttpReply::raw(301, {});
        moved.headers.append({QByteArrayLiteral("Location"), QByteArrayLiteral("/feed")});
        server.setDefault(QStringLiteral("/old"), moved);
        server.setDefault(QStringLiteral("/feed"), FakeHttpReply::raw(200, "feed"));
        Transfer::Request request = get(server.baseUrl().resolved(QUrl(QStringLiteral("old"))));
        QCOMPARE(fetch(request).status, 301);
        QCOMPARE(server.count(QStringLiteral("/feed")), 0);
        request.redirects = Transfer::Redirects::noLessSafe;
        const Transfer::Read followed = fetch(request);
        QCOMPARE(followed.status, 200);
        QCOMPARE(followed.body, QByteArray("feed"));
    }

    // A chunked body that never ends, a megabyte a chunk at full speed: it
    // is refused at its bound, and what the peer could send stays near it.
    // The next request is answered at once.
    void aChunkedFloodIsRefusedAtItsBound() {
        FloodServer peer(FloodServer::Kind::Chunked, qint64(1) << 30);
        QVERIFY(peer.listening());
        constexpr qint64 bound = 8 * Transfer::mib;
        const Transfer::Read read = fetch(get(peer.url(QStringLiteral("flood")), {bound, std::chrono::hours(1)}));
        QCOMPARE(read.refusal, Transfer::Refusal::tooLarge);
        QCOMPARE(read.reason, Transfer::tooLargeText(bound));
        QVERIFY2(peer.sentBytes() < bound + 64 * Transfer::mib, QByteArray::number(peer.sentBytes()).constData());
        const Transfer::Read answer = fetch(get(peer.url(QStringLiteral("next"))));
        QVERIFY2(answer.ok(), qPrintable(answer.reason));
        QCOMPARE(answer.body, QByteArray("ok"));
    }

    // Header lines at full speed, over http and over TLS: each reply is
    // refused at the header bound, at once, with no more of it read, again
    // and again while the flood lasts; memory and threads stay where they
    // were; and the same peer's other requests, and another peer's, are
    // answered meanwhile.
    void aHeaderFloodIsRefusedAtItsBound_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void aHeaderFloodIsRefusedAtItsBound() {
        QFETCH(bool, tls);
        std::optional<FloodServer::Tls> certificate;
        QTemporaryDir folder;
        if (tls) {
            const std::optional<SimCertificates> made = madeAndTrusted(folder.path());
            QVERIFY(made);
            certificate = FloodServer::Tls{made->certificate, made->key};
        }
        // The process's threads before the peer's own come and go with it.
        const int threadsBefore = threadCount();
        auto server = std::make_unique<FloodServer>(FloodServer::Kind::Headers, qint64(64) << 30, "/flood", certificate);
        FloodServer &peer = *server;
        FakeHttpServer other;
        QVERIFY(peer.listening() && other.listen());
        other.setDefault(QStringLiteral("/thing"), FakeHttpReply::raw(200, "other"));

        // Warmed up: the first TLS handshake loads what it needs once.
        QVERIFY2(fetch(get(peer.url(QStringLiteral("warm")))).ok(), "the peer did not answer");
        const qint64 memoryBefore = heldBytes();
        qint64 memoryMost = memoryBefore;
        for (int round = 0; round < 20; ++round) {
            const qint64 sentBefore = peer.sentBytes();
            const Transfer::Read read = fetch(get(peer.url(QStringLiteral("flood"))));
            QCOMPARE(read.refusal, Transfer::Refusal::tooLarge);
            QCOMPARE(read.reason, Transfer::headersTooLargeText);
            QVERIFY(read.unreadable());
            // The peer gets to write what the socket buffers hold, no more.
            QVERIFY2(peer.sentBytes() - sentBefore < 16 * Transfer::mib,
                     QByteArray::number(peer.sentBytes() - sentBefore).constData());
            memoryMost = std::max(memoryMost, heldBytes());
        }
        QVERIFY2(memoryMost - memoryBefore < 8 * Transfer::mib,
                 QByteArray::number(memoryMost - memoryBefore).constData());

        // Floods in flight hold up neither the peer's other requests nor
        // another peer's.
        std::shared_ptr<Transfer::Call> flooding = transfers->start(get(peer.url(QStringLiteral("flood"))));
        std::shared_ptr<Transfer::Call> again = transfers->start(get(peer.url(QStringLiteral("flood"))));
        const Transfer::Read elsewhere = fetch(get(thing(other)));
        QCOMPARE(elsewhere.body, QByteArray("other"));
        const Transfer::Read sameAnswered = fetch(get(peer.url(QStringLiteral("plain"))));
        QCOMPARE(sameAnswered.body, QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(flooding->isFinished() && again->isFinished(), kPatienceMs);
        QCOMPARE(flooding->read().refusal, Transfer::Refusal::tooLarge);

        server.reset(); // its threads joined
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, kPatienceMs);
    }

    // A peer that never answers holds up no later request, of its own or
    // another peer's: a transfer never waits for another.
    void aStuckPeerHoldsNothingUp() {
        FakeHttpServer stuck, other;
        QVERIFY(stuck.listen() && other.listen());
        stuck.setDefault(QStringLiteral("/thing"), FakeHttpReply::hold());
        stuck.setDefault(QStringLiteral("/quick"), FakeHttpReply::raw(200, "quick"));
        other.setDefault(QStringLiteral("/thing"), FakeHttpReply::raw(200, "other"));
        std::vector<std::shared_ptr<Transfer::Call>> held;
        for (int i = 0; i < 12; ++i)
            held.push_back(transfers->start(get(thing(stuck))));
        QTRY_COMPARE_WITH_TIMEOUT(stuck.heldCount(), 12, kPatienceMs);
        QCOMPARE(fetch(get(stuck.baseUrl().resolved(QUrl(QStringLiteral("quick"))))).body, QByteArray("quick"));
        QCOMPARE(fetch(get(thing(other))).body, QByteArray("other"));
        for (const auto &call : held)
            QVERIFY(!call->isFinished());
    }

    // Certificates are checked against the system's authorities and those
    // the app was told to trust besides, never waived.
    void certificatesAreChecked() {
        QTemporaryDir folder;
        QString error;
        const std::optional<SimCertificates> made = SimCertificates::make(folder.path(), &error);
        QVERIFY2(made, qPrintable(error));
        FloodServer peer(FloodServer::Kind::Headers, 0, "/flood", FloodServer::Tls{made->certificate, made->key});
        QVERIFY(peer.listening());
        CurlTransfers fresh("test-fresh");
        // Its authority is a new one, trusted nowhere yet.
        const Transfer::Read unknown = fetch(fresh, get(peer.url(QStringLiteral("plain"))));
        QCOMPARE(unknown.refusal, Transfer::Refusal::transport);
        QCOMPARE(unknown.reason, QStringLiteral("The server's certificate could not be verified."));
        QFile ca(made->caPath);
        QVERIFY(ca.open(QIODevice::ReadOnly));
        CurlTransfers::trustAuthorities(ca.readAll());
        const Transfer::Read trusted = fetch(fresh, get(peer.url(QStringLiteral("plain"))));
        QVERIFY2(trusted.ok(), qPrintable(trusted.reason));
        QCOMPARE(trusted.body, QByteArray("ok"));
    }

    // A certificate names the server it was issued for: one of a trusted
    // authority, but for another name, is refused; the same server asked
    // for by that name is read.
    void aCertificateForAnotherNameIsRefused() {
        QTemporaryDir folder;
        QVERIFY(madeAndTrusted(folder.path()));
        QString error;
        const QString other = QStringLiteral("other.portal.test");
        QVERIFY2(SimCertificates::issue(folder.path(), other, &error), qPrintable(error));
        QFile pem(folder.filePath(other + QStringLiteral(".pem"))), key(folder.filePath(other + QStringLiteral(".key")));
        QVERIFY(pem.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
        FloodServer peer(FloodServer::Kind::Headers, 0, "/flood",
                         FloodServer::Tls{QSslCertificate(&pem), QSslKey(&key, QSsl::Rsa)});
        QVERIFY(peer.listening());

        const Transfer::Read wrongName = fetch(get(peer.url(QStringLiteral("plain"))));
        QCOMPARE(wrongName.refusal, Transfer::Refusal::transport);
        QCOMPARE(wrongName.reason, QStringLiteral("The server's certificate could not be verified."));
        QCOMPARE(peer.answered(), 0);

        Transfer::Request named = get(QUrl(QStringLiteral("https://%1:%2/plain").arg(other).arg(peer.url({}).port())));
        named.loopbackPort = quint16(peer.url({}).port());
        const Transfer::Read read = fetch(named);
        QVERIFY2(read.ok(), qPrintable(read.reason));
        QCOMPARE(read.body, QByteArray("ok"));
    }

    // Over HTTP/2 each failure names what happened as it does over
    // HTTP/1.1: a stream reset inside the body is a body cut short; a
    // header block the HTTP/2 layer refuses (spread over frames without
    // end, or interim answers without end) is headers too large, and the
    // peer sends little more than the socket buffers hold.
    void http2Failures_data() {
        QTest::addColumn<FloodServer::Kind>("kind");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("status");
        using R = Transfer::Refusal;
        QTest::newRow("reset inside the body")
            << FloodServer::Kind::Http2Reset << int(R::transport) << Transfer::cutShortText << 200;
        QTest::newRow("header frames without end")
            << FloodServer::Kind::Http2Continuations << int(R::tooLarge) << Transfer::headersTooLargeText << 0;
        QTest::newRow("interim answers without end")
            << FloodServer::Kind::Http2Interims << int(R::tooLarge) << Transfer::headersTooLargeText << 103;
    }
    void http2Failures() {
        QFETCH(FloodServer::Kind, kind);
        QFETCH(int, refusal);
        QFETCH(QString, reason);
        QFETCH(int, status);
        QTemporaryDir folder;
        const std::optional<SimCertificates> made = madeAndTrusted(folder.path());
        QVERIFY(made);
        FloodServer peer(kind, qint64(1) << 30, "/flood", FloodServer::Tls{made->certificate, made->key});
        QVERIFY(peer.listening());
        const Transfer::Read read = fetch(get(peer.url(QStringLiteral("thing"))));
        QVERIFY2(int(read.refusal) == refusal, qPrintable(read.reason + QStringLiteral(" / ") + read.detail));
        QCOMPARE(read.reason, reason);
        QCOMPARE(read.status, status);
        QVERIFY(read.body.isEmpty());
        QVERIFY2(peer.sentBytes() < 16 * Transfer::mib, QByteArray::number(peer.sentBytes()).constData());
    }

    // A set of transfers torn down while other threads let their calls go
    // (each then deleted from its own thread's event loop): the teardown
    // reaches no call after its thread may have deleted it. The window is
    // narrow and the read would be Qt's own (QObject::thread()), which the
    // address sanitizer does not see: run this under valgrind to find one.
    void aSetTornDownWhileCallsEndElsewhere() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), FakeHttpReply::hold());
        constexpr int threads = 6;
        constexpr int callsEach = 150;
        for (int round = 0; round < 8; ++round) {
            auto set = std::make_unique<CurlTransfers>("test-teardown");
            std::vector<std::unique_ptr<QThread>> workers;
            std::vector<std::unique_ptr<QObject>> contexts;
            std::vector<std::vector<std::shared_ptr<Transfer::Call>>> held(static_cast<size_t>(threads));
            QSemaphore started;
            for (int t = 0; t < threads; ++t) {
                workers.push_back(std::make_unique<QThread>());
                contexts.push_back(std::make_unique<QObject>());
                contexts.back()->moveToThread(workers.back().get());
                workers.back()->start();
                QMetaObject::invokeMethod(contexts.back().get(), [&, t] {
                    for (int i = 0; i < callsEach; ++i)
                        held[size_t(t)].push_back(set->start(get(thing(server))));
                    started.release();
                });
            }
            QVERIFY(started.tryAcquire(threads, kPatienceMs));
            QTRY_VERIFY_WITH_TIMEOUT(set->running() == threads * callsEach, kPatienceMs);
            // Each worker lets its calls go one by one, a millisecond apart,
            // back to its event loop between them so that each is deleted
            // there: a while yet after the set, torn down here, has stopped
            // its thread and goes through the calls it had in flight.
            std::atomic<int> let{0};
            std::function<void(int)> letOneGo = [&](int t) {
                if (held[size_t(t)].empty())
                    return;
                held[size_t(t)].pop_back();
                ++let;
                QTimer::singleShot(1ms, contexts[size_t(t)].get(), [&letOneGo, t] { letOneGo(t); });
            };
            for (int t = 0; t < threads; ++t)
                QMetaObject::invokeMethod(contexts[size_t(t)].get(), [&letOneGo, t] { letOneGo(t); }, Qt::QueuedConnection);
            QTRY_VERIFY_WITH_TIMEOUT(let.load() > 0, kPatienceMs);
            set.reset();
            for (size_t t = 0; t < workers.size(); ++t) {
                QMetaObject::invokeMethod(contexts[t].get(), [&, t] { held[t].clear(); }, Qt::BlockingQueuedConnection);
                QMetaObject::invokeMethod(contexts[t].get(), [] {}, Qt::BlockingQueuedConnection);
                workers[t]->quit();
                QVERIFY(workers[t]->wait(kPatienceMs));
            }
            contexts.clear();
            server.releaseHeld();
        }
    }

    // The application's transfers are one set per peer: no two peers share
    // one.
    void eachPeerHasTransfersOfItsOwn() {
        const QList<Peer> peers{Peer::farm, Peer::backend,     Peer::publishing,    Peer::updates, Peer::maps,
                                Peer::machineLink, Peer::remote, Peer::remoteStreams, Peer::phones};
        QSet<Transfers *> sets;
        for (const Peer peer : peers) {
            sets.insert(&Transfers::of(peer));
            QCOMPARE(&Transfers::of(peer), *sets.constFind(&Transfers::of(peer)));
        }
        QCOMPARE(sets.size(), peers.size());
    }
};

QTEST_GUILESS_MAIN(TransferTest)
#include "TransferTest.moc"
