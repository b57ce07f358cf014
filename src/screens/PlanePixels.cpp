/*
 * Converts brightness and half-resolution colour planes to 32-bit pixels, two rows at a time
 * because each pair of rows shares one row of colour. With AVX2, blocks of 32 pixels go through
 * termsOf() and pixelsWide(), and pixelsPlain() finishes the columns left over; without it
 * pixelsPlain() does whole rows. Both routes use the same constants and rounding, so they must be
 * changed together or a seam appears where one takes over from the other.
 */
#include "screens/PlanePixels.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TOVREL_PLANES_X86 1
#endif

namespace tovrel::PlanePixels {

namespace {

// JPEG's YCbCr to RGB in libjpeg's fixed point: 16 fraction bits, each
// product rounded once.
constexpr int kRed = 91881;        // 1.40200 of Cr
constexpr int kBlue = 116130;      // 1.77200 of Cb
constexpr int kGreenCb = -22554;   // -0.34414 of Cb
constexpr int kGreenCr = -46802;   // -0.71414 of Cr
// Half of the 16-bit fraction: added before the shift, it rounds to the nearest whole number
// instead of down.
constexpr int kHalf = 1 << 15;

inline uchar clamped(int v) { return uchar(std::clamp(v, 0, 255)); }

// Pixels `from` to `width` of one or two brightness rows that share a row
// of colour samples.
void pixelsPlain(const uchar *y0, const uchar *y1, const uchar *cb, const uchar *cr, quint32 *out0, quint32 *out1,
                 int from, int width) {
    for (int x = from; x < width; ++x) {
        // Colour samples are centred on 128, which means no colour. A Cr of 255 gives r = 127 and
        // a red term of 178, so a brightness of 100 comes to 278 and is clamped to 255.
        const int b = cb[x / 2] - 128;
        const int r = cr[x / 2] - 128;
        const int red = (kRed * r + kHalf) >> 16;
        // The two products are added before the one rounding; rounding them apart could shift
        // green by one and part from the wide route.
        const int green = (kGreenCb * b + kGreenCr * r + kHalf) >> 16;
        const int blue = (kBlue * b + kHalf) >> 16;
        // Alpha is full and sits on top, then red, green and blue. On a little-endian processor
        // the bytes lie in memory as blue, green, red, alpha, the order pixelsWide() writes.
        out0[x] = 0xff000000u | quint32(clamped(y0[x] + red)) << 16 | quint32(clamped(y0[x] + green)) << 8 |
                  clamped(y0[x] + blue);
        // There is no second row at the end of a frame of odd height.
        if (out1)
            out1[x] = 0xff000000u | quint32(clamped(y1[x] + red)) << 16 | quint32(clamped(y1[x] + green)) << 8 |
                      clamped(y1[x] + blue);
    }
}

#if defined(TOVREL_PLANES_X86)
// Each colour difference of 16 samples as three terms (red, green, blue),
// 16 bits each, every sample doubled for the two pixels it serves: pixels
// 0-7 and 16-23 in `low`, 8-15 and 24-31 in `high`, as the brightness bytes
// unpack.
struct Terms {
    __m256i low[3];
    __m256i high[3];
};

__attribute__((target("avx2"))) inline Terms termsOf(const uchar *cb, const uchar *cr) {
    // Samples 0-3 and 8-11 first, then 4-7 and 12-15: widened to 32 bits
    // and packed back, they come out in order.
    const __m128i order = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
    // Reads 16 samples from each plane whatever the need, so the caller must have 32 whole pixels
    // left in the row.
    const __m128i b16 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cb)), order);
    const __m128i r16 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cr)), order);
    const __m256i centre = _mm256_set1_epi32(128);
    const __m256i half = _mm256_set1_epi32(kHalf);
    __m256i terms[3][2];
    for (int part = 0; part < 2; ++part) {
        // Part 0 widens the first eight shuffled bytes, part 1 the last eight. The products need
        // 32 bits: 127 times kBlue is over 14 million.
        const __m256i b = _mm256_sub_epi32(_mm256_cvtepu8_epi32(part ? _mm_srli_si128(b16, 8) : b16), centre);
        const __m256i r = _mm256_sub_epi32(_mm256_cvtepu8_epi32(part ? _mm_srli_si128(r16, 8) : r16), centre);
        terms[0][part] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(kRed)), half), 16);
        terms[1][part] = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(b, _mm256_set1_epi32(kGreenCb)),
                                              _mm256_mullo_epi32(r, _mm256_set1_epi32(kGreenCr))),
                             half),
            16);
        terms[2][part] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(b, _mm256_set1_epi32(kBlue)), half), 16);
    }
    Terms t;
    for (int k = 0; k < 3; ++k) {
        // The pack works within each 128-bit half, which is why the samples were shuffled first.
        // The terms lie between -227 and 225, so narrowing to 16 bits loses nothing.
        const __m256i inOrder = _mm256_packs_epi32(terms[k][0], terms[k][1]); // samples 0-7 | 8-15
        // Interleaving a register with itself doubles each sample: 0, 0, 1, 1 and so on.
        t.low[k] = _mm256_unpacklo_epi16(inOrder, inOrder);
        t.high[k] = _mm256_unpackhi_epi16(inOrder, inOrder);
    }
    return t;
}

// 32 pixels of one brightness row.
__attribute__((target("avx2"))) inline void pixelsWide(const uchar *y, const Terms &t, uchar *out) {
    // Unaligned loads and stores, since neither the rows nor the block offsets promise 32-byte
    // alignment.
    const __m256i bright = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_unpacklo_epi8(bright, zero);
    const __m256i high = _mm256_unpackhi_epi8(bright, zero);
    // The sums stay between -227 and 480, well inside 16 bits, and the unsigned pack then clamps
    // them to 0-255 as clamped() does. It also undoes the split into low and high, so the bytes
    // are back in pixel order.
    const __m256i red = _mm256_packus_epi16(_mm256_add_epi16(low, t.low[0]), _mm256_add_epi16(high, t.high[0]));
    const __m256i green = _mm256_packus_epi16(_mm256_add_epi16(low, t.low[1]), _mm256_add_epi16(high, t.high[1]));
    const __m256i blue = _mm256_packus_epi16(_mm256_add_epi16(low, t.low[2]), _mm256_add_epi16(high, t.high[2]));
    const __m256i opaque = _mm256_set1_epi8(char(0xff));
    // Pairs blue with green and red with alpha; interleaving those pairs as 16-bit units below
    // yields whole pixels.
    const __m256i bgLow = _mm256_unpacklo_epi8(blue, green);
    const __m256i bgHigh = _mm256_unpackhi_epi8(blue, green);
    const __m256i raLow = _mm256_unpacklo_epi8(red, opaque);
    const __m256i raHigh = _mm256_unpackhi_epi8(red, opaque);
    // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
    const __m256i p0 = _mm256_unpacklo_epi16(bgLow, raLow);
    const __m256i p1 = _mm256_unpackhi_epi16(bgLow, raLow);
    const __m256i p2 = _mm256_unpacklo_epi16(bgHigh, raHigh);
    const __m256i p3 = _mm256_unpackhi_epi16(bgHigh, raHigh);
    auto *o = reinterpret_cast<__m256i *>(out);
    // 0x20 joins the lower halves of two registers and 0x31 the upper ones, so the four stores
    // write pixels 0-7, 8-15, 16-23 and 24-31.
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

__attribute__((target("avx2"))) void fromHalvedColourWide(const uchar *const planes[3], const qsizetype strides[3],
                                                          QSize size, uchar *out, qsizetype outStride) {
    const int width = size.width();
    for (int y = 0; y < size.height(); y += 2) {
        // With an odd height the last row stands alone: of five rows, row 4 is done by itself with
        // colour row 2.
        const bool pair = y + 1 < size.height();
        const uchar *y0 = planes[0] + qsizetype(y) * strides[0];
        const uchar *y1 = pair ? y0 + strides[0] : nullptr;
        const uchar *cb = planes[1] + qsizetype(y / 2) * strides[1];
        const uchar *cr = planes[2] + qsizetype(y / 2) * strides[2];
        uchar *out0 = out + qsizetype(y) * outStride;
        uchar *out1 = pair ? out0 + outStride : nullptr;
        int x = 0;
        // x stays a multiple of 32, so x / 2 lands on the sample of the block's first pixel. A
        // width of 390 takes twelve blocks, 384 pixels, and leaves 6.
        for (; x + 32 <= width; x += 32) {
            // Worked out once and used for both rows, which share these colour samples.
            const Terms t = termsOf(cb + x / 2, cr + x / 2);
            pixelsWide(y0 + x, t, out0 + qsizetype(x) * 4);
            if (pair)
                pixelsWide(y1 + x, t, out1 + qsizetype(x) * 4);
        }
        // Takes the starts of the rows, not the advanced pointers, because it indexes from x
        // itself. When the width is a multiple of 32 it does nothing.
        pixelsPlain(y0, y1, cb, cr, reinterpret_cast<quint32 *>(out0), reinterpret_cast<quint32 *>(out1), x, width);
    }
}
#endif

} // namespace

bool fast() {
#if defined(TOVREL_PLANES_X86)
    // The processor is asked once; later calls reuse the answer.
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
#else
    return false;
#endif
}

void fromHalvedColour(const uchar *const planes[3], const qsizetype strides[3], QSize size, uchar *out,
                      qsizetype outStride) {
#if defined(TOVREL_PLANES_X86)
    if (fast()) {
        fromHalvedColourWide(planes, strides, size, out, outStride);
        return;
    }
#endif
    for (int y = 0; y < size.height(); y += 2) {
        // Same pairing of rows as in the wide route, with null pointers for the missing second
        // row.
        const bool pair = y + 1 < size.height();
        const uchar *y0 = planes[0] + qsizetype(y) * strides[0];
        auto *out0 = reinterpret_cast<quint32 *>(out + qsizetype(y) * outStride);
        pixelsPlain(y0, pair ? y0 + strides[0] : nullptr, planes[1] + qsizetype(y / 2) * strides[1],
                    planes[2] + qsizetype(y / 2) * strides[2], out0,
                    pair ? reinterpret_cast<quint32 *>(out + qsizetype(y + 1) * outStride) : nullptr, 0,
                    size.width());
    }
}

} // namespace tovrel::PlanePixels
