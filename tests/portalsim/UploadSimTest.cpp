#include "SimSignIn.h"
#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"
#include "support/Await.h"
#include "support/Patience.h"
#include "support/RawTlsExchange.h"
#include "support/Sanitizers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace tovrel;

// portalsim's storage takes uploads as large as its publishing API says it
// does (a post of up to 300 MiB), writing them to its state folder as they
// come rather than holding them, whether told by their length or in chunks;
// a body announced past its address's bound, one whose end cannot be told
// for sure and one the storage refuses on its address and headers are
// answered before any of it is read, and one that stops coming is ended
// with nothing kept.
class UploadSimTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QProcess sim;
    QString base;
    QString ca;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    test::PortalSimControl control{net, base};
    std::unique_ptr<test::SimSession> ada;
    QString token; // ada's

    QString mediaFolder() const { return tmp.filePath(QStringLiteral("state/media")); }
    // What a media folder holds by name: the uploads kept.
    static QStringList files(const QString &folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    quint16 port() const { return quint16(QUrl(base).port()); }
    // How many files in `folder` the simulator holds open: the bodies it is
    // taking in, which have no name there until they are whole.
    static int openIn(const QProcess &process, const QString &folder) {
        const QString fds = QStringLiteral("/proc/") + QString::number(process.processId()) + QStringLiteral("/fd/");
        int open = 0;
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(fds + fd).constData(), target, sizeof target);
            if (n > 0 && QFile::decodeName(QByteArray(target, n)).startsWith(folder + QLatin1Char('/')))
                ++open;
        }
        return open;
    }

    QByteArray exchange(const QByteArray &request, quint16 to) { return test::exchangeOverTls(to, ca, request); }
    static QString error(const QByteArray &reply) {
        const QByteArray body = reply.mid(reply.indexOf("\r\n\r\n") + 4);
        return QJsonDocument::fromJson(body).object().value("error").toString();
    }

    // A new address the storage signed for an upload: its path and query as
    // a request line names them.
    QByteArray signedTarget() {
        const QByteArray reply = exchange("POST /api/media/sign?device=farm-01 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                          "Authorization: Bearer " + token.toUtf8() +
                                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
                                          port());
        const QByteArray body = reply.mid(reply.indexOf("\r\n\r\n") + 4);
        const QUrl url(QJsonDocument::fromJson(body).object().value("uploadUrl").toString());
        if (!url.isValid() || url.path().isEmpty())
            return {};
        return url.path(QUrl::FullyEncoded).toLatin1() + '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    static QByteArray put(const QByteArray &target, const QByteArray &headers) {
        return "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
    }

    // The most memory the simulator has held at once, as the kernel counts it.
    qint64 peakResidentBytes() const {
        QFile status(QStringLiteral("/proc/") + QString::number(sim.processId()) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        return -1;
    }

    static QString sha256(const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp.isValid());
#if TOVREL_ADDRESS_SANITIZER
        // The simulator's memory is measured: AddressSanitizer's allocator
        // would keep every read buffer it freed out of use for a while, so
        // its resident memory would follow what went through, not what it
        // holds.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("quarantine_size_mb=0"));
        sim.setProcessEnvironment(env);
#endif
        START_PORTALSIM_WITH(sim, (QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state-dir"),
                                               tmp.filePath(QStringLiteral("state"))}),
                             base, ca);
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        QVERIFY(ExtraCaCertificates::trust(ca));
        ada = test::signIn(control, transfers, base, QStringLiteral("portalsim-anon-key"),
                           QStringLiteral("ada@harbor.example"));
        token = QCoro::waitFor(ada->client->accessToken()).value_or(QString());
        QVERIFY(!token.isEmpty());
    }
    void cleanupTestCase() {
        sim.kill();
        sim.waitForFinished();
    }

    // A body past the 4 MiB the simulator holds of other requests.
    void anUploadIsStoredWholeAndNeverHeld() {
        const int size = 6'000'000;
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator(size).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        auto ada = test::signIn(control, transfers, base, QStringLiteral("portalsim-anon-key"),
                                QStringLiteral("ada@harbor.example"));
        PublishClient &client = *ada->client;
        const qint64 before = peakResidentBytes();
        QVERIFY(before > 0);

        const Result<QString> ref = test::await(client.uploadMedia(QStringLiteral("device"), QStringLiteral("farm-01"),
                                                                   QStringLiteral("reel"), bytes,
                                                                   QStringLiteral("video/mp4"), client.context()));
        QVERIFY2(ref, qPrintable(ref.message()));
        const qint64 grown = peakResidentBytes() - before;

        QJsonObject stored;
        for (const QJsonValue &m : control.get(QStringLiteral("/_sim/media")).value("media").toArray())
            if (m[QStringLiteral("reference")].toString() == *ref)
                stored = m.toObject();
        QCOMPARE(stored.value("size").toInteger(), qint64(size));
        QCOMPARE(stored.value("sha256").toString(), sha256(bytes));
        QFile kept(QDir(mediaFolder()).filePath(sha256(bytes)));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(sha256(kept.readAll()), sha256(bytes));
        // Nothing of the body is left beside it.
        QCOMPARE(QDir(mediaFolder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".body-")), QStringList());
        // Nowhere near the upload's size: what the socket's buffers hold.
        QVERIFY2(grown < size / 2, qPrintable(QString::number(grown)));
    }

    // Told by the Content-Length or a chunk's size alone: no byte of the body
    // past the bound is sent.
    void aBodyPastItsBoundIsRefusedUnread_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("sentence");
        const QByteArray upload = "PUT /storage/v1/upload/pending/farm-01/a?token=t HTTP/1.1\r\nContent-Type: video/mp4\r\n";
        QTest::newRow("an upload past 300 MiB")
            << upload + "Content-Length: 314572801\r\n\r\n"
            << "The body is larger than the 314572800 bytes this address takes.";
        QTest::newRow("an upload past any number")
            << upload + "Content-Length: 99999999999999999999999\r\n\r\n"
            << "The body is larger than the 314572800 bytes this address takes.";
        QTest::newRow("another address past 4 MiB")
            << QByteArray("POST /api/media/finalize HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n")
            << "The body is larger than the 4194304 bytes this address takes.";
        // Signed: a chunk's size is read only once the storage wants the body.
        const QByteArray target = signedTarget();
        QVERIFY(!target.isEmpty());
        QTest::newRow("a chunk past 300 MiB")
            << put(target, "Content-Type: video/mp4\r\nTransfer-Encoding: chunked\r\n") + "12C00001\r\n"
            << "The body is larger than the 314572800 bytes this address takes.";
        QTest::newRow("chunks adding up past 4 MiB")
            << "POST /api/media/finalize HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400000\r\n" +
                   QByteArray(4 << 20, 'x') + "\r\n1\r\n"
            << "The body is larger than the 4194304 bytes this address takes.";
    }
    void aBodyPastItsBoundIsRefusedUnread() {
        QFETCH(QByteArray, head);
        QFETCH(QString, sentence);
        const QByteArray reply = exchange(head, port());
        QVERIFY2(reply.startsWith("HTTP/1.1 413 "), reply.constData());
        QCOMPARE(error(reply), sentence);
    }

    // What the storage refuses on the address and headers is answered at
    // once: the client reads the refusal without sending the 10 MiB it
    // announced, and reads it as well when it sends them all the same.
    void anUploadRefusedOnItsHeadIsAnsweredBeforeItsBody_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentence");
        const QByteArray target = signedTarget();
        QVERIFY(!target.isEmpty());
        const QByteArray otherToken = target.left(target.indexOf("token=") + 6) + "not-the-token";
        const QByteArray typed = "Content-Type: video/mp4\r\n";
        const QByteArray tenMiB = "Content-Length: 10485760\r\n";
        QTest::newRow("a token it did not sign") << put(otherToken, typed + tenMiB) << 403 << "invalid signature";
        QTest::newRow("a token it did not sign, the body sent all the same")
            << put(otherToken, typed + tenMiB) + QByteArray(10 << 20, 'x') << 403 << "invalid signature";
        QTest::newRow("no token") << put(target.left(target.indexOf('?')), typed + tenMiB) << 403
                                  << "invalid signature";
        QTest::newRow("an address it never signed")
            << put("/storage/v1/upload/pending/farm-01/a?token=t", typed + tenMiB) << 403 << "invalid signature";
        QTest::newRow("chunks under a token it did not sign")
            << put(otherToken, typed + "Transfer-Encoding: chunked\r\n") << 403 << "invalid signature";
        QTest::newRow("no Content-Type") << put(target, tenMiB) << 400 << "Content-Type is required.";
        QTest::newRow("a bearer token as well")
            << put(target, typed + tenMiB + "Authorization: Bearer " + token.toUtf8() + "\r\n") << 400
            << "A signed upload takes no Authorization header.";
    }
    void anUploadRefusedOnItsHeadIsAnsweredBeforeItsBody() {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        QFETCH(QString, sentence);
        const QStringList before = files(mediaFolder());
        const QByteArray reply = exchange(head, port());
        QCOMPARE(QString::fromLatin1(reply.left(12)), QStringLiteral("HTTP/1.1 ") + QString::number(status));
        QVERIFY2(reply.contains("\r\nConnection: close\r\n"), reply.constData());
        QCOMPARE(error(reply), sentence);
        QCOMPARE(openIn(sim, mediaFolder()), 0);
        QCOMPARE(files(mediaFolder()), before);
    }

    // A body is read as its framing says, and only where that framing tells
    // its end for sure; what is refused leaves nothing behind.
    void aBodyIsTakenAsItsFramingSays_data() {
        QTest::addColumn<QByteArray>("framing");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("stored");
        const QByteArray chunked = "Transfer-Encoding: chunked\r\n";
        QTest::newRow("chunks with an extension and a trailer")
            << chunked << QByteArray("5;name=value\r\nhello\r\nA \t; x\r\n, chunked \r\n1\r\n!\r\n0\r\nExpires: 0\r\n\r\n")
            << 200 << QByteArray("hello, chunked !");
        // Past what the server reads in one go, in chunks that end across reads.
        const int size = 3'000'000;
        QByteArray large(size, Qt::Uninitialized);
        QRandomGenerator(size).fillRange(reinterpret_cast<quint32 *>(large.data()), size / 4);
        QByteArray inChunks;
        for (qsizetype at = 0; at < large.size(); at += 70'001) {
            const QByteArray piece = large.mid(at, 70'001);
            inChunks += QByteArray::number(piece.size(), 16).toUpper() + "\r\n" + piece + "\r\n";
        }
        QTest::newRow("3 MB in chunks") << chunked << inChunks + "0\r\n\r\n" << 200 << large;
        QTest::newRow("chunked in another case")
            << QByteArray("Transfer-Encoding: Chunked\r\n") << QByteArray("3\r\nabc\r\n0\r\n\r\n") << 200
            << QByteArray("abc");
        QTest::newRow("the same length twice") << QByteArray("Content-Length: 5\r\nContent-Length: 5\r\n")
                                               << QByteArray("hello") << 200 << QByteArray("hello");
        QTest::newRow("two different lengths") << QByteArray("Content-Length: 5\r\nContent-Length: 6\r\n")
                                               << QByteArray("hello!") << 400 << QByteArray();
        QTest::newRow("a list of different lengths")
            << QByteArray("Content-Length: 5, 6\r\n") << QByteArray("hello!") << 400 << QByteArray();
        QTest::newRow("chunks and a length")
            << chunked + "Content-Length: 16\r\n" << QByteArray("5\r\nhello\r\n0\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("a coding before the chunks")
            << QByteArray("Transfer-Encoding: gzip, chunked\r\n") << QByteArray("0\r\n\r\n") << 501 << QByteArray();
        QTest::newRow("a coding after the chunks")
            << QByteArray("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n") << QByteArray("0\r\n\r\n")
            << 400 << QByteArray();
        QTest::newRow("a chunk size not in hex")
            << chunked << QByteArray("5g\r\nhello\r\n0\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("a chunk longer than its size")
            << chunked << QByteArray("3\r\nhello\r\n0\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("a size line ended by a bare LF")
            << chunked << QByteArray("5\nhello\r\n0\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("a size line past its bound")
            << chunked << "5;" + QByteArray(5000, 'x') + "\r\nhello\r\n0\r\n\r\n" << 400 << QByteArray();
        QTest::newRow("trailers past their bound")
            << chunked << "5\r\nhello\r\n0\r\nX-Pad: " + QByteArray(70'000, 'x') + "\r\n\r\n" << 400 << QByteArray();
    }
    void aBodyIsTakenAsItsFramingSays() {
        QFETCH(QByteArray, framing);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, stored);
        const QByteArray target = signedTarget();
        QVERIFY(!target.isEmpty());
        QStringList expected = files(mediaFolder());
        const QByteArray reply = exchange(put(target, "Content-Type: video/mp4\r\n" + framing) + body, port());
        QCOMPARE(QString::fromLatin1(reply.left(12)), QStringLiteral("HTTP/1.1 ") + QString::number(status));
        if (status == 200) {
            QVERIFY2(error(reply).isEmpty() && reply.contains("\"Key\""), reply.constData());
            QFile kept(QDir(mediaFolder()).filePath(sha256(stored)));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(sha256(kept.readAll()), sha256(stored));
            expected.append(sha256(stored));
            expected.removeDuplicates();
            expected.sort();
        }
        QCOMPARE(openIn(sim, mediaFolder()), 0);
        QCOMPARE(files(mediaFolder()), expected);
    }

    // A body that stops coming is ended after the simulator's pause limit,
    // shortened here: nothing of it is kept, and the address still takes a
    // whole body. A second simulator takes it, started from a copy of this
    // one's state with that limit, so that nothing else runs into it.
    void aBodyThatStopsIsEndedAndNothingKept() {
        const QByteArray target = signedTarget();
        QVERIFY(!target.isEmpty());
        const QString state = tmp.filePath(QStringLiteral("paused"));
        QVERIFY(QDir().mkpath(state + QStringLiteral("/media")));
        // The lock is this simulator's own.
        for (const QString &name : files(tmp.filePath(QStringLiteral("state"))))
            if (name != QLatin1String("lock"))
                QVERIFY(QFile::copy(tmp.filePath(QStringLiteral("state/") + name), state + QLatin1Char('/') + name));
        QProcess paused;
        QString pausedBase;
        QString pausedCa;
        START_PORTALSIM_WITH(paused,
                             (QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state-dir"),
                                          state, QStringLiteral("--pause-limit"),
                                          QString::number(test::kSharedDeadline.count())}),
                             pausedBase, pausedCa);
        const quint16 to = quint16(QUrl(pausedBase).port());

        const QByteArray stopped =
            exchange(put(target, "Content-Type: video/mp4\r\nContent-Length: 1048576\r\n") + QByteArray(1000, 'x'), to);
        QVERIFY2(stopped.startsWith("HTTP/1.1 408 "), stopped.constData());
        QCOMPARE(openIn(paused, state + QStringLiteral("/media")), 0);
        QCOMPARE(files(state + QStringLiteral("/media")), QStringList());
        const QByteArray again = exchange(put(target, "Content-Type: video/mp4\r\nContent-Length: 5\r\n") + "hello", to);
        QVERIFY2(again.startsWith("HTTP/1.1 200 "), again.constData());
        QCOMPARE(files(state + QStringLiteral("/media")), QStringList{sha256("hello")});
        paused.kill();
        paused.waitForFinished();
    }

    // A connection that drops mid-body takes its body file with it; nothing
    // is kept and the address still takes a whole body.
    void aBodyCutOffLeavesNothing() {
        const QByteArray target = signedTarget();
        QVERIFY(!target.isEmpty());
        const QStringList before = files(mediaFolder());
        const std::unique_ptr<QSslSocket> socket = test::connectOverTls(port(), ca);
        QVERIFY(socket);
        socket->write(put(target, "Content-Type: video/mp4\r\nContent-Length: 1048576\r\n") + QByteArray(1000, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(openIn(sim, mediaFolder()), 1, test::kPatienceMs);
        socket->abort();
        QTRY_COMPARE_WITH_TIMEOUT(openIn(sim, mediaFolder()), 0, test::kPatienceMs);
        QCOMPARE(files(mediaFolder()), before);
        const QByteArray again = exchange(put(target, "Content-Type: video/mp4\r\nContent-Length: 6\r\n") + "hello?", port());
        QVERIFY2(again.startsWith("HTTP/1.1 200 "), again.constData());
    }
};

QTEST_GUILESS_MAIN(UploadSimTest)
#include "UploadSimTest.moc"
