#include "screens/JpegDecoder.h"

#include "screens/FrameScaler.h"

#include <QBuffer>
#include <QImageReader>
#include <QSysInfo>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

// jpeglib.h leans on size_t and FILE being declared before it.
#include <jpeglib.h>
#include <jerror.h>

namespace tovrel::JpegDecoder {

namespace {

// libjpeg writes 0xffRRGGBB words as the painter's RGB32 wants them, with
// the spare byte set to 0xff, so no conversion pass follows the decode.
constexpr J_COLOR_SPACE kPainterOrder =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// The most pixels a frame may have, as Qt's image reader allows by
// default (256 MB of RGB32): a damaged header claiming more would otherwise
// keep a stream worker decoding an image no screen shows.
constexpr qint64 kMostPixels = 256 * 1024 * 1024 / 4;

struct Failure : jpeg_error_mgr {
    std::jmp_buf jump;
    // The data ended before the image did; libjpeg fills the rest with grey.
    bool cutShort = false;
};

// libjpeg ends a fatal error by calling error_exit, which must not return.
[[noreturn]] void jumpBack(j_common_ptr info) { std::longjmp(static_cast<Failure *>(info->err)->jump, 1); }

// Warnings would otherwise go to stderr for every damaged frame of a
// stream. A frame cut short is noted and fails: half of it grey would flash
// on screen, and a whole frame follows soon. Other damage (stray bytes
// between markers, which some encoders leave) is shown as it decodes.
void noteWarning(j_common_ptr info, int level) {
    auto *failure = static_cast<Failure *>(info->err);
    if (level < 0 && (failure->msg_code == JWRN_JPEG_EOF || failure->msg_code == JWRN_HIT_MARKER))
        failure->cutShort = true;
}

// One JPEG in memory, read by libjpeg. Every call into libjpeg goes through
// a member that sets the jump point itself and holds nothing that needs
// destroying, so a fatal error skips no C++ destructor: it only makes that
// member return false.
class Decompressor {
public:
    explicit Decompressor(const QByteArray &jpeg) : m_jpeg(jpeg) {
        m_info.err = jpeg_std_error(&m_failure);
        m_failure.error_exit = jumpBack;
        m_failure.emit_message = noteWarning;
        m_created = create();
    }
    ~Decompressor() {
        if (m_created)
            jpeg_destroy_decompress(&m_info);
    }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;

    // The frame's size from its header; empty when there is no usable one.
    QSize readHeader() {
        if (!m_created || setjmp(m_failure.jump))
            return {};
        jpeg_mem_src(&m_info, reinterpret_cast<const unsigned char *>(m_jpeg.constData()),
                     static_cast<unsigned long>(m_jpeg.size()));
        if (jpeg_read_header(&m_info, TRUE) != JPEG_HEADER_OK || m_failure.cutShort)
            return {};
        if (qint64(m_info.image_width) * qint64(m_info.image_height) > kMostPixels)
            return {};
        return QSize(int(m_info.image_width), int(m_info.image_height));
    }

    // Colour and grey frames come out in the painter's order; CMYK ones
    // libjpeg cannot turn into RGB.
    bool paintable() const {
        return m_info.out_color_space == JCS_RGB || m_info.out_color_space == JCS_GRAYSCALE;
    }

    // Starts decoding at `eighths`/8 of the frame's size. `exact` keeps
    // libjpeg's accurate transform and smooth chroma upsampling; without it
    // the fast integer transform and plain upsampling are used, which
    // differ by a level or two that a frame made smaller never shows.
    // The size of the rows that will come; empty on failure.
    QSize start(int eighths, bool exact) {
        if (setjmp(m_failure.jump))
            return {};
        m_info.out_color_space = kPainterOrder;
        m_info.scale_num = unsigned(eighths);
        m_info.scale_denom = 8;
        m_info.dct_method = exact ? JDCT_ISLOW : JDCT_IFAST;
        m_info.do_fancy_upsampling = exact ? TRUE : FALSE;
        if (!jpeg_start_decompress(&m_info) || m_failure.cutShort)
            return {};
        return QSize(int(m_info.output_width), int(m_info.output_height));
    }

    // Up to `count` next rows; how many came, 0 on failure.
    int readRows(uchar *const *rows, int count) {
        if (setjmp(m_failure.jump))
            return 0;
        const JDIMENSION got = jpeg_read_scanlines(&m_info, const_cast<JSAMPARRAY>(rows), JDIMENSION(count));
        return m_failure.cutShort ? 0 : int(got);
    }

private:
    bool create() {
        if (setjmp(m_failure.jump))
            return false;
        jpeg_create_decompress(&m_info);
        return true;
    }

    const QByteArray m_jpeg; // shares the caller's, no copy
    jpeg_decompress_struct m_info{};
    Failure m_failure{};
    bool m_created = false;
};

// A frame libjpeg cannot give in RGB (CMYK): Qt's reader converts it, at
// full size, and the scaler finishes.
QImage throughQt(const QByteArray &jpeg, QSize size) {
    QByteArray bytes = jpeg;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image))
        return {};
    image = image.convertToFormat(QImage::Format_RGB32);
    return size == image.size() ? image : FrameScaler::scaled(image, size);
}

// `in` has read the header of a frame of `original` pixels.
QImage read(Decompressor &in, const QByteArray &jpeg, QSize original, QSize size, SpareImages *spares = nullptr) {
    if (!in.paintable())
        return throughQt(jpeg, size);
    // Shown at its own size or larger, every pixel of the frame is seen.
    const bool exact = size.width() >= original.width() && size.height() >= original.height();
    // The largest reduction libjpeg makes with its quick transforms (a
    // half, a quarter, an eighth) that still covers `size`; the scaler
    // finishes the rest as the rows come. Other eighths have no quick
    // transform and cost more than decoding the whole frame.
    int eighths = 1;
    while (eighths < 8 && (original.width() * eighths < size.width() * 8 ||
                           original.height() * eighths < size.height() * 8))
        eighths *= 2;
    const QSize decoded = in.start(eighths, exact);
    if (decoded.isEmpty())
        return {};
    // libjpeg rounds a reduced size up: its last column and row cover the
    // frame's edge only in part, which the scaler accounts for.
    const QSizeF extent = QSizeF(original) * (eighths / 8.0);
    return FrameScaler::scaledRows(decoded, extent, size,
                                   [&in](uchar *const *rows, int count) { return in.readRows(rows, count); },
                                   spares);
}

} // namespace

QImage decode(const QByteArray &jpeg) { return decode(jpeg, QSize()); }

QImage decode(const QByteArray &jpeg, QSize size) {
    Decompressor in(jpeg);
    const QSize original = in.readHeader();
    if (original.isEmpty())
        return {};
    return read(in, jpeg, original, size.isEmpty() ? original : size.boundedTo(original));
}

std::optional<StreamFrame> decodeFor(const QByteArray &jpeg, const QList<QSize> &boxes, qint64 receivedAt,
                                     SpareImages *spares) {
    if (boxes.isEmpty())
        return std::nullopt;
    Decompressor in(jpeg);
    const QSize original = in.readHeader();
    if (original.isEmpty())
        return std::nullopt;
    QList<QSize> sizes;
    for (const QSize &box : boxes) {
        const QSize s = StreamFrame::fitted(original, box);
        if (!s.isEmpty() && !sizes.contains(s))
            sizes.append(s);
    }
    if (sizes.isEmpty())
        return std::nullopt;
    std::sort(sizes.begin(), sizes.end(),
              [](QSize a, QSize b) { return qint64(a.width()) * a.height() > qint64(b.width()) * b.height(); });
    QList<QImage> images;
    const QSize &largest = sizes.first();
    if (sizes.size() > 1 && (largest.width() > original.width() || largest.height() > original.height())) {
        // Views larger and smaller than the frame at once: each is made from
        // the frame as sent, not from another one's enlargement.
        const QImage whole = read(in, jpeg, original, original);
        if (whole.isNull())
            return std::nullopt;
        for (const QSize &size : sizes)
            images.append(FrameScaler::scaled(whole, size));
        return StreamFrame(original, std::move(images), receivedAt);
    }
    images.append(read(in, jpeg, original, largest, spares));
    if (images.first().isNull())
        return std::nullopt;
    // Smaller views of the same frame are made from the largest: rare (a
    // phone window and its card at once) and cheap next to a decode.
    for (qsizetype i = 1; i < sizes.size(); ++i)
        images.append(FrameScaler::scaled(images.first(), sizes[i]));
    return StreamFrame(original, std::move(images), receivedAt);
}

} // namespace tovrel::JpegDecoder
