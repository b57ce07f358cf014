// How the remote stream cuts and decodes: the newest image at once, older
// ones dropped undecoded however long the worker was away, and a buffer
// that cannot grow without bound.
#include "screens/FakeMJPEGSource.h"
#include "screens/MJPEGConnection.h"
#include "screens/MJPEGFrameCutter.h"
#include "screens/StreamFrame.h"
#include "support/Patience.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTest>

#include <memory>

using namespace tovrel;

namespace {

QByteArray jpeg(QColor colour, QSize size = QSize(12, 26)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

QByteArray part(const QByteArray &image) {
    return "--frame\r\nContent-Type: image/jpeg\r\n\r\n" + image + "\r\n";
}

bool near(QColor a, QColor b) {
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
}

// Bytes that begin and end like a JPEG but are none.
const QByteArray kBroken = QByteArray::fromHex("FFD8FFE000104A464946FFD9");

// A phone's screen at its full size, as a remote Mac sends it: about
// 145 KB of JPEG, noise but for a block of `colour` at its centre.
QByteArray fullSizeFrame(QColor colour) {
    QImage image(QSize(590, 1278), QImage::Format_RGB32);
    QRandomGenerator random(quint32(colour.rgb()));
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    const QRect centre(image.width() / 2 - 60, image.height() / 2 - 60, 120, 120);
    for (int y = centre.top(); y <= centre.bottom(); ++y)
        for (int x = centre.left(); x <= centre.right(); ++x)
            image.setPixel(x, y, colour.rgb());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 30);
    return bytes;
}

// A remote stream's connection to a fake source, with what it hands over.
struct Remote {
    FakeMJPEGSource source;
    std::shared_ptr<MJPEGConnection::Mailbox> mailbox = std::make_shared<MJPEGConnection::Mailbox>();
    MJPEGConnection *connection = nullptr;
    QList<QImage> shown;

    Remote() {
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/stream").arg(source.port()));
        connection = new MJPEGConnection(Transfer::Request(url), mailbox, nullptr, MJPEGConnection::Decoding::whole);
        QObject::connect(connection, &MJPEGConnection::handOver, &source, [this] {
            if (const auto taken = mailbox->take())
                shown.append(taken->frame.images().constFirst());
        }, Qt::QueuedConnection);
        connection->resume();
    }
    ~Remote() { connection->cancel(); }
    QColor centreShown() const {
        const QImage &last = shown.constLast();
        return last.pixelColor(last.width() / 2, last.height() / 2);
    }
};

} // namespace

class RemoteStreamTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutsTheNewest() {
        const QByteArray a = jpeg(Qt::red), b = jpeg(Qt::green), c = jpeg(Qt::blue);
        MJPEGFrameCutter cutter;
        cutter.append("garbage before" + part(a) + part(b) + part(c).left(40));
        int passedOver = 0;
        QCOMPARE(cutter.takeNewest(&passedOver).value_or(QByteArray()), b);
        QCOMPARE(passedOver, 1);
        QVERIFY(!cutter.takeNewest());
        cutter.append(part(c).mid(40));
        QCOMPARE(cutter.takeNewest().value_or(QByteArray()), c);
        QVERIFY(!cutter.takeNewest());
    }

    void splitStartMarker() {
        const QByteArray a = jpeg(Qt::red);
        MJPEGFrameCutter cutter;
        cutter.append(QByteArray("xx") + a.left(1));
        QVERIFY(!cutter.takeNewest());
        cutter.append(a.mid(1));
        QCOMPARE(cutter.takeNewest().value_or(QByteArray()), a);
    }

    void unfinishedImageIsBounded_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("kept");
        QTest::newRow("4,000,000 kept") << qsizetype(4'000'000) << qsizetype(4'000'000);
        QTest::newRow("4,000,001 emptied") << qsizetype(4'000'001) << qsizetype(0);
    }
    void unfinishedImageIsBounded() {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, kept);
        // A start marker and no end: the bytes from the marker on count.
        QByteArray bytes(size, 'a');
        bytes[0] = char(0xFF);
        bytes[1] = char(0xD8);
        MJPEGFrameCutter cutter;
        cutter.append("junk");
        cutter.append(bytes);
        QVERIFY(!cutter.takeNewest());
        QCOMPARE(cutter.buffered(), kept);
    }

    // The newest image of what came is shown; one that does not decode is
    // dropped, and the last good one stays on screen.
    void showsTheNewestImageOfARead() {
        Remote remote;
        QTRY_COMPARE_WITH_TIMEOUT(remote.source.open(), 1, test::kPatienceMs);
        remote.source.push(jpeg(Qt::red) + "\r\n--frame\r\n\r\n" + jpeg(Qt::green));
        QTRY_COMPARE_WITH_TIMEOUT(remote.shown.size(), 1, test::kPatienceMs);
        QVERIFY(near(remote.centreShown(), Qt::green));
        remote.source.push(kBroken);
        remote.source.push(jpeg(Qt::blue) + "\r\n--frame\r\n\r\n" + kBroken);
        remote.source.push(jpeg(Qt::yellow));
        QTRY_COMPARE_WITH_TIMEOUT(remote.shown.size(), 2, test::kPatienceMs);
        QVERIFY(near(remote.centreShown(), Qt::yellow));
    }

    // Full-size frames that come while the worker is held up are read off
    // the socket at once and passed over undecoded: once free again, the
    // worker decodes the newest alone, which is then shown. None of them
    // waits in the socket to be decoded in turn behind the others.
    void aStalledWorkerShowsTheNewestFrameNext() {
        Remote remote;
        QTRY_COMPARE_WITH_TIMEOUT(remote.source.open(), 1, test::kPatienceMs);
        remote.source.push(fullSizeFrame(Qt::red));
        QTRY_COMPARE_WITH_TIMEOUT(remote.shown.size(), 1, test::kPatienceMs);

        QSemaphore entered, resume;
        QMetaObject::invokeMethod(remote.connection, [&entered, &resume] {
            entered.release();
            resume.acquire();
        }, Qt::QueuedConnection);
        QVERIFY(entered.tryAcquire(1, test::kPatienceMs));
        const QList<QColor> colours{Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::gray,
                                    Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkCyan, Qt::darkMagenta, Qt::white};
        const qint64 before = remote.source.pushedBytes();
        for (const QColor &colour : colours)
            remote.source.push(fullSizeFrame(colour));
        const qint64 pushed = remote.source.pushedBytes() - before;
        QVERIFY2(pushed > 12 * 100 * 1024, QByteArray::number(pushed).constData());
        // Everything has left the source and been taken off the socket: the
        // first frame's bytes and the twelve frames' bytes, boundaries and
        // part headers included, so the last frame is whole.
        QTRY_VERIFY_WITH_TIMEOUT(remote.source.flushed(), test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(remote.connection->bytesTaken() >= remote.source.pushedBytes(), test::kPatienceMs);
        resume.release();

        QTRY_COMPARE_WITH_TIMEOUT(remote.shown.size(), 2, test::kPatienceMs);
        QVERIFY(near(remote.centreShown(), Qt::white));
        QTest::qWait(100);
        QCOMPARE(remote.shown.size(), 2);
    }
};

QTEST_GUILESS_MAIN(RemoteStreamTest)
#include "RemoteStreamTest.moc"
