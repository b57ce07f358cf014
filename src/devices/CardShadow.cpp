#include "devices/CardShadow.h"

#include "devices/DeviceCard.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovrel::CardShadow {

namespace {

// The box blur's radius; two passes of it reach twice as far.
int blurRadius(const DeviceCardFacts::Shadow &s) { return std::max(1, int(s.radius / 2)); }

// One small picture per look and what of it is the corner on each side.
struct Picture {
    QImage image;
    int edge = 0; // the corner slice's width and height, padding included
};

int picturesMadeSoFar = 0;

const Picture &picture(const DeviceCardFacts::Shadow &s) {
    static QHash<QString, Picture> cache;
    const QString key = s.color.name(QColor::HexArgb) + QLatin1Char('/') + QString::number(s.radius);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // The smallest card whose middle row and column lie beyond the blur of
    // every rounded corner: there the shadow is what it is all along an edge.
    const int corner = int(std::ceil(DeviceCard::radius)) + 2 * blurRadius(s);
    const int inner = 2 * corner + 1;
    ++picturesMadeSoFar;
    return *cache.insert(key, Picture{blurred(s, QSize(inner, inner)), padding(s) + corner});
}

} // namespace

int padding(const DeviceCardFacts::Shadow &s) { return int(std::ceil(s.radius * 2)); }

int picturesMade() { return picturesMadeSoFar; }

QImage blurred(const DeviceCardFacts::Shadow &s, QSize card) {
    const int pad = padding(s);
    QImage img(card + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(pad, pad, card.width(), card.height()), DeviceCard::radius, DeviceCard::radius);
        p.fillPath(path, s.color);
    }
    // A two-pass box blur of the alpha channel, about a Gaussian of the radius.
    const int r = blurRadius(s);
    for (int pass = 0; pass < 2; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            QImage src = img.copy();
            const int w = img.width(), h = img.height();
            for (int y = 0; y < h; ++y) {
                auto *out = reinterpret_cast<QRgb *>(img.scanLine(y));
                for (int x = 0; x < w; ++x) {
                    int a = 0, rr = 0, g = 0, b = 0, n = 0;
                    for (int k = -r; k <= r; ++k) {
                        const int sx = horizontal ? x + k : x, sy = horizontal ? y : y + k;
                        if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                            continue;
                        const QRgb c = reinterpret_cast<const QRgb *>(src.constScanLine(sy))[sx];
                        a += qAlpha(c), rr += qRed(c), g += qGreen(c), b += qBlue(c), ++n;
                    }
                    out[x] = qRgba(rr / n, g / n, b / n, a / n);
                }
            }
        }
    }
    return img;
}

void paint(QPainter &p, QPointF cardAt, QSize card, const DeviceCardFacts::Shadow &s) {
    const int pad = padding(s);
    const QPointF at = cardAt - QPointF(pad, pad);
    const QSize whole = card + QSize(2 * pad, 2 * pad);
    const Picture &pic = picture(s);
    const int edge = pic.edge;
    const int middleWidth = whole.width() - 2 * edge, middleHeight = whole.height() - 2 * edge;
    if (middleWidth < 0 || middleHeight < 0) {
        // Smaller than any card: blurred at its own size, kept nowhere.
        p.drawImage(at, blurred(s, card));
        return;
    }
    // Three slices across and down: the corner slices as they are, the
    // picture's middle column and row stretched over the card's length.
    const int from[3] = {0, edge, edge + 1}, sized[3] = {edge, 1, edge};
    const int toX[3] = {0, edge, edge + middleWidth}, wide[3] = {edge, middleWidth, edge};
    const int toY[3] = {0, edge, edge + middleHeight}, high[3] = {edge, middleHeight, edge};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            if (wide[col] > 0 && high[row] > 0)
                p.drawImage(QRectF(at + QPointF(toX[col], toY[row]), QSizeF(wide[col], high[row])), pic.image,
                            QRectF(from[col], from[row], sized[col], sized[row]));
}

} // namespace tovrel::CardShadow
