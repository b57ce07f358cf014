#include "screens/FrameMailbox.h"
#include "screens/FrameScaler.h"
#include "screens/JpegDecoder.h"
#include "screens/MJPEGConnection.h"
#include "screens/MJPEGFrameCutter.h"
#include "screens/StreamFrame.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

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

// A phone screen with fine detail: a gradient, hairlines, small text and
// colour edges, as JPEG.
QImage screenImage(QSize size = QSize(390, 844)) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient bg(0, 0, size.width(), size.height());
    bg.setColorAt(0, QColor(16, 20, 40));
    bg.setColorAt(1, QColor(200, 120, 40));
    p.fillRect(image.rect(), bg);
    for (int x = 0; x < size.width(); x += 7)
        p.fillRect(QRect(x, 100, 1 + x % 3, 120), QColor::fromHsv(x % 360, 200, 240));
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    for (int y = 260; y < size.height() - 20; y += 24)
        p.drawText(10, y, QStringLiteral("09:41 frame %1 \u00b7 tap 120,480").arg(y));
    p.end();
    return image;
}

QByteArray screenJpeg(QSize size = QSize(390, 844)) {
    const QImage image = screenImage(size);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// `image` as a colour JPEG whose brightness is sampled `across` by `down`
// times for each colour sample (2 by 2 is what most encoders write).
QByteArray jpegSampled(const QImage &image, int across, int down) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    info.comp_info[0].h_samp_factor = across;
    info.comp_info[0].v_samp_factor = down;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto *row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// The mean and the largest difference of any channel between two images of
// one size.
std::pair<double, int> difference(const QImage &a, const QImage &b) {
    double sum = 0;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += std::abs(d);
                most = std::max(most, std::abs(d));
            }
        }
    return {sum / (3.0 * a.width() * a.height()), most};
}

// Whether every row of `image` starts where libjpeg-turbo writes it
// through the cache: never on a 32-byte boundary.
bool rowsWrittenThroughTheCache(const QImage &image) {
    for (int y = 0; y < image.height(); ++y) {
        if (reinterpret_cast<quintptr>(image.constScanLine(y)) % 32 == 0)
            return false;
    }
    return true;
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

    // The frames a read brings before its newest are passed over, and
    // counted: a stream whose thread reads late sees several at once.
    void countsTheFramesItPassesOver() {
        const QByteArray a = jpegOf(Qt::red), b = jpegOf(Qt::green), c = jpegOf(Qt::blue);
        MJPEGFrameCutter cutter;
        int passed = -1;
        QVERIFY(!cutter.takeNewest(&passed));
        QCOMPARE(passed, 0);
        cutter.append(part(a) + part(b) + part(c).left(20));
        QCOMPARE(cutter.takeNewest(&passed).value_or(QByteArray()), b);
        QCOMPARE(passed, 1);
        cutter.append(part(c).mid(20));
        QCOMPARE(cutter.takeNewest(&passed).value_or(QByteArray()), c);
        QCOMPARE(passed, 0); // finished across two reads, not passed over
        cutter.append(part(a) + part(b) + part(c));
        QCOMPARE(cutter.takeNewest(&passed).value_or(QByteArray()), c);
        QCOMPARE(passed, 2);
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
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QVERIFY(JpegDecoder::decode(QByteArray("\xff\xd8\xff\xd9", 4)).isNull());
        QVERIFY(JpegDecoder::decode(QByteArray("\xff\xd8\xff\xd9", 4), QSize(10, 10)).isNull());
        QVERIFY(!JpegDecoder::decodeFor(QByteArray("\xff\xd8\xff\xd9", 4), {QSize(10, 10)}, 0));
        // A grey JPEG comes out in the same blittable format.
        QImage grey(64, 32, QImage::Format_Grayscale8);
        grey.fill(128);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        grey.save(&buffer, "JPEG");
        QCOMPARE(JpegDecoder::decode(bytes, QSize(32, 16)).format(), QImage::Format_RGB32);
        QCOMPARE(JpegDecoder::decode(bytes).format(), QImage::Format_RGB32);
    }

    void decodesAtTheAskedSize_data() {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("size");
        // How the frame samples colour (brightness samples across and down
        // per colour sample); empty for Qt's own writer.
        QTest::addColumn<QSize>("sampling");
        const QSize phone(390, 844);
        QTest::newRow("wall tile, no reduction fits") << phone << QSize(240, 519) << QSize();
        QTest::newRow("a pixel over half: the whole frame, shrunk") << phone << QSize(196, 424) << QSize();
        QTest::newRow("exactly half") << phone << QSize(195, 422) << QSize();
        QTest::newRow("half, then shrunk") << phone << QSize(150, 325) << QSize();
        QTest::newRow("a quarter") << phone << QSize(97, 210) << QSize();
        QTest::newRow("an eighth, then shrunk") << phone << QSize(40, 87) << QSize();
        // libjpeg rounds a reduced size up: the last column and row hold
        // only part of a pixel's worth of the frame.
        QTest::newRow("odd frame halved") << QSize(391, 845) << QSize(195, 422) << QSize();
        QTest::newRow("odd frame, an eighth, then shrunk") << QSize(391, 845) << QSize(40, 87) << QSize();
        QTest::newRow("full-resolution phone on a tile") << QSize(1170, 2532) << QSize(240, 519) << QSize();
        // Every way of sampling colour, at the sizes the wall, a phone
        // window and a reduced decode show.
        for (const QSize sampling : {QSize(1, 1), QSize(2, 1), QSize(1, 2), QSize(2, 2)}) {
            const QByteArray name =
                QByteArray::number(sampling.width()) + "x" + QByteArray::number(sampling.height()) + " sampled, ";
            QTest::newRow((name + "wall tile").constData()) << phone << QSize(240, 519) << sampling;
            QTest::newRow((name + "phone window").constData()) << phone << QSize(326, 705) << sampling;
            const QSize odd(391, 845);
            QTest::newRow((name + "odd frame halved, then shrunk").constData()) << odd << QSize(150, 325) << sampling;
            QTest::newRow((name + "odd frame, odd width").constData()) << odd << QSize(243, 527) << sampling;
            QTest::newRow((name + "an eighth, then shrunk").constData()) << phone << QSize(40, 87) << sampling;
        }
    }

    void decodesAtTheAskedSize() {
        QFETCH(QSize, frame);
        QFETCH(QSize, size);
        QFETCH(QSize, sampling);
        const QByteArray jpeg = sampling.isEmpty()
                                    ? screenJpeg(frame)
                                    : jpegSampled(screenImage(frame), sampling.width(), sampling.height());
        // What a smooth scale of the whole decoded frame gives.
        const QImage reference =
            JpegDecoder::decode(jpeg).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage image = JpegDecoder::decode(jpeg, size);
        QCOMPARE(image.size(), size);
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QVERIFY(rowsWrittenThroughTheCache(image));
        // The painter takes the spare byte of every pixel as opaque.
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                QVERIFY2(line[x] >> 24 == 0xff, qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        }
        // libjpeg's reduction filters a little differently from an average
        // of the whole image, about as much as Qt's own scaled decode does;
        // a crude (nearest pixel) scale is far off.
        const auto [mean, most] = difference(image, reference);
        const double crude =
            difference(JpegDecoder::decode(jpeg).scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation), reference)
                .first;
        QVERIFY2(mean < 5 && mean < crude / 2, qPrintable(QStringLiteral("mean difference %1").arg(mean)));
        QVERIFY2(most < 160, qPrintable(QStringLiteral("largest difference %1").arg(most)));
    }

    void failsCleanlyOnDamagedFrames_data() {
        QTest::addColumn<QByteArray>("jpeg");
        const QByteArray whole = screenJpeg();
        const qsizetype scan = whole.indexOf("\xff\xda");
        QVERIFY(scan > 0);
        QByteArray huge = whole;
        const qsizetype frame = huge.indexOf("\xff\xc0"); // height, then width, after length and precision
        QVERIFY(frame > 0);
        huge.replace(frame + 5, 4, QByteArray("\xfd\xe8\xfd\xe8", 4));
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("start and end markers only") << QByteArray("\xff\xd8\xff\xd9", 4);
        QTest::newRow("not a JPEG") << QByteArray("GIF89a not a jpeg at all");
        QTest::newRow("header only") << whole.left(scan);
        QTest::newRow("cut in the middle") << whole.left(whole.size() / 2);
        QTest::newRow("cut in the middle, end marker after") << whole.left(whole.size() / 2) + "\xff\xd9";
        QTest::newRow("a header claiming 65000 x 65000") << huge;
    }
    void failsCleanlyOnDamagedFrames() {
        QFETCH(QByteArray, jpeg);
        QVERIFY(JpegDecoder::decode(jpeg).isNull());
        QVERIFY(JpegDecoder::decode(jpeg, QSize(240, 519)).isNull());
        QVERIFY(JpegDecoder::decode(jpeg, QSize(40, 87)).isNull());
        QVERIFY(!JpegDecoder::decodeFor(jpeg, {QSize(240, 519)}, 0));
        // The decoder is left fit for the next frame.
        QCOMPARE(JpegDecoder::decode(screenJpeg(), QSize(240, 519)).size(), QSize(240, 519));
    }

    void decodesAtFullSizeAsSharpAsTheWholeImage() {
        // A phone window at the frame's own size gets exactly the pixels of
        // a plain full decode: no scaling, no quicker transform.
        const QByteArray jpeg = screenJpeg();
        QByteArray bytes = jpeg;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const QImage plain = QImageReader(&buffer, "jpeg").read().convertToFormat(QImage::Format_RGB32);
        const std::optional<StreamFrame> frame = JpegDecoder::decodeFor(jpeg, {QSize(390, 900)}, 7);
        QVERIFY(frame);
        QCOMPARE(frame->size(), QSize(390, 844));
        QCOMPARE(frame->receivedAt(), 7);
        QCOMPARE(frame->images().size(), 1);
        QCOMPARE(frame->images().first(), plain);
        QVERIFY(rowsWrittenThroughTheCache(frame->images().first()));
    }

    void decodesOneImagePerShownSize() {
        const std::optional<StreamFrame> frame =
            JpegDecoder::decodeFor(screenJpeg(), {QSize(100, 400), QSize(300, 300), QSize(390, 900), QSize(100, 217)}, 0);
        QVERIFY(frame);
        QList<QSize> sizes;
        for (const QImage &image : frame->images())
            sizes.append(image.size());
        // Largest first; two boxes that need the same size share one image.
        QCOMPARE(sizes, (QList<QSize>{QSize(390, 844), QSize(139, 300), QSize(100, 216)}));
        QCOMPARE(frame->imageFor(QSize(300, 300)).size(), QSize(139, 300));
        QCOMPARE(frame->imageFor(QSize(77, 77)).size(), QSize(390, 844)); // none made for it: the largest
        QVERIFY(!JpegDecoder::decodeFor(screenJpeg(), {}, 0));

        // One view larger than the frame: the others are made from the frame
        // as sent, not from that enlargement.
        const std::optional<StreamFrame> grown =
            JpegDecoder::decodeFor(screenJpeg(), {QSize(300, 300), QSize(600, 1000)}, 0);
        QVERIFY(grown);
        QCOMPARE(grown->images().size(), 2);
        QCOMPARE(grown->images()[0].size(), QSize(462, 1000));
        QCOMPARE(grown->imageFor(QSize(600, 1000)).size(), QSize(462, 1000));
        QCOMPARE(grown->images()[1], FrameScaler::scaled(JpegDecoder::decode(screenJpeg()), QSize(139, 300)));
    }

    void fitsAFrameInABox_data() {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("width decides") << QSize(390, 844) << QSize(240, 600) << QSize(240, 519);
        QTest::newRow("height decides") << QSize(390, 844) << QSize(300, 422) << QSize(195, 422);
        QTest::newRow("larger than the frame") << QSize(390, 844) << QSize(600, 2000) << QSize(600, 1298);
        QTest::newRow("at most twice the frame") << QSize(390, 844) << QSize(8192, 8192) << QSize(780, 1688);
        QTest::newRow("never below one pixel") << QSize(1000, 10) << QSize(10, 10) << QSize(10, 1);
        QTest::newRow("no box") << QSize(390, 844) << QSize(0, 519) << QSize();
        QTest::newRow("no frame") << QSize() << QSize(240, 519) << QSize();
    }
    void fitsAFrameInABox() {
        QFETCH(QSize, frame);
        QFETCH(QSize, box);
        QFETCH(QSize, fitted);
        QCOMPARE(StreamFrame::fitted(frame, box), fitted);
    }

    void shrinksByAveraging() {
        // A flat colour stays exactly that colour; fine stripes average out.
        QImage flat(391, 845, QImage::Format_RGB32);
        flat.fill(QColor(12, 200, 99));
        const QImage small = FrameScaler::scaled(flat, QSize(240, 519));
        QCOMPARE(small.size(), QSize(240, 519));
        for (const QPoint at : {QPoint(0, 0), QPoint(239, 518), QPoint(120, 260)})
            QCOMPARE(small.pixelColor(at), QColor(12, 200, 99));
        QImage stripes(400, 4, QImage::Format_RGB32);
        for (int x = 0; x < 400; ++x)
            for (int y = 0; y < 4; ++y)
                stripes.setPixel(x, y, x % 2 ? 0xffffffff : 0xff000000);
        const QImage grey = FrameScaler::scaled(stripes, QSize(100, 2));
        QCOMPARE(grey.pixelColor(50, 1), QColor(128, 128, 128));
        // The same size is the same image.
        QCOMPARE(FrameScaler::scaled(flat, flat.size()), flat);
    }

    void growsByInterpolating() {
        // A flat colour stays exactly that colour at any size.
        QImage flat(410, 590, QImage::Format_RGB32);
        flat.fill(QColor(12, 200, 99));
        const QImage large = FrameScaler::scaled(flat, QSize(419, 603));
        QCOMPARE(large.size(), QSize(419, 603));
        for (const QPoint at : {QPoint(0, 0), QPoint(418, 602), QPoint(200, 300)})
            QCOMPARE(large.pixelColor(at), QColor(12, 200, 99));
        // An edge from black to white, twice as large: the outer pixels keep
        // their colours, the two at the edge blend them, never overshooting.
        QImage edge(4, 1, QImage::Format_RGB32);
        for (int x = 0; x < 4; ++x)
            edge.setPixel(x, 0, x < 2 ? 0xff000000 : 0xffffffff);
        const QImage twice = FrameScaler::scaled(edge, QSize(8, 2));
        QList<int> levels;
        for (int x = 0; x < 8; ++x)
            levels << qRed(twice.pixel(x, 1));
        QCOMPARE(levels, (QList<int>{0, 0, 0, 64, 191, 255, 255, 255}));
        // Larger across and smaller down at once: each way on its own.
        QCOMPARE(FrameScaler::scaled(flat, QSize(820, 295)).pixelColor(400, 100), QColor(12, 200, 99));
    }

    void shrinksAPlaneByAveraging_data() {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSizeF>("extent");
        QTest::addColumn<QSize>("to");
        QTest::newRow("phone window") << QSize(390, 844) << QSizeF(390, 844) << QSize(326, 705);
        QTest::newRow("wall tile") << QSize(390, 844) << QSizeF(390, 844) << QSize(240, 519);
        QTest::newRow("colour plane, odd") << QSize(195, 422) << QSizeF(195, 422) << QSize(163, 353);
        QTest::newRow("edge in part") << QSize(196, 423) << QSizeF(195.5, 422.5) << QSize(122, 260);
        QTest::newRow("by more than three") << QSize(390, 844) << QSizeF(390, 844) << QSize(60, 130);
        QTest::newRow("narrower than a register") << QSize(12, 30) << QSizeF(12, 30) << QSize(7, 17);
        QTest::newRow("one output column") << QSize(40, 40) << QSizeF(40, 40) << QSize(1, 20);
        QTest::newRow("same size") << QSize(64, 32) << QSizeF(64, 32) << QSize(64, 32);
    }
    void shrinksAPlaneByAveraging() {
        // Each output byte is the mean of the source bytes it covers: on
        // detail this harsh (neighbours up to 255 apart) within three levels,
        // as weights kept in 1/128 and a rounding after each direction
        // allow, and within a level on the whole.
        QFETCH(QSize, from);
        QFETCH(QSizeF, extent);
        QFETCH(QSize, to);
        const qsizetype stride = from.width() + 5;
        std::vector<uchar> plane(size_t(stride * from.height()), 0xee);
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x)
                plane[size_t(y * stride + x)] = uchar((x * 37 + y * 11 + (x * y) % 7) % 256);
        const qsizetype outStride = to.width() + 3;
        std::vector<uchar> out(size_t(outStride * to.height()), 0x55);
        QVERIFY(FrameScaler::scaledPlane(plane.data(), stride, from, extent, out.data(), outStride, to));
        // The part of source pixel `i` in output `o`'s span along one side.
        auto cover = [](int o, int i, double span, double end) {
            return std::max(0.0, std::min({(o + 1) * span, i + 1.0, end}) - std::max(o * span, double(i)));
        };
        const double spanX = extent.width() / to.width(), spanY = extent.height() / to.height();
        int most = 0;
        double total = 0;
        for (int oy = 0; oy < to.height(); ++oy) {
            for (int ox = 0; ox < to.width(); ++ox) {
                double sum = 0, area = 0;
                for (int y = int(oy * spanY); y < std::min(from.height(), int(std::ceil((oy + 1) * spanY))); ++y)
                    for (int x = int(ox * spanX); x < std::min(from.width(), int(std::ceil((ox + 1) * spanX))); ++x) {
                        const double w = cover(ox, x, spanX, extent.width()) * cover(oy, y, spanY, extent.height());
                        sum += w * plane[size_t(y * stride + x)];
                        area += w;
                    }
                const int off = std::abs(int(std::lround(sum / area)) - out[size_t(oy * outStride + ox)]);
                most = std::max(most, off);
                total += off;
            }
            // Nothing is written past the row's last output.
            QCOMPARE(out[size_t(oy * outStride + to.width())], uchar(0x55));
        }
        const double mean = total / (double(to.width()) * to.height());
        QVERIFY2(most <= 3 && mean < 1,
                 qPrintable(QStringLiteral("largest difference %1, mean %2").arg(most).arg(mean)));
        QVERIFY(!FrameScaler::scaledPlane(plane.data(), stride, from, extent, out.data(), outStride, QSize()));
    }

    void shrinksRowByRowAsAWhole_data() {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSizeF>("extent");
        QTest::addColumn<QSize>("to");
        QTest::newRow("wall tile") << QSize(390, 844) << QSizeF(390, 844) << QSize(240, 519);
        QTest::newRow("reduced decode, edge in part") << QSize(196, 423) << QSizeF(195.5, 422.5) << QSize(150, 325);
        QTest::newRow("by more than three") << QSize(390, 844) << QSizeF(390, 844) << QSize(60, 130);
        QTest::newRow("same size") << QSize(64, 32) << QSizeF(64, 32) << QSize(64, 32);
        QTest::newRow("a little larger") << QSize(410, 590) << QSizeF(410, 590) << QSize(419, 603);
        QTest::newRow("twice as large") << QSize(100, 60) << QSizeF(100, 60) << QSize(200, 120);
    }
    void shrinksRowByRowAsAWhole() {
        // Rows handed over a few at a time, only a few kept, give exactly
        // what the whole picture gives.
        QFETCH(QSize, from);
        QFETCH(QSizeF, extent);
        QFETCH(QSize, to);
        QImage picture(from, QImage::Format_RGB32);
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 13) % 256, (x ^ y) % 256));
        // A source that hands over one row, then two, in turn.
        int next = 0;
        const QImage rowByRow = FrameScaler::scaledRows(from, extent, to, [&](uchar *const *rows, int count) {
            const int give = std::min(count, 1 + next % 2);
            for (int k = 0; k < give; ++k)
                std::memcpy(rows[k], picture.constScanLine(next++), size_t(from.width()) * 4);
            return give;
        });
        QCOMPARE(rowByRow, FrameScaler::scaled(picture, to, extent));
        QCOMPARE(rowByRow.size(), to);
        // Rows that cannot be had fail the whole picture.
        int left = from.height() / 2;
        QVERIFY(FrameScaler::scaledRows(from, extent, to, [&](uchar *const *, int count) {
                    left -= count;
                    return left > 0 ? count : 0;
                }).isNull());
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

    void mailboxHoldsDecodesUntilTheLastFrameIsShown() {
        FrameMailbox<int> box;
        const QUuid g = box.activate();
        QVERIFY(box.reserve(g));
        QVERIFY(box.offer(1, g));
        QCOMPARE(box.take()->frame, 1);
        QVERIFY(!box.reserve(g));     // frame 1 is not painted yet: a frame waits
        QVERIFY(!box.reserve(g));
        QVERIFY(box.release());       // painted: wake the decoder
        QVERIFY(box.reserve(g));
        QVERIFY(!box.release());      // nothing waited meanwhile
        QVERIFY(!box.reserve(QUuid::createUuid())); // a stale connection decodes nothing
        QVERIFY(box.reserve(g));
        const QUuid next = box.activate(); // a new connection starts free
        QVERIFY(box.reserve(next));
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

QTEST_MAIN(FramesTest)
#include "FramesTest.moc"
