/*
 * Paints the map's route ends and phone markers into transparent images. Sizes are in points, and
 * canvas scales them to the screen's pixel ratio. The route ends are painted anew on each call,
 * while phone keeps its finished pictures in a static hash and returns copies that share their
 * pixels.
 */
#include "roam/RoamMarkerArt.h"

#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/RoamFormat.h"

#include <QHash>
#include <QPainter>

#include <cmath>

namespace tovrel::RoamMarkerArt {

namespace {

// The cache is emptied as a whole when it holds this many pictures, which bounds it without
// tracking their use.
constexpr int cachedPhones = 512;

// At a ratio of 2, a size of 28 by 28 points becomes 56 by 56 pixels, and painters still work in
// points. The fill is needed because a new QImage holds uninitialised pixels.
QImage canvas(QSizeF size, qreal dpr) {
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

QImage end(qreal diameter, const QColor &ring, const QString &letter, qreal dpr) {
    QImage image = canvas(QSizeF(diameter, diameter), dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, diameter, diameter);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panel);
    p.drawEllipse(r);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    // The 2-point ring runs along a path 1 point in, so its outer edge meets the disc's.
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    p.setFont(Theme::mono(9, QFont::Bold));
    p.setPen(ring);
    p.drawText(r, Qt::AlignCenter, letter);
    return image;
}

} // namespace

QImage origin(qreal dpr) {
    return end(20, Theme::phosphor, QStringLiteral("A"), dpr);
}

QImage destination(qreal dpr) {
    return end(22, Theme::signal, QStringLiteral("B"), dpr);
}

Phone phone(const QString &symbol, const QString &fullName, qreal dpr) {
    // Markers are redrawn with every poll; each picture is made once.
    static QHash<QString, Phone> made;
    // The null characters keep the parts apart: without them "ab" with "c" and "a" with "bc" would
    // share a picture. The ratio belongs in the key because the pixels depend on it.
    const QString key = symbol + QChar(0) + fullName + QChar(0) + QString::number(dpr);
    if (auto it = made.constFind(key); it != made.constEnd())
        return *it;
    if (made.size() >= cachedPhones)
        made.clear();

    const QFont font = Theme::mono(9, QFont::Bold);
    const QFontMetricsF fm(font);
    // The farm's name, cut before it is measured: a tag is no wider than a map label.
    const QString name = TextLabel::elided(RoamFormat::oneLine(fullName, RoamFormat::nameCharacters), font, 160);
    const qreal iconSize = 9, spacing = 4, padH = 6, padV = 2;
    // A name 40 wide in a font 12 high gives a tag of 6 + 9 + 4 + 40 + 6 = 65 by 2 + 12 + 2 = 16,
    // and with the gap a chip of 65 by 19.
    const QSizeF tag(padH + iconSize + spacing + fm.horizontalAdvance(name) + padH, padV + std::max(fm.height(), iconSize) + padV);
    const qreal halo = 28, gap = 3;

    // The tag, its gap to the dot below it left clear.
    const QSizeF chipSize(std::ceil(tag.width()), std::ceil(tag.height() + gap));
    QImage chip = canvas(chipSize, dpr);
    {
        QPainter p(&chip);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tagRect((chipSize.width() - tag.width()) / 2, 0, tag.width(), tag.height());
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::phosphor);
        p.drawRoundedRect(tagRect, tag.height() / 2, tag.height() / 2);
        const QPixmap icon = Icons::pixmap(symbol, Theme::ink, iconSize, dpr);
        p.drawPixmap(QPointF(tagRect.left() + padH, tagRect.top() + (tag.height() - iconSize) / 2), icon);
        p.setFont(font);
        p.setPen(Theme::ink);
        p.drawText(QRectF(tagRect.left() + padH + iconSize + spacing, tagRect.top(), fm.horizontalAdvance(name) + 1,
                          tag.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    }

    QImage image = canvas(QSizeF(halo, halo), dpr);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF dot(halo / 2, halo / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::faded(Theme::phosphor, 0.28));
        p.drawEllipse(dot, halo / 2, halo / 2);
        p.setBrush(Theme::phosphor);
        p.drawEllipse(dot, 6, 6);
        p.setPen(QPen(Theme::ink, 2));
        p.setBrush(Qt::NoBrush);
        // A 2-point pen at radius 5 covers 4 to 6, so the ring ends at the dot's rim.
        p.drawEllipse(dot, 5, 5);
    }

    // Tag and dot, one column, stand centred on the place: the dot's centre
    // lies half the tag and its gap below it.
    const qreal below = chipSize.height() / 2;
    // For a chip 19 high, `below` is 9.5 and the anchor is (14, 4.5). The image then starts 4.5
    // above the place and its centre falls 14 - 4.5 = 9.5 below it, which is what dotOffset says.
    const Phone phone{image, chip, QPointF(halo / 2, halo / 2 - below), QPointF(0, below)};
    made.insert(key, phone);
    return phone;
}

} // namespace tovrel::RoamMarkerArt
