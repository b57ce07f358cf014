/*
 * Turns symbol names into tinted pictures: a name is looked up in a generated table, becomes the
 * resource path of an SVG, and is rasterised in one colour by render(), which shares its results
 * through QPixmapCache. icon() leaves the drawing to an engine that renders at whatever size is
 * asked for, while pixmap() and label() render at once. An unmapped name logs a warning and gives
 * a null icon or pixmap. tinted() works apart from the table, on a finished pixmap.
 */
#include "design/Icons.h"

#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

namespace tovrel::Icons {

Q_LOGGING_CATEGORY(lcIcons, "io.quorvane.kestrelgrove.icons")

namespace {

struct Entry {
    const char *symbol;
    const char *icon;
};

// Generated at build time from symbols.txt.
constexpr Entry kTable[] = {
#include "SymbolTable.inc"
};

// Built on first use and kept from then on. If a symbol occurs twice in the table, the later entry
// wins.
const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const Entry &e : kTable)
            m.insert(QString::fromLatin1(e.symbol), QString::fromLatin1(e.icon));
        return m;
    }();
    return map;
}

// `pixels` counts device pixels, so the key needs no pixel ratio: 16 units at ratio 2 and 32 at
// ratio 1 share one entry. Callers set the ratio on their own copy.
QPixmap render(const QString &path, const QColor &tint, QSize pixels)
{
    if (pixels.isEmpty())
        return {};
    const QString key = QStringLiteral("tovrel-sym:%1:%2:%3x%4")
                            .arg(path, QString::number(tint.rgba(), 16))
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is converted below.
        QSvgRenderer renderer(path);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // lucide draws in currentColor; paint the tint through the shape.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    QPixmap result = QPixmap::fromImage(image);
    QPixmapCache::insert(key, result);
    return result;
}

class SymbolEngine final : public QIconEngine {
public:
    SymbolEngine(QString path, QColor tint) : m_path(std::move(path)), m_tint(tint) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = qMin(rect.width(), rect.height());
        QPixmap pm = render(m_path, m_tint, QSize(side, side) * dpr);
        pm.setDevicePixelRatio(dpr);
        // Centres the square: in a 30 by 20 rect the side is 20 and the symbol starts 5 in from
        // the left.
        const QRect target(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2,
                           side, side);
        painter->drawPixmap(target, pm);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return render(m_path, m_tint, QSize(side, side));
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return QSize(side, side);
    }

    QIconEngine *clone() const override { return new SymbolEngine(m_path, m_tint); }
    QString key() const override { return QStringLiteral("tovrel-symbol"); }

private:
    QString m_path;
    QColor m_tint;
};

} // namespace

QString lucideName(const QString &symbol)
{
    return table().value(symbol);
}

QString resourcePath(const QString &symbol)
{
    const QString icon = lucideName(symbol);
    return icon.isEmpty() ? QString() : QStringLiteral(":/tovrel/icons/%1.svg").arg(icon);
}

namespace {

// Adds the warning that resourcePath() leaves out, so a plain lookup stays silent.
QString pathFor(const QString &symbol)
{
    const QString path = resourcePath(symbol);
    if (path.isEmpty())
        qCWarning(lcIcons) << "no icon mapped for symbol" << symbol;
    return path;
}

} // namespace

QStringList symbols()
{
    QStringList names;
    for (const Entry &e : kTable)
        names << QString::fromLatin1(e.symbol);
    return names;
}

QIcon icon(const QString &symbol, const QColor &tint)
{
    const QString path = pathFor(symbol);
    if (path.isEmpty())
        return {};
    return QIcon(new SymbolEngine(path, tint));
}

QPixmap pixmap(const QString &symbol, const QColor &tint, qreal size, qreal devicePixelRatio)
{
    const QString path = pathFor(symbol);
    if (path.isEmpty())
        return {};
    // Rounds to whole pixels, at least one: 11.2 at ratio 2 gives 22.
    const int side = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pm = render(path, tint, QSize(side, side));
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

QLabel *label(const QString &symbol, const QColor &tint, qreal size, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // An unmapped symbol leaves the label blank but still at its full size.
    l->setPixmap(pixmap(symbol, tint, size, parent ? parent->devicePixelRatioF() : 1.0));
    l->setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    return l;
}

QPixmap tinted(const QPixmap &source, const QColor &tint)
{
    if (source.isNull())
        return source;
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        // SourceIn keeps the shape's alpha and replaces its colour; a translucent tint scales that
        // alpha down.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    QPixmap result = QPixmap::fromImage(image);
    // Without the source's ratio a high-density pixmap would come back larger in logical units.
    result.setDevicePixelRatio(source.devicePixelRatio());
    return result;
}

} // namespace tovrel::Icons
