#include "SimSignIn.h"
#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"
#include "support/Await.h"
#include "support/Sanitizers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;

// portalsim's storage takes uploads as large as its publishing API says it
// does (a post of up to 300 MiB), writing them to its state folder as they
// come rather than holding them; a body announced past its address's bound
// is refused before any of it is read.
class UploadSimTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QProcess sim;
    QString base;
    QString ca;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    test::PortalSimControl control{net, base};

    QString mediaFolder() const { return tmp.filePath(QStringLiteral("state/media")); }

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

    // Told by the Content-Length alone: no byte of the body is sent.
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
    }
    void aBodyPastItsBoundIsRefusedUnread() {
        QFETCH(QByteArray, head);
        QFETCH(QString, sentence);
        QSslSocket socket;
        QSslConfiguration config = socket.sslConfiguration();
        config.addCaCertificates(ca);
        socket.setSslConfiguration(config);
        QByteArray reply;
        bool closed = false;
        connect(&socket, &QSslSocket::readyRead, this, [&] { reply += socket.readAll(); });
        connect(&socket, &QSslSocket::disconnected, this, [&] { closed = true; });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(QUrl(base).port()));
        QVERIFY2(socket.waitForEncrypted(test::kPatienceMs), qPrintable(socket.errorString()));
        socket.write(head);
        QTRY_VERIFY_WITH_TIMEOUT(closed, test::kPatienceMs);
        QVERIFY2(reply.startsWith("HTTP/1.1 413 "), reply.constData());
        const QByteArray body = reply.mid(reply.indexOf("\r\n\r\n") + 4);
        QCOMPARE(QJsonDocument::fromJson(body).object().value("error").toString(), sentence);
    }
};

QTEST_GUILESS_MAIN(UploadSimTest)
#include "UploadSimTest.moc"
