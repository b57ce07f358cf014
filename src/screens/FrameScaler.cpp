#include "screens/FrameScaler.h"

#include "screens/SpareImages.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#define TOVREL_SCALER_X86 1
#endif

namespace tovrel::FrameScaler {

namespace {

// Which source pixels make up each output pixel along one dimension, and
// how much of it each one is: weights in 1/256 that sum to 256 exactly, so
// a flat area stays exactly its colour.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> offset;
    std::vector<quint16> weights;
};

// `extent` source pixels (the last one possibly in part) of the `from`
// there are make `to` outputs, more than there are pixels: each blends the
// two source pixels whose centres are nearest its own, the nearer weighing
// more.
Taps growingTaps(int from, double extent, int to) {
    Taps t;
    t.first.resize(size_t(to));
    t.count.resize(size_t(to));
    t.offset.resize(size_t(to));
    t.weights.reserve(size_t(to) * 2);
    const double span = extent / double(to);
    for (int o = 0; o < to; ++o) {
        const double at = std::clamp((o + 0.5) * span - 0.5, 0.0, double(from - 1));
        const int first = std::min(int(at), from - 1);
        const int second = std::lround((at - first) * 256.0);
        t.first[size_t(o)] = first;
        t.offset[size_t(o)] = int(t.weights.size());
        if (second == 0 || first + 1 >= from) {
            t.count[size_t(o)] = 1;
            t.weights.push_back(256);
        } else if (second == 256) {
            t.first[size_t(o)] = first + 1;
            t.count[size_t(o)] = 1;
            t.weights.push_back(256);
        } else {
            t.count[size_t(o)] = 2;
            t.weights.push_back(quint16(256 - second));
            t.weights.push_back(quint16(second));
        }
    }
    return t;
}

// `extent` source pixels (the last one possibly in part) of the `from`
// there are make `to` outputs.
Taps tapsFor(int from, double extent, int to) {
    if (to > extent)
        return growingTaps(from, extent, to);
    Taps t;
    t.first.resize(size_t(to));
    t.count.resize(size_t(to));
    t.offset.resize(size_t(to));
    t.weights.reserve(size_t(to) * size_t(std::ceil(extent / to) + 1));
    const double span = extent / double(to);
    for (int o = 0; o < to; ++o) {
        const double start = o * span;
        const double end = std::min(extent, (o + 1) * span);
        const int first = std::min(from - 1, int(start));
        const int last = std::clamp(int(std::ceil(end)) - 1, first, from - 1);
        t.first[size_t(o)] = first;
        t.count[size_t(o)] = last - first + 1;
        t.offset[size_t(o)] = int(t.weights.size());
        double covered = 0;
        int given = 0;
        for (int i = first; i <= last; ++i) {
            covered += std::min(end, i + 1.0) - std::max(start, double(i));
            const int upTo = i == last ? 256 : std::min(256, int(std::lround(covered / span * 256.0)));
            t.weights.push_back(quint16(upTo - given));
            given = upTo;
        }
    }
    return t;
}

// Rows are blended byte by byte in one pass: the loops are plain enough for
// the compiler to vectorise, with wider vectors where the processor has
// them. 255 * 256 + 128 still fits 16 bits.
#if defined(TOVREL_SCALER_X86)
__attribute__((target_clones("avx2", "default")))
#endif
void blendRows(uchar *out, const uchar *const *rows, const quint16 *w, int count, qsizetype n) {
    if (count == 2) {
        const uchar *a = rows[0], *b = rows[1];
        const quint16 wa = w[0], wb = w[1];
        for (qsizetype i = 0; i < n; ++i)
            out[i] = uchar(quint16(a[i] * wa + b[i] * wb + 128) >> 8);
        return;
    }
    if (count == 3) {
        const uchar *a = rows[0], *b = rows[1], *c = rows[2];
        const quint16 wa = w[0], wb = w[1], wc = w[2];
        for (qsizetype i = 0; i < n; ++i)
            out[i] = uchar(quint16(a[i] * wa + b[i] * wb + c[i] * wc + 128) >> 8);
        return;
    }
    std::vector<quint16> acc(static_cast<size_t>(n), quint16(128));
    for (int k = 0; k < count; ++k) {
        const uchar *r = rows[k];
        const quint16 wk = w[k];
        for (qsizetype i = 0; i < n; ++i)
            acc[size_t(i)] = quint16(acc[size_t(i)] + r[i] * wk);
    }
    for (qsizetype i = 0; i < n; ++i)
        out[i] = uchar(acc[size_t(i)] >> 8);
}

// One output row from one (already vertically blended) source row: red and
// blue, then green, are summed two channels to a word.
void shrinkRow(quint32 *out, const quint32 *src, const Taps &t, int width) {
    const quint16 *weights = t.weights.data();
    for (int x = 0; x < width; ++x) {
        const quint32 *p = src + t.first[size_t(x)];
        const quint16 *w = weights + t.offset[size_t(x)];
        quint32 rb = 0x00800080;
        quint32 g = 0x00000080;
        for (int k = 0, n = t.count[size_t(x)]; k < n; ++k) {
            rb += (p[k] & 0x00ff00ff) * w[k];
            g += ((p[k] >> 8) & 0x000000ff) * w[k];
        }
        out[x] = 0xff000000 | ((rb >> 8) & 0x00ff00ff) | (g & 0x0000ff00);
    }
}

// The same for one channel of bytes.
void shrinkRow(uchar *out, const uchar *src, const Taps &t, int width) {
    const quint16 *weights = t.weights.data();
    for (int x = 0; x < width; ++x) {
        const uchar *p = src + t.first[size_t(x)];
        const quint16 *w = weights + t.offset[size_t(x)];
        quint32 sum = 128;
        for (int k = 0, n = t.count[size_t(x)]; k < n; ++k)
            sum += p[k] * w[k];
        out[x] = uchar(sum >> 8);
    }
}

#if defined(TOVREL_SCALER_X86)
// With wider registers pixels are weighed by byte multiply-adds, which
// take one unsigned and one signed byte: weights are kept in 1/128 (at most
// 128, summing to 128) and pixels are moved to -128..127 on loading; the
// bias puts the 128 * 128 taken off back, with rounding. No pair of
// products nor any sum leaves 16 bits.
constexpr short kByteBias = 128 * 128 + 64;

// `count` weights in 1/256 as the same shares in 1/128, still summing to
// 128 exactly.
void halveWeights(uchar *out, const quint16 *w, int count) {
    int covered = 0, given = 0;
    for (int k = 0; k < count; ++k) {
        covered += w[k];
        const int upTo = (covered + 1) / 2;
        out[k] = uchar(upTo - given);
        given = upTo;
    }
}

// The same for outputs of at most four source pixels each (a shrink by
// less than three, which is what is left after the decoder's own
// reduction): four pixels are read at once from a window that stays inside
// the row, each weighted on all four channels. Outputs go in pairs, the
// weights of a pair side by side as the wider registers take them: pixels
// 0-1 of the first output, of the second, then pixels 2-3 of each.
struct Windows {
    std::vector<int> start;       // per output, padded to an even count
    std::vector<quint16> weights; // 32 per pair of outputs
    // The same in 1/128, for the wider registers: 16 per output, the
    // weights of pixels 0-1 four times, then those of pixels 2-3.
    std::vector<uchar> bytes;

    const quint16 *lanes(int x) const { return weights.data() + size_t(x / 2) * 32 + size_t(x % 2) * 8; }
};

std::optional<Windows> windowsFor(const Taps &t, int sourceWidth) {
    if (sourceWidth < 4)
        return std::nullopt;
    Windows w;
    const size_t n = t.first.size();
    w.start.resize(n + n % 2);
    w.weights.resize(w.start.size() * 16);
    w.bytes.resize(w.start.size() * 16);
    for (size_t o = 0; o < n; ++o) {
        const int first = t.first[o];
        const int count = t.count[o];
        const int start = std::min(first, sourceWidth - 4);
        if (first + count - start > 4)
            return std::nullopt;
        auto *lanes = const_cast<quint16 *>(w.lanes(int(o)));
        for (int k = 0; k < count; ++k) {
            const int pixel = first - start + k;
            for (int c = 0; c < 4; ++c)
                lanes[(pixel / 2) * 16 + (pixel % 2) * 4 + c] = t.weights[size_t(t.offset[o] + k)];
        }
        uchar halved[4] = {};
        halveWeights(halved + (first - start), t.weights.data() + t.offset[o], count);
        for (int pixel = 0; pixel < 4; ++pixel)
            for (int c = 0; c < 4; ++c)
                w.bytes[o * 16 + size_t(pixel / 2) * 8 + size_t(c) * 2 + size_t(pixel % 2)] = halved[pixel];
        w.start[o] = start;
    }
    if (n % 2)
        w.start[n] = w.start[n - 1]; // a padding output: read, never written
    return w;
}

// Outputs `from` to `to` (not included).
void shrinkRow(quint32 *out, const quint32 *src, const Windows &w, int from, int to) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000));
    for (int x = from; x < to; ++x) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + w.start[size_t(x)]));
        const quint16 *lanes = w.lanes(x);
        const __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes)));
        const __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes + 16)));
        __m128i sum = _mm_add_epi16(low, high);
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
        sum = _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
        out[x] = quint32(_mm_cvtsi128_si32(_mm_or_si128(_mm_packus_epi16(sum, zero), opaque)));
    }
}

// Outputs two at a time, one in each half of the wider registers: the four
// pixels of a window are reordered so that each channel of two neighbours
// sits side by side, weighed and summed in one multiply-add, and the two
// halves of the window are added. The four sums of a pair of pairs are then
// finished and stored together.
struct WideConstants {
    __m256i flip, order, bias, opaque;
};

// Outputs x and x + 1: their channel sums in the low half of each lane.
__attribute__((always_inline, target("avx2"))) inline __m256i widePair(const WideConstants &k, const quint32 *src,
                                                                       const Windows &w, int x) {
    __m256i pixels = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + w.start[size_t(x)]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + w.start[size_t(x) + 1])), 1);
    pixels = _mm256_shuffle_epi8(_mm256_xor_si256(pixels, k.flip), k.order);
    const __m256i sum = _mm256_maddubs_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w.bytes.data() + size_t(x) * 16)), pixels);
    return _mm256_add_epi16(sum, _mm256_srli_si256(sum, 8));
}

__attribute__((always_inline, target("avx2"))) inline __m256i wideFinish(const WideConstants &k, __m256i sums) {
    sums = _mm256_srli_epi16(_mm256_add_epi16(sums, k.bias), 7);
    return _mm256_or_si256(_mm256_packus_epi16(sums, sums), k.opaque);
}

__attribute__((target("avx2"))) void shrinkRowWide(quint32 *out, const quint32 *src, const Windows &w, int width) {
    const WideConstants k{_mm256_set1_epi8(char(0x80)),
                          _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, //
                                           0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15),
                          _mm256_set1_epi16(kByteBias), _mm256_set1_epi32(int(0xff000000))};
    // Lanes hold outputs x, x + 2 (low) and x + 1, x + 3 (high) once packed.
    const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m256i sums = _mm256_unpacklo_epi64(widePair(k, src, w, x), widePair(k, src, w, x + 2));
        const __m256i packed = _mm256_permutevar8x32_epi32(wideFinish(k, sums), inOrder);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm256_castsi256_si128(packed));
    }
    for (; x < width; x += 2) {
        const __m256i packed = wideFinish(k, widePair(k, src, w, x));
        out[x] = quint32(_mm_cvtsi128_si32(_mm256_castsi256_si128(packed)));
        if (x + 1 < width)
            out[x + 1] = quint32(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1)));
    }
}

// One channel of bytes, for outputs of at most four source bytes each:
// four outputs at a time read one window of 16 bytes that stays inside the
// row, and a byte shuffle lays out the four bytes each of them weighs (a
// weight of 0 where an output has fewer), so one multiply-add and one
// pairwise add give four sums.
struct ByteGroups {
    std::vector<int> start;      // per four outputs, padded to a whole four
    std::vector<uchar> order;    // 16 per four outputs: the window's byte for each tap
    std::vector<uchar> weights;  // 16 per four outputs, in 1/128
};

std::optional<ByteGroups> byteGroupsFor(const Taps &t, int sourceWidth) {
    constexpr int window = 16;
    if (sourceWidth < window)
        return std::nullopt;
    ByteGroups g;
    const size_t n = t.first.size();
    const size_t groups = (n + 3) / 4;
    g.start.resize(groups);
    g.order.resize(groups * 16);
    g.weights.resize(groups * 16);
    for (size_t group = 0; group < groups; ++group) {
        const int start = std::min(t.first[group * 4], sourceWidth - window);
        g.start[group] = start;
        for (size_t o = group * 4; o < std::min(n, group * 4 + 4); ++o) {
            const int first = t.first[o];
            const int count = t.count[o];
            if (count > 4 || first < start || first + count - start > window)
                return std::nullopt;
            uchar halved[4] = {};
            halveWeights(halved, t.weights.data() + t.offset[o], count);
            for (int k = 0; k < count; ++k) {
                g.order[o * 4 + size_t(k)] = uchar(first - start + k);
                g.weights[o * 4 + size_t(k)] = halved[k];
            }
        }
    }
    return g;
}

// The four sums of one group, finished, in the low four bytes.
__attribute__((always_inline, target("avx2"))) inline __m128i byteGroup(const uchar *src, const ByteGroups &g,
                                                                        size_t group) {
    const __m128i flip = _mm_set1_epi8(char(0x80));
    const __m128i pixels =
        _mm_shuffle_epi8(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + g.start[group])), flip),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(g.order.data() + group * 16)));
    __m128i sums = _mm_madd_epi16(
        _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(g.weights.data() + group * 16)), pixels),
        _mm_set1_epi16(1));
    sums = _mm_srli_epi32(_mm_add_epi32(sums, _mm_set1_epi32(kByteBias)), 7);
    sums = _mm_packs_epi32(sums, sums);
    return _mm_packus_epi16(sums, sums);
}

// Eight outputs, four in each half of the register: their sums, finished
// but not yet packed, one to each 32 bits.
__attribute__((always_inline, target("avx2"))) inline __m256i byteGroups(const uchar *src, const ByteGroups &g,
                                                                         size_t group) {
    const __m256i window = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + g.start[group]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + g.start[group + 1])), 1);
    const __m256i pixels =
        _mm256_shuffle_epi8(_mm256_xor_si256(window, _mm256_set1_epi8(char(0x80))),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(g.order.data() + group * 16)));
    const __m256i sums = _mm256_madd_epi16(
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(g.weights.data() + group * 16)),
                             pixels),
        _mm256_set1_epi16(1));
    return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(kByteBias)), 7);
}

__attribute__((target("avx2"))) void shrinkRowWide(uchar *out, const uchar *src, const ByteGroups &g, int width) {
    // Sixteen outputs at a time: two registers of eight are packed together,
    // which leaves their quarters in the order 0, 2, 1, 3.
    const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    int x = 0;
    size_t group = 0;
    for (; x + 16 <= width; x += 16, group += 4) {
        const __m256i words = _mm256_packs_epi32(byteGroups(src, g, group), byteGroups(src, g, group + 2));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), inOrder);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm256_castsi256_si128(bytes));
    }
    for (; x < width; x += 4, ++group) {
        const quint32 four = quint32(_mm_cvtsi128_si32(byteGroup(src, g, group)));
        std::memcpy(out + x, &four, size_t(std::min(4, width - x)));
    }
}

// Two or three rows blended the same way, 32 bytes at a time; `w` in 1/128.
template <int Count>
__attribute__((target("avx2"))) void blendRowsWide(uchar *out, const uchar *const *rows, const uchar *w, qsizetype n) {
    const __m256i flip = _mm256_set1_epi8(char(0x80));
    const __m256i bias = _mm256_set1_epi16(kByteBias);
    const __m256i first = _mm256_set1_epi16(short(w[0] | (w[1] << 8)));
    const __m256i third = _mm256_set1_epi16(short(Count == 3 ? w[2] : 0));
    qsizetype i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[0] + i)), flip);
        const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[1] + i)), flip);
        __m256i low = _mm256_maddubs_epi16(first, _mm256_unpacklo_epi8(a, b));
        __m256i high = _mm256_maddubs_epi16(first, _mm256_unpackhi_epi8(a, b));
        if constexpr (Count == 3) {
            const __m256i c =
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[2] + i)), flip);
            low = _mm256_add_epi16(low, _mm256_maddubs_epi16(third, _mm256_unpacklo_epi8(c, c)));
            high = _mm256_add_epi16(high, _mm256_maddubs_epi16(third, _mm256_unpackhi_epi8(c, c)));
        }
        low = _mm256_srli_epi16(_mm256_add_epi16(low, bias), 7);
        high = _mm256_srli_epi16(_mm256_add_epi16(high, bias), 7);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_packus_epi16(low, high));
    }
    for (; i < n; ++i) {
        int sum = 64;
        for (int k = 0; k < Count; ++k)
            sum += rows[k][i] * w[k];
        out[i] = uchar(sum >> 7);
    }
}

bool hasWideVectors() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

// Everything a shrink of one size to another needs beyond the pixels. A
// stream worker shrinks frames of the same few sizes over and over, so the
// last few plans are kept per thread.
struct Plan {
    QSize from;
    QSizeF extent;
    QSize to;
    Taps across;
    Taps down;
    // The most source rows one output row blends.
    int reach = 1;
#if defined(TOVREL_SCALER_X86)
    // The down weights in 1/128, for the wider registers.
    std::vector<uchar> downBytes;
#endif
#if defined(TOVREL_SCALER_X86)
    std::optional<Windows> windows;
    std::optional<ByteGroups> byteGroups;
#endif
};

const Plan &planFor(QSize from, QSizeF extent, QSize to) {
    thread_local std::vector<std::unique_ptr<Plan>> recent;
    for (size_t i = 0; i < recent.size(); ++i) {
        if (recent[i]->from == from && recent[i]->extent == extent && recent[i]->to == to) {
            std::rotate(recent.begin(), recent.begin() + qsizetype(i), recent.begin() + qsizetype(i) + 1);
            return *recent.front();
        }
    }
    auto plan = std::make_unique<Plan>();
    plan->from = from;
    plan->extent = extent;
    plan->to = to;
    plan->across = tapsFor(from.width(), extent.width(), to.width());
    plan->down = tapsFor(from.height(), extent.height(), to.height());
    plan->reach = std::max(1, *std::max_element(plan->down.count.begin(), plan->down.count.end()));
#if defined(TOVREL_SCALER_X86)
    plan->windows = windowsFor(plan->across, from.width());
    plan->byteGroups = byteGroupsFor(plan->across, from.width());
    plan->downBytes.resize(plan->down.weights.size());
    for (size_t y = 0; y < plan->down.first.size(); ++y)
        halveWeights(plan->downBytes.data() + plan->down.offset[y], plan->down.weights.data() + plan->down.offset[y],
                     plan->down.count[y]);
#endif
    recent.insert(recent.begin(), std::move(plan));
    if (recent.size() > 6)
        recent.pop_back();
    return *recent.front();
}

// The source rows output row `y` blends, `n` bytes each, as one row: the
// row itself when there is only one, else their blend, made in `mid`.
const uchar *blendedDown(const Plan &plan, int y, const std::vector<const uchar *> &rows, uchar *mid, qsizetype n) {
    const int count = int(rows.size());
    if (count == 1)
        return rows.front();
    const size_t at = size_t(plan.down.offset[size_t(y)]);
#if defined(TOVREL_SCALER_X86)
    if (hasWideVectors() && count == 2)
        blendRowsWide<2>(mid, rows.data(), plan.downBytes.data() + at, n);
    else if (hasWideVectors() && count == 3)
        blendRowsWide<3>(mid, rows.data(), plan.downBytes.data() + at, n);
    else
#endif
        blendRows(mid, rows.data(), plan.down.weights.data() + at, count, n);
    return mid;
}

// Scales along a plan, asking `rowAt` for each source row it blends.
// Source rows are asked for in order, and once a row is asked for, no row
// more than `Plan::reach` rows before it is asked for again.
template <typename RowAt>
QImage scaleAlong(const Plan &plan, RowAt &&rowAt, SpareImages *spares = nullptr) {
    const QSize to = plan.to;
    const Taps &across = plan.across;
    const Taps &down = plan.down;
#if defined(TOVREL_SCALER_X86)
    const std::optional<Windows> &windows = plan.windows;
    const bool wide = hasWideVectors();
#endif
    QImage out = spares ? spares->take(to) : frameImage(to);
    if (out.isNull())
        return {};
    uchar *const bits = out.bits();
    const qsizetype bytesPerLine = out.bytesPerLine();
    const qsizetype rowBytes = qsizetype(plan.from.width()) * 4;
    std::vector<quint32> mid(static_cast<size_t>(plan.from.width()));
    std::vector<const uchar *> rows;
    for (int y = 0; y < to.height(); ++y) {
        const int first = down.first[size_t(y)];
        const int count = down.count[size_t(y)];
        rows.clear();
        for (int k = 0; k < count; ++k) {
            const uchar *row = rowAt(first + k);
            if (!row)
                return {};
            rows.push_back(row);
        }
        const auto *row = reinterpret_cast<const quint32 *>(
            blendedDown(plan, y, rows, reinterpret_cast<uchar *>(mid.data()), rowBytes));
        auto *line = reinterpret_cast<quint32 *>(bits + y * bytesPerLine);
#if defined(TOVREL_SCALER_X86)
        if (windows) {
            if (wide)
                shrinkRowWide(line, row, *windows, to.width());
            else
                shrinkRow(line, row, *windows, 0, to.width());
            continue;
        }
#endif
        shrinkRow(line, row, across, to.width());
    }
    return out;
}

} // namespace

QImage scaled(const QImage &image, QSize to) { return scaled(image, to, QSizeF(image.size())); }

QImage scaled(const QImage &image, QSize to, QSizeF extent) {
    if (image.isNull() || to.isEmpty())
        return {};
    const QImage src = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    extent = extent.boundedTo(QSizeF(src.size()));
    if (extent.isEmpty())
        return {};
    if (to == src.size() && extent == QSizeF(src.size()))
        return src;
    return scaleAlong(planFor(src.size(), extent, to), [&src](int y) { return src.constScanLine(y); });
}

QImage scaledRows(QSize from, QSizeF extent, QSize to, const RowSource &nextRows, SpareImages *spares) {
    if (from.isEmpty() || to.isEmpty())
        return {};
    extent = extent.boundedTo(QSizeF(from));
    if (extent.isEmpty())
        return {};
    const qsizetype rowBytes = qsizetype(from.width()) * 4;
    if (to == from && extent == QSizeF(from)) {
        QImage out = spares ? spares->take(from) : frameImage(from);
        if (out.isNull())
            return {};
        for (int y = 0; y < from.height();) {
            uchar *const rows[kRowsAtOnce] = {out.scanLine(y), out.scanLine(std::min(y + 1, from.height() - 1))};
            const int got = nextRows(rows, std::min(kRowsAtOnce, from.height() - y));
            if (got <= 0)
                return {};
            y += got;
        }
        return out;
    }
    const Plan &plan = planFor(from, extent, to);
    // A ring of the last few source rows: as many as one output row blends,
    // and room for the rows read ahead with them.
    const int ringRows = plan.reach + kRowsAtOnce - 1;
    const qsizetype pitch = DecoderRows::pitch(rowBytes);
    std::vector<uchar> ring(size_t(ringRows) * size_t(pitch) + DecoderRows::kAlign);
    uchar *const ringStart = DecoderRows::first(ring.data());
    auto slot = [&](int row) { return ringStart + (row % ringRows) * pitch; };
    int have = 0; // rows read so far
    return scaleAlong(plan, [&](int y) -> const uchar * {
        while (have <= y) {
            uchar *const rows[kRowsAtOnce] = {slot(have), slot(have + 1)};
            const int got = nextRows(rows, std::min(kRowsAtOnce, from.height() - have));
            if (got <= 0)
                return nullptr;
            have += got;
        }
        return slot(y);
    }, spares);
}

bool scaledPlane(const uchar *src, qsizetype srcStride, QSize from, QSizeF extent, uchar *out, qsizetype outStride,
                 QSize to) {
    if (from.isEmpty() || to.isEmpty())
        return false;
    extent = extent.boundedTo(QSizeF(from));
    if (extent.isEmpty())
        return false;
    if (to == from && extent == QSizeF(from)) {
        for (int y = 0; y < to.height(); ++y)
            std::memcpy(out + y * outStride, src + y * srcStride, size_t(to.width()));
        return true;
    }
    const Plan &plan = planFor(from, extent, to);
    std::vector<uchar> mid(static_cast<size_t>(from.width()));
    std::vector<const uchar *> rows;
    for (int y = 0; y < to.height(); ++y) {
        rows.clear();
        for (int k = 0; k < plan.down.count[size_t(y)]; ++k)
            rows.push_back(src + qsizetype(plan.down.first[size_t(y)] + k) * srcStride);
        const uchar *row = blendedDown(plan, y, rows, mid.data(), from.width());
        uchar *line = out + y * outStride;
#if defined(TOVREL_SCALER_X86)
        if (plan.byteGroups && hasWideVectors()) {
            shrinkRowWide(line, row, *plan.byteGroups, to.width());
            continue;
        }
#endif
        shrinkRow(line, row, plan.across, to.width());
    }
    return true;
}

} // namespace tovrel::FrameScaler
