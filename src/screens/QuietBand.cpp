#include "screens/QuietBand.h"

#include <QList>

#include <algorithm>
#include <cstdlib>

namespace tovrel::QuietBand {

namespace {

// What a difference of this much grey per pixel on average is: the noise of
// a compressed frame over a plain background, not something drawn there.
constexpr qint64 kNoisePerPixel = 3;

int grey(QRgb p) { return (qRed(p) * 11 + qGreen(p) * 16 + qBlue(p) * 5) / 32; }

} // namespace

std::optional<int> top(const QImage &image, const Want &want) {
    const int left = std::clamp(want.left, 0, image.width());
    const int right = std::clamp(want.right, left, image.width());
    const int from = std::clamp(want.from, 0, image.height());
    const int to = std::clamp(want.to, from, image.height());
    if (image.isNull() || want.height <= 0 || right - left < 2 || to - from < want.height)
        return std::nullopt;
    const QImage rows = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
                                image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_RGB32);
    // What each row shows; a band shows what its busiest row does, so one
    // line of small print under the label counts as much as a page of it.
    QList<qint64> row(to - from, 0);
    for (int y = from; y < to; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rows.constScanLine(y));
        int before = grey(line[left]);
        for (int x = left + 1; x < right; ++x) {
            const int here = grey(line[x]);
            row[y - from] += std::abs(here - before);
            before = here;
        }
    }
    const int last = to - want.height;
    QList<qint64> band(last - from + 1);
    for (int t = from; t <= last; ++t)
        band[t - from] = *std::max_element(row.cbegin() + (t - from), row.cbegin() + (t - from + want.height));
    const qint64 quiet = *std::min_element(band.cbegin(), band.cend()) + kNoisePerPixel * (right - left);
    const auto isQuiet = [&](int t) { return t >= from && t <= last && band[t - from] <= quiet; };
    if (want.current && isQuiet(*want.current))
        return *want.current;
    const auto off = [&](int t) { return std::abs(t + want.height / 2 - want.near); };
    std::optional<int> best;
    for (int t = from; t <= last; ++t)
        if (isQuiet(t) && (!best || off(t) < off(*best)))
            best = t;
    return best;
}

} // namespace tovrel::QuietBand
