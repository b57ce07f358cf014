// How the remote stream cuts and decodes: every image of a read in turn, the
// last good one kept, and a buffer that cannot grow without bound.
#include "screens/MJPEGConnection.h"
#include "screens/MJPEGFrameCutter.h"

#include <QBuffer>
#include <QTest>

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

} // namespace

class RemoteStreamTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutsInTurn() {
        const QByteArray a = jpeg(Qt::red), b = jpeg(Qt::green), c = jpeg(Qt::blue);
        MJPEGFrameCutter cutter;
        cutter.append("garbage before" + part(a) + part(b) + part(c).left(40));
        QCOMPARE(cutter.takeNext().value_or(QByteArray()), a);
        QCOMPARE(cutter.takeNext().value_or(QByteArray()), b);
        QVERIFY(!cutter.takeNext());
        cutter.append(part(c).mid(40));
        QCOMPARE(cutter.takeNext().value_or(QByteArray()), c);
        QVERIFY(!cutter.takeNext());
    }

    void splitStartMarker() {
        const QByteArray a = jpeg(Qt::red);
        MJPEGFrameCutter cutter;
        cutter.append(QByteArray("xx") + a.left(1));
        QVERIFY(!cutter.takeNext());
        cutter.append(a.mid(1));
        QCOMPARE(cutter.takeNext().value_or(QByteArray()), a);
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
        QVERIFY(!cutter.takeNext());
        QCOMPARE(cutter.buffered(), kept);
    }

    void lastGoodImageOfARead() {
        MJPEGFrameCutter cutter;
        cutter.append(part(jpeg(Qt::red)) + part(jpeg(Qt::green)) + part(jpeg(Qt::blue)));
        QVERIFY(near(MJPEGConnection::decodeEachCut(cutter).pixelColor(5, 5), Qt::blue));
        QVERIFY(MJPEGConnection::decodeEachCut(cutter).isNull());
    }

    void stopsAtAnImageThatDoesNotDecode() {
        MJPEGFrameCutter cutter;
        cutter.append(part(jpeg(Qt::red)) + part(kBroken) + part(jpeg(Qt::blue)));
        QVERIFY(near(MJPEGConnection::decodeEachCut(cutter).pixelColor(5, 5), Qt::red));
        // What followed the broken one is cut with the next read.
        cutter.append(part(jpeg(Qt::green)));
        QVERIFY(near(MJPEGConnection::decodeEachCut(cutter).pixelColor(5, 5), Qt::green));
    }
};

QTEST_GUILESS_MAIN(RemoteStreamTest)
#include "RemoteStreamTest.moc"
