#include "screens/FrameMailbox.h"
#include "screens/JpegDecoder.h"
#include "screens/MJPEGFrameCutter.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace tovrel;

namespace {

QByteArray jpegOf(QColor colour, QSize size = QSize(8, 16)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QByteArray part(const QByteArray &jpeg) {
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
           "\r\n\r\n" + jpeg + "\r\n";
}

// Feeds `stream` in pieces of `step` bytes and collects every frame the
// cutter hands out along the way.
QList<QByteArray> cutAll(const QByteArray &stream, qsizetype step) {
    MJPEGFrameCutter cutter;
    QList<QByteArray> frames;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        cutter.append(stream.mid(at, step));
        if (auto frame = cutter.takeNewest())
            frames.append(*frame);
    }
    return frames;
}

} // namespace

class FramesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutsFramesOutOfAnyFraming_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qsizetype>("step");
        QTest::addColumn<QList<QByteArray>>("expected");
        const QByteArray a = jpegOf(Qt::red), b = jpegOf(Qt::green), c = jpegOf(Qt::blue);
        QTest::newRow("multipart, one frame per read") << part(a) + part(b) << qsizetype(part(a).size())
                                                       << QList<QByteArray>{a, b};
        // Every split position of both markers is crossed with 1-byte reads.
        QTest::newRow("byte by byte") << part(a) + part(b) << qsizetype(1) << QList<QByteArray>{a, b};
        QTest::newRow("garbage between frames")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\n\xff\x00junk\xff") + a + QByteArray("\xff\xd9\xffnoise") + b
            << qsizetype(7) << QList<QByteArray>{a, b};
        // Three complete frames in one read: only the newest comes out.
        QTest::newRow("three in one read") << part(a) + part(b) + part(c) << qsizetype(1 << 20)
                                           << QList<QByteArray>{c};
        QTest::newRow("shortest candidate") << QByteArray("xx\xff\xd8\xff\xd9yy", 8) << qsizetype(100)
                                            << QList<QByteArray>{QByteArray("\xff\xd8\xff\xd9", 4)};
        QTest::newRow("no end marker") << QByteArray("\xff\xd8") + QByteArray(5000, 'x') << qsizetype(100)
                                       << QList<QByteArray>{};
    }
    void cutsFramesOutOfAnyFraming() {
        QFETCH(QByteArray, stream);
        QFETCH(qsizetype, step);
        QFETCH(QList<QByteArray>, expected);
        QCOMPARE(cutAll(stream, step), expected);
    }

    void keepsAnUnfinishedFrameAcrossReads() {
        MJPEGFrameCutter cutter;
        const QByteArray a = jpegOf(Qt::red);
        cutter.append(QByteArray("preamble") + a.left(a.size() - 1));
        QVERIFY(!cutter.takeNewest());
        QCOMPARE(cutter.buffered(), a.size() - 1); // the preamble is gone, the frame kept
        cutter.append(a.right(1));
        QCOMPARE(cutter.takeNewest().value_or(QByteArray()), a);
        QCOMPARE(cutter.buffered(), 0);
    }

    void dropsAnOversizedFrame() {
        MJPEGFrameCutter cutter;
        // A start marker and no end: kept up to 4,000,000 bytes, then all
        // of it goes at once.
        cutter.append(QByteArray("\xff\xd8", 2));
        for (int i = 0; i < 3; ++i) {
            cutter.append(QByteArray(1'000'000, '\x11'));
            QVERIFY(!cutter.takeNewest());
        }
        cutter.append(QByteArray(999'998, '\x11'));
        QVERIFY(!cutter.takeNewest());
        QCOMPARE(cutter.buffered(), 4'000'000);
        cutter.append(QByteArray(1, '\x22'));
        QVERIFY(!cutter.takeNewest());
        QCOMPARE(cutter.buffered(), 0);
        // The tail of the dropped frame, end marker included, yields
        // nothing; the next whole frame comes through.
        const QByteArray a = jpegOf(Qt::red);
        cutter.append(QByteArray(1000, '\x33') + QByteArray("\xff\xd9", 2) + part(a));
        QCOMPARE(cutter.takeNewest().value_or(QByteArray()), a);
    }

    void decodesOnlyRealImages() {
        const QImage image = JpegDecoder::decode(jpegOf(Qt::blue, QSize(390, 844)));
        QCOMPARE(image.size(), QSize(390, 844));
        QVERIFY(JpegDecoder::decode(QByteArray("\xff\xd8\xff\xd9", 4)).isNull());
    }

    void mailboxFencesOtherGenerations() {
        FrameMailbox<int> box;
        QVERIFY(!box.offer(1, QUuid::createUuid())); // nothing active yet
        const QUuid first = box.activate();
        QVERIFY(box.offer(1, first));
        QVERIFY(!box.offer(2, first)); // a hand-over is already due
        const QUuid second = box.activate();   // the pending frame is dropped
        QVERIFY(!box.offer(3, first));         // stale generation: dropped
        QVERIFY(!box.take().has_value());       // still clears `scheduled`
        QVERIFY(box.offer(4, second));
        auto taken = box.take();
        QVERIFY(taken);
        QCOMPARE(taken->frame, 4);
        QCOMPARE(taken->generation, second);
        box.retire(first); // not current: no effect
        QVERIFY(box.offer(5, second));
        box.retire(second);
        QVERIFY(!box.take());
        QVERIFY(!box.offer(6, second));
        QVERIFY(!box.take());
    }

    void mailboxKeepsOnlyTheNewest() {
        FrameMailbox<int> box;
        const QUuid g = box.activate();
        QVERIFY(box.offer(1, g));
        QVERIFY(!box.offer(2, g));
        QVERIFY(!box.offer(3, g));
        QCOMPARE(box.take()->frame, 3);
        QCOMPARE(box.replacedCount(), quint64(2));
        QVERIFY(!box.take());
    }
};

QTEST_GUILESS_MAIN(FramesTest)
#include "FramesTest.moc"
