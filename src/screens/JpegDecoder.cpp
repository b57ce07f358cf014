#include "screens/JpegDecoder.h"

#include "screens/FrameScaler.h"
#include "screens/SpareImages.h"

#include <QBuffer>
#include <QImageReader>
#include <QSysInfo>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

// jpeglib.h leans on size_t and FILE being declared before it.
#include <jpeglib.h>
#include <jerror.h>
#include <turbojpeg.h>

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

    // A colour frame with one colour sample for every one or two pixels
    // across and down (what cameras and screen encoders write) can be
    // decoded into its planes.
    bool hasPlanes() const {
        if (m_info.jpeg_color_space != JCS_YCbCr || m_info.num_components != 3)
            return false;
        const jpeg_component_info *c = m_info.comp_info;
        return c[0].h_samp_factor <= 2 && c[0].v_samp_factor <= 2 && c[1].h_samp_factor == 1 &&
               c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
    }

    // Starts decoding at `eighths`/8 into the frame's own planes, with the
    // fast transform: brightness and the two colour differences, the
    // latter at their own (lower) resolution, not yet turned into pixels.
    bool startPlanes(int eighths) {
        if (setjmp(m_failure.jump))
            return false;
        m_info.raw_data_out = TRUE;
        m_info.scale_num = unsigned(eighths);
        m_info.scale_denom = 8;
        m_info.dct_method = JDCT_IFAST;
        return jpeg_start_decompress(&m_info) && !m_failure.cutShort;
    }
    const jpeg_decompress_struct &info() const { return m_info; }

    // The next band of rows of every plane, `lines` rows of the frame.
    bool readPlaneRows(JSAMPIMAGE planes, int lines) {
        if (setjmp(m_failure.jump))
            return false;
        return jpeg_read_raw_data(&m_info, planes, JDIMENSION(lines)) > 0 && !m_failure.cutShort;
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

// TurboJPEG's converter from planes to pixels, one per thread. Null when
// it could not be made.
void *planeConverter() {
    thread_local const std::unique_ptr<void, int (*)(tjhandle)> converter(tjInitDecompress(), tjDestroy);
    return converter.get();
}

// A stream worker's planes, kept from frame to frame: a frame's planes
// are a few hundred kilobytes, which a worker would otherwise allocate and
// clear fifteen times a second.
struct PlaneBuffers {
    std::vector<uchar> decoded[3];
    std::vector<uchar> scaled[3];
};

// A plane larger than this (a frame far larger than a phone's screen) is
// not kept for the next frame.
constexpr size_t kKeptPlaneBytes = 4 * 1024 * 1024;

void release(PlaneBuffers &buffers) {
    for (auto *planes : {&buffers.decoded, &buffers.scaled}) {
        for (std::vector<uchar> &plane : *planes) {
            if (plane.capacity() > kKeptPlaneBytes)
                std::vector<uchar>().swap(plane);
        }
    }
}

// The frame decoded into its planes at `eighths`/8, each plane shrunk to
// `size` (the colour planes to their share of it) and only then turned into
// pixels: the shrink handles one byte a sample instead of four, and the
// conversion (TurboJPEG's, the same as libjpeg's own) works on the pixels
// shown, not on the frame's. `extent` is the reduced frame's true size.
QImage readPlanes(Decompressor &in, int eighths, QSizeF extent, QSize size, SpareImages *spares) {
    void *converter = planeConverter();
    if (!converter || !in.startPlanes(eighths))
        return {};
    const jpeg_decompress_struct &info = in.info();
    thread_local PlaneBuffers buffers;
    struct Release {
        PlaneBuffers &buffers;
        ~Release() { release(buffers); }
    } releaseLarge{buffers};

    // How many pixels of the brightness plane one colour sample covers,
    // across and down: the frame's own sampling, unless a reduced decode
    // made the colour planes sharper instead of enlarging them later.
    const jpeg_component_info &luma = info.comp_info[0];
    const jpeg_component_info &chroma = info.comp_info[1];
    const int across = luma.h_samp_factor * luma.DCT_scaled_size / chroma.DCT_scaled_size;
    const int down = luma.v_samp_factor * luma.DCT_scaled_size / chroma.DCT_scaled_size;
    if (across < 1 || across > 2 || down < 1 || down > 2 ||
        across * chroma.DCT_scaled_size != luma.h_samp_factor * luma.DCT_scaled_size ||
        down * chroma.DCT_scaled_size != luma.v_samp_factor * luma.DCT_scaled_size)
        return {};

    // libjpeg writes whole blocks and whole bands: each plane is as wide as
    // its blocks and as tall as its bands.
    const int lines = info.max_v_samp_factor * info.min_DCT_scaled_size;
    const auto bands = int(info.total_iMCU_rows);
    qsizetype stride[3];
    int bandRows[3];
    std::vector<JSAMPROW> rows[3];
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info &comp = info.comp_info[c];
        stride[c] = qsizetype(comp.width_in_blocks) * comp.DCT_scaled_size;
        bandRows[c] = comp.v_samp_factor * comp.DCT_scaled_size;
        buffers.decoded[c].resize(size_t(stride[c]) * size_t(bandRows[c]) * size_t(bands));
        rows[c].resize(size_t(bandRows[c]));
    }
    JSAMPARRAY planes[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
    for (int band = 0; band < bands; ++band) {
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < bandRows[c]; ++r)
                rows[c][size_t(r)] = buffers.decoded[c].data() + (qsizetype(band) * bandRows[c] + r) * stride[c];
        }
        if (!in.readPlaneRows(planes, lines))
            return {};
    }

    const QSize colourSize((size.width() + across - 1) / across, (size.height() + down - 1) / down);
    const int sampling = across == 2 ? (down == 2 ? TJSAMP_420 : TJSAMP_422) : (down == 2 ? TJSAMP_440 : TJSAMP_444);
    int scaledStride[3];
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info &comp = info.comp_info[c];
        const QSize to = c == 0 ? size : colourSize;
        // A colour sample covers `across` by `down` pixels shown, and one
        // of its plane's samples as many of the frame's: its plane's share
        // is the part those pixels show, in the plane's own samples.
        const QSizeF share = c == 0 ? extent
                                    : QSizeF(extent.width() * to.width() / size.width(),
                                             extent.height() * to.height() / size.height());
        // TurboJPEG reads the brightness plane in whole pairs of its samples
        // where colour is shared: an odd last column or row is read twice
        // over, the second time from the padding, which repeats it.
        const int width = tjPlaneWidth(c, size.width(), sampling);
        const int height = tjPlaneHeight(c, size.height(), sampling);
        if (width < to.width() || height < to.height())
            return {};
        scaledStride[c] = width;
        std::vector<uchar> &plane = buffers.scaled[c];
        plane.resize(size_t(width) * size_t(height));
        if (!FrameScaler::scaledPlane(buffers.decoded[c].data(), stride[c],
                                      QSize(int(comp.downsampled_width), int(comp.downsampled_height)),
                                      share, plane.data(), width, to))
            return {};
        for (int y = 0; y < to.height() && width > to.width(); ++y) {
            uchar *row = plane.data() + qsizetype(y) * width;
            std::fill(row + to.width(), row + width, row[to.width() - 1]);
        }
        for (int y = to.height(); y < height; ++y)
            std::copy_n(plane.data() + qsizetype(to.height() - 1) * width, width, plane.data() + qsizetype(y) * width);
    }

    QImage out = spares ? spares->take(size) : frameImage(size);
    if (out.isNull())
        return {};
    const unsigned char *scaled[3] = {buffers.scaled[0].data(), buffers.scaled[1].data(), buffers.scaled[2].data()};
    constexpr int kPainterFormat = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRX : TJPF_XRGB;
    if (tjDecodeYUVPlanes(converter, scaled, scaledStride, sampling, out.bits(), size.width(),
                          int(out.bytesPerLine()), size.height(), kPainterFormat, TJFLAG_FASTUPSAMPLE) != 0)
        return {};
    return out;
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
    // The reduced frame's true size: libjpeg rounds its last column and
    // row up, covering the frame's edge only in part.
    const QSizeF extent = QSizeF(original) * (eighths / 8.0);
    const QSize reduced((original.width() * eighths + 7) / 8, (original.height() * eighths + 7) / 8);
    if (!exact && size != reduced && in.hasPlanes())
        return readPlanes(in, eighths, extent, size, spares);
    const QSize decoded = in.start(eighths, exact);
    if (decoded.isEmpty())
        return {};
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
