#include "screens/WallTile.h"

#include "core/ShownText.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/PhoneName.h"
#include "farmviews/PreviewShape.h"
#include "farmviews/StatusPill.h"
#include "screens/GrayscaleEffect.h"
#include "screens/MJPEGView.h"
#include "screens/WallView.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovrel {

namespace {

// The name plate: the phone's name and its state pill on an ink capsule at
// 72 % with a line edge. It lies over the live screen and so is painted again
// with every frame: the capsule and the name are drawn once into a picture
// and each paint puts that back; only the pill, whose dot may pulse, paints
// itself.
class Plate : public QWidget {
public:
    Plate(const QString &status, QWidget *parent)
        : QWidget(parent), m_font(Theme::sans(11, QFont::DemiBold)), m_pill(new StatusPill(status, this)) {}

    StatusPill *pill() const { return m_pill; }
    void setName(const QString &full) {
        const QString name = ShownText::oneLine(full);
        if (name == m_name)
            return;
        m_name = name;
        m_picture = QImage();
        updateGeometry();
        update();
    }

    // 10 leading, 4 trailing and 4 above and below; 6 between name and pill.
    QSize sizeHint() const override {
        const QSize pill = m_pill->sizeHint();
        return {10 + int(std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_name))) + 6 + pill.width() + 4,
                std::max(QFontMetrics(m_font).height(), pill.height()) + 8};
    }

    // The pill at the trailing end, the name before it; after any change of
    // size or state.
    void arrange() {
        const QSize pill = m_pill->sizeHint();
        m_pill->setGeometry(std::max(10, width() - 4 - pill.width()), (height() - pill.height()) / 2, pill.width(),
                            pill.height());
        m_picture = QImage();
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(); }
    void paintEvent(QPaintEvent *) override {
        const double dpr = devicePixelRatioF();
        if (m_picture.isNull() || m_picture.devicePixelRatio() != dpr)
            draw(dpr);
        QPainter p(this);
        p.drawImage(QPointF(0, 0), m_picture);
    }

private:
    void draw(double dpr) {
        m_picture = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(dpr);
        m_picture.fill(Qt::transparent);
        QPainter p(&m_picture);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::line, 1));
        p.setBrush(Theme::faded(Theme::ink, 0.72));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // On one line: a plate squeezed by a narrow tile ends the name in "…".
        // Measured as it is sized: by the exact advance.
        const QFontMetricsF fm(m_font);
        const int room = std::max(0, m_pill->x() - 6 - 10);
        const QString shown = fm.horizontalAdvance(m_name) <= room ? m_name : TextLabel::elided(m_name, m_font, room);
        p.setFont(m_font);
        p.setPen(Theme::bone);
        p.drawText(QRectF(10, 0, m_pill->x() - 10, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip,
                   shown);
    }

    QFont m_font;
    QString m_name;
    StatusPill *m_pill;
    QImage m_picture;
};

constexpr qreal kRadius = 10;

} // namespace

// The tile's rounded edge: the corners outside it in the wall's ink, and a
// line along it. It lies over the live screen and so is painted again with
// every frame: it is drawn once per size and state, and each paint puts back
// only its four edges (the corners in the top and bottom strips) as plain
// copies, never the whole tile.
class WallTile::Border : public QWidget {
public:
    Border(WallTile *tile) : QWidget(tile), m_tile(tile) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override {
        const bool busy = m_tile->busyBorder();
        const double dpr = devicePixelRatioF();
        if (m_drawnFor != size() || m_drawnBusy != busy || m_drawnAt != dpr)
            redraw(busy, dpr);
        QPainter p(this);
        for (const Piece &piece : m_pieces)
            p.drawImage(piece.at, piece.image);
    }

private:
    struct Piece {
        QPointF at;
        QImage image;
    };

    void redraw(bool busy, double dpr) {
        m_drawnFor = size();
        m_drawnBusy = busy;
        m_drawnAt = dpr;
        m_pieces.clear();
        if (width() <= 0 || height() <= 0)
            return;
        QImage whole((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(dpr);
        whole.fill(Qt::transparent);
        {
            QPainter p(&whole);
            p.setRenderHint(QPainter::Antialiasing);
            // The corners outside the rounded shape belong to the wall.
            QPainterPath outside;
            outside.addRect(QRectF(rect()));
            QPainterPath inside;
            inside.addRoundedRect(QRectF(rect()), kRadius, kRadius);
            p.fillPath(outside.subtracted(inside), Theme::ink);
            p.setPen(QPen(busy ? Theme::faded(Theme::signal, 0.6) : Theme::line, 1));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        }
        // Top and bottom strips hold the corners; between them only the
        // outermost column on each side is drawn.
        const int strip = std::min(int(std::ceil(kRadius * dpr)), whole.height() / 2);
        const int w = whole.width(), h = whole.height();
        const auto piece = [&](const QRect &r) {
            QImage image = whole.copy(r);
            image.setDevicePixelRatio(dpr);
            m_pieces.append({QPointF(r.topLeft()) / dpr, std::move(image)});
        };
        piece(QRect(0, 0, w, strip));
        piece(QRect(0, h - strip, w, strip));
        const int side = std::max(1, int(std::ceil(dpr)));
        if (h - 2 * strip > 0) {
            piece(QRect(0, strip, side, h - 2 * strip));
            piece(QRect(w - side, strip, side, h - 2 * strip));
        }
    }

    WallTile *m_tile;
    QList<Piece> m_pieces;
    QSize m_drawnFor;
    bool m_drawnBusy = false;
    double m_drawnAt = 0;
};

WallTile::WallTile(const DeviceInfo &device, MJPEGStreamRegistry &registry, QWidget *parent)
    : QWidget(parent), m_device(device),
      m_stream(new MJPEGView(registry, int(device.mjpegPort), device.status == QLatin1String("busy"), false,
                             WallView::defaultAspect(device), this)),
      m_plate(new Plate(device.status, this)), m_border(new Border(this)) {
    m_pill = static_cast<Plate *>(m_plate)->pill();
    // The border and the name plate lie over the stream on purpose.
    m_border->setProperty("overlay", true);
    m_plate->setProperty("overlay", true);
    setDevice(device);
}

bool WallTile::isGrey() const { return GrayscaleEffect::isGrey(m_stream); }

void WallTile::setDevice(const DeviceInfo &device) {
    m_device = device;
    m_stream->setPort(int(device.mjpegPort));
    m_stream->setBusy(device.status == QLatin1String("busy"));
    GrayscaleEffect::apply(m_stream, device.status == QLatin1String("quarantined"));
    const QString name = PhoneName::shown(device);
    static_cast<Plate *>(m_plate)->setName(name);
    m_pill->setStatus(device.status);
    setAccessibleName(name + QStringLiteral(", ") + device.status);
    place();
    m_border->update();
}

int WallTile::heightFor(int width) const {
    const double aspect = PreviewShape::clamp(m_stream->frameAspect().value_or(WallView::defaultAspect(m_device)));
    return int(std::lround(width / aspect));
}

void WallTile::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void WallTile::place() {
    m_stream->setGeometry(rect());
    m_border->setGeometry(rect());
    const QSize plate = m_plate->sizeHint().boundedTo(QSize(std::max(0, width() - 16), 200));
    m_plate->setGeometry(8, height() - 8 - plate.height(), plate.width(), plate.height());
    static_cast<Plate *>(m_plate)->arrange();
    m_border->raise();
    m_plate->raise();
}

} // namespace tovrel
