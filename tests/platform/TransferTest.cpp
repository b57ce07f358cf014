#include "platform/Transfer.h"
#include "support/FakeHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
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

} // namespace

// How every HTTP client of the app reads a finished reply, against a real
// peer that answers whole, cuts the body short or stalls after the headers.
class TransferTest : public QObject {
    Q_OBJECT
    QNetworkAccessManager net;

    std::unique_ptr<QNetworkReply> fetch(FakeHttpServer &server, int timeoutMs = 5000,
                                         std::optional<Transfer::Bounds> bounds = std::nullopt) {
        QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("thing"))));
        request.setTransferTimeout(timeoutMs);
        std::unique_ptr<QNetworkReply> reply(net.get(request));
        if (bounds)
            Transfer::bound(reply.get(), *bounds);
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(10'000);
        return reply;
    }

private Q_SLOTS:
    void outcomes_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("timedOut");
        const FakeHttpReply ok = FakeHttpReply::raw(200, QByteArray(50, 'x'));
        QTest::newRow("whole") << ok << false << false;
        QTest::newRow("whole error status") << FakeHttpReply::raw(404, "{}") << false << false;
        QTest::newRow("whole server error") << FakeHttpReply::raw(503, "{}") << false << false;
        QTest::newRow("cut short") << FakeHttpReply::truncated(ok, 12) << true << false;
        QTest::newRow("stalled in the body") << FakeHttpReply::stalled(ok, 12) << true << true;
        QTest::newRow("stalled after the headers") << FakeHttpReply::stalled(ok, 0) << true << true;
        QTest::newRow("no answer") << FakeHttpReply::hold() << true << true;
        QTest::newRow("dropped") << FakeHttpReply::drop() << true << false;
    }
    void outcomes() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(bool, failed);
        QFETCH(bool, timedOut);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault(QStringLiteral("/thing"), reply);
        const std::unique_ptr<QNetworkReply> r = fetch(server, 300);
        QVERIFY(r->isFinished());
        QCOMPARE(Transfer::failed(*r), failed);
        QCOMPARE(Transfer::timedOut(*r), timedOut);
        if (timedOut)
            QCOMPARE(Transfer::describe(*r), QStringLiteral("The request timed out."));
        else if (failed)
            QCOMPARE(Transfer::describe(*r), r->errorString());
    }

    // A bounded reply is read as it comes and given up at its size or its
    // deadline, whichever the peer passes first; the transfer timeout alone
    // (here 5 s) never ends a reply that keeps sending.
    void bounds_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<QString>("outcome"); // "whole", "too large" or "timed out"
        const QByteArray kilo(1000, 'k');
        QTest::newRow("at the bound") << FakeHttpReply::raw(200, kilo) << qint64(1000) << 5000 << "whole";
        QTest::newRow("refused at the bound") << FakeHttpReply::raw(404, kilo) << qint64(1000) << 5000 << "whole";
        QTest::newRow("announced past the bound")
            << FakeHttpReply::raw(200, kilo + "!") << qint64(1000) << 5000 << "too large";
        QTest::newRow("unannounced past the bound")
            << FakeHttpReply::unannounced(FakeHttpReply::raw(200, kilo + "!")) << qint64(1000) << 5000 << "too large";
        QTest::newRow("an error status past the bound")
            << FakeHttpReply::unannounced(FakeHttpReply::raw(500, kilo + kilo)) << qint64(1000) << 5000 << "too large";
        QTest::newRow("never ends") << FakeHttpReply::flood(200, kilo) << qint64(1 << 20) << 5000 << "too large";
        QTest::newRow("dripped within the deadline")
            << FakeHttpReply::dripped(FakeHttpReply::raw(200, "0123456789"), 2, 10ms) << qint64(1000) << 5000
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
            fetch(server, 5000, Transfer::Bounds{maxBytes, std::chrono::milliseconds(deadlineMs)});
        QVERIFY(r->isFinished());
        if (outcome == QLatin1String("whole")) {
            QVERIFY(!Transfer::failed(*r));
            QCOMPARE(Transfer::body(*r), reply.body);
            return;
        }
        QVERIFY(Transfer::failed(*r));
        QCOMPARE(Transfer::tooLarge(*r), outcome == QLatin1String("too large"));
        QCOMPARE(Transfer::timedOut(*r), outcome == QLatin1String("timed out"));
        QCOMPARE(Transfer::describe(*r), outcome == QLatin1String("too large") ? Transfer::tooLargeText(maxBytes)
                                                                                : Transfer::timedOutText);
        QVERIFY(Transfer::body(*r).isEmpty() || outcome == QLatin1String("timed out"));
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
        if (afterUpload) {
            QVERIFY2(!Transfer::failed(*reply), qPrintable(Transfer::describe(*reply)));
            QCOMPARE(Transfer::body(*reply), QByteArray("stored"));
            QCOMPARE(server.requestsFor(QStringLiteral("/thing")).first().body.size(), size);
        } else {
            QVERIFY(Transfer::timedOut(*reply));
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
        QVERIFY(Transfer::failed(*reply));
        QVERIFY(!Transfer::timedOut(*reply));
        QVERIFY(Transfer::describe(*reply) != Transfer::timedOutText);

        // Bounds do not change that, and their deadline does not outlive the reply's end.
        std::unique_ptr<QNetworkReply> bounded(net.get(request));
        Transfer::bound(bounded.get(), Transfer::Bounds{1000, 100ms});
        QTRY_COMPARE(server.count(QStringLiteral("/thing")), 2);
        QTRY_COMPARE(server.heldCount(), 1);
        Transfer::abort(bounded.get());
        QTest::qWait(200);
        QVERIFY(Transfer::failed(*bounded));
        QVERIFY(!Transfer::timedOut(*bounded));
        QVERIFY(!Transfer::tooLarge(*bounded));
    }
};

QTEST_GUILESS_MAIN(TransferTest)
#include "TransferTest.moc"
