#include "screens/MJPEGView.h"

#include "screens/MJPEGStream.h"
#include "screens/MJPEGStreamRegistry.h"

#include "design/HaloDot.h"
#include "design/Icons.h"
#include "design/Theme.h"

#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovrel {

namespace {
// Colours of the application's palette this view draws with.
const QColor kInk = Theme::bgBase;
const QColor kAsh = Theme::textSecondary;
const QColor kReady = Theme::ready;

// `ratio` (width / height) sized to fit inside `bounds`, or to cover it.
QRectF boxed(const QRectF &bounds, double ratio, bool cover) {
    if (bounds.isEmpty() || !(ratio > 0))
        return bounds;
    const double boundsRatio = bounds.width() / bounds.height();
    const bool widthLimited = cover ? boundsRatio < ratio : boundsRatio > ratio;
    QSizeF size = widthLimited ? QSizeF(bounds.height() * ratio, bounds.height())
                               : QSizeF(bounds.width(), bounds.width() / ratio);
    QRectF r(QPointF(), size);
    r.moveCenter(bounds.center());
    return r;
}

QSize deviceSize(const QRectF &r, double dpr) {
    return {int(std::lround(r.width() * dpr)), int(std::lround(r.height() * dpr))};
}

// Whether an image of `image` pixels was decoded for a view that shows the
// frame at `shown` device pixels (the two round apart by a pixel at most).
bool madeFor(QSize image, QSize shown) {
    return std::abs(image.width() - shown.width()) <= 1 && std::abs(image.height() - shown.height()) <= 1;
}

// The live dot, 6 points across in a glow 3 points wide: drawn once per
// pixel ratio, as it goes over every frame.
const QImage &liveDot(double dpr) {
    static QImage drawn;
    if (drawn.isNull() || drawn.devicePixelRatio() != dpr)
        drawn = haloDot(12, Theme::faded(kReady, 0.35), 6, kReady, dpr);
    return drawn;
}

// Where such an image lands, in device pixels: centred on `target`, on
// whole pixels.
QRect blitRect(const QRectF &target, QSize image, double dpr) {
    const QPointF centre = target.center() * dpr;
    return {QPoint(int(std::lround(centre.x() - image.width() / 2.0)),
                   int(std::lround(centre.y() - image.height() / 2.0))),
            image};
}

// Where an image of `image` pixels lands on `target`, in points, when it was
// made for it and so is blitted; empty when it has to be scaled.
QRectF blitPoints(const QRectF &target, QSize image, double dpr) {
    if (!madeFor(image, deviceSize(target, dpr)))
        return {};
    const QRect at = blitRect(target, image, dpr);
    return {QPointF(at.topLeft()) / dpr, QSizeF(at.size()) / dpr};
}
} // namespace

MJPEGView::MJPEGView(int port, bool isBusy, bool fill, std::optional<double> defaultAspect, QWidget *parent)
    : MJPEGView(MJPEGStreamRegistry::shared(), port, isBusy, fill, defaultAspect, parent) {}

MJPEGView::MJPEGView(MJPEGStreamRegistry &registry, int port, bool isBusy, bool fill,
                     std::optional<double> defaultAspect, QWidget *parent)
    : QWidget(parent), m_registry(registry), m_stream(registry.stream(port)), m_lease(m_stream),
      m_busy(isBusy), m_fill(fill), m_defaultAspect(defaultAspect) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    watch(m_stream);
}

MJPEGView::~MJPEGView() = default;

void MJPEGView::watch(MJPEGStream *stream) {
    disconnect(m_watch);
    m_watch = connect(stream, &MJPEGStream::changed, this, &MJPEGView::frameChanged);
}

void MJPEGView::frameChanged() {
    // The first frame can bring another aspect than the default one.
    tellShownSize();
    // A frame that lands where the last one did repaints only itself: the
    // surround the view paints is still there.
    if (m_backdrop && testAttribute(Qt::WA_OpaquePaintEvent)) {
        const QRectF placed = blitPlacement();
        if (!placed.isEmpty() && placed == m_lastBlit) {
            update(placed.toAlignedRect());
            return;
        }
    }
    update();
}

QRectF MJPEGView::blitPlacement() const {
    const StreamFrame &frame = m_stream->frame();
    if (frame.isNull())
        return {};
    const QRectF target = frameRect();
    const double dpr = devicePixelRatioF();
    return blitPoints(target, frame.imageFor(deviceSize(target, dpr)).size(), dpr);
}

void MJPEGView::setPort(int port) {
    MJPEGStream *stream = m_registry.stream(port);
    if (stream == m_stream)
        return;
    m_stream = stream;
    m_lease.moveTo(stream);
    watch(stream);
    tellShownSize();
    update();
}

void MJPEGView::setBackdrop(const QColor &colour) {
    m_backdrop = colour;
    tellShownSize();
    update();
}

void MJPEGView::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    update();
}

std::optional<double> MJPEGView::frameAspect() const {
    const StreamFrame &frame = m_stream->frame();
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    return double(frame.width()) / double(frame.height());
}

QRectF MJPEGView::contentRect(const QRectF &bounds) const {
    if (!m_defaultAspect)
        return bounds;
    const double ratio = frameAspect().value_or(*m_defaultAspect);
    return boxed(bounds, ratio, m_fill);
}

QRectF MJPEGView::frameRect() const {
    const QRectF box = contentRect(QRectF(rect()));
    const std::optional<double> ratio = frameAspect();
    return ratio ? boxed(box, *ratio, m_fill) : box;
}

QSize MJPEGView::shownSize() const {
    if (!isVisible())
        return {};
    return deviceSize(frameRect(), devicePixelRatioF());
}

void MJPEGView::tellShownSize() {
    m_lease.setShownSize(shownSize());
    // A frame that covers the whole view hides whatever lies under it, so
    // nothing beneath is painted first: a wall of live tiles would otherwise
    // repaint every tile's background with every frame. So does a boxed
    // frame whose surround the view paints itself.
    bool covered = false;
    const StreamFrame &frame = m_stream->frame();
    if (!frame.isNull() && isVisible()) {
        const QRectF target = frameRect();
        const double dpr = devicePixelRatioF();
        const QSize shown = deviceSize(target, dpr);
        const QSize image = StreamFrame::fitted(frame.size(), shown);
        covered = madeFor(image, shown) &&
                  (m_backdrop ||
                   blitRect(target, image, dpr).contains(QRect(QPoint(0, 0), deviceSize(QRectF(rect()), dpr))));
    }
    if (covered != testAttribute(Qt::WA_OpaquePaintEvent))
        setAttribute(Qt::WA_OpaquePaintEvent, covered);
}

void MJPEGView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_lease.attach(m_stream);
    tellShownSize();
}

void MJPEGView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A minimised window keeps its streams: restoring it shows them at once.
    if (event->spontaneous())
        return;
    m_lease.detach();
}

void MJPEGView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    tellShownSize();
}

QRectF MJPEGView::placeholderRect(const QRectF &bounds) const {
    if (!m_stream->frame().isNull())
        return {};
    // A symbol over a caption, 6 apart, the pair centred in the box.
    const QRectF box = contentRect(bounds);
    const double height = 28 + 6 + QFontMetricsF(Theme::mono(11)).height();
    return {box.left(), box.center().y() - height / 2, box.width(), height};
}

QString MJPEGView::placeholderText() const {
    if (!m_stream->frame().isNull())
        return {};
    return m_busy ? QStringLiteral("connecting\u2026") : QStringLiteral("no stream");
}

void MJPEGView::paintEvent(QPaintEvent *event) {
    QPainter p(this);
    const QRectF bounds = rect();
    const QRectF box = contentRect(bounds);
    const StreamFrame &frame = m_stream->frame();
    if (!frame.isNull()) {
        // A moved window can change the pixel ratio without a resize.
        tellShownSize();
        const QRectF target = frameRect();
        const double dpr = devicePixelRatioF();
        const QImage &image = frame.imageFor(deviceSize(target, dpr));
        m_lastBlit = blitPoints(target, image.size(), dpr);
        if (m_backdrop && testAttribute(Qt::WA_OpaquePaintEvent)) {
            // Off whole points, the surround reaches a pixel under the
            // frame's edges.
            const QRectF drawn = m_lastBlit.isEmpty() ? target.intersected(box) : m_lastBlit;
            const QRect inside = dpr == 1 && !m_lastBlit.isEmpty() ? m_lastBlit.toRect()
                                                                   : drawn.adjusted(1, 1, -1, -1).toAlignedRect();
            for (const QRect &r : event->region().subtracted(QRegion(inside)))
                p.fillRect(r, *m_backdrop);
        }
        if (!m_lastBlit.isEmpty()) {
            // Decoded for this view: a blit, pixel for pixel.
            p.setClipRect(box.intersected(bounds).toAlignedRect());
            // Placed by its corner, the image is copied row by row; given a
            // rectangle, the painter takes a slower way even at the same
            // size. The corner alone places it only where a point is a
            // pixel.
            if (dpr == 1)
                p.drawImage(m_lastBlit.topLeft(), image);
            else
                p.drawImage(m_lastBlit, image);
        } else {
            // Just resized, or more than twice the frame's own size: scaled
            // while painting (until frames of this size arrive).
            p.setClipRect(box.intersected(bounds));
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, image);
        }
        m_stream->painted();
    } else {
        m_lastBlit = QRectF();
        p.setClipRect(box.intersected(bounds));
        p.fillRect(box, kInk);
        const QPixmap symbol = Icons::pixmap(m_busy ? QStringLiteral(SYM("waveform")) : QStringLiteral(SYM("iphone")),
                                             Theme::faded(kAsh, 0.6), 28, devicePixelRatioF());
        const QFont mono = Theme::mono(11);
        const QFontMetricsF fm(mono);
        const double symbolSize = 28;
        const double top = placeholderRect(bounds).top();
        if (!symbol.isNull())
            p.drawPixmap(QRectF(box.center().x() - symbolSize / 2, top, symbolSize, symbolSize), symbol,
                         QRectF(symbol.rect()));
        p.setFont(mono);
        p.setPen(kAsh);
        // A small tile ends the caption in "…" rather than cut both its ends.
        p.drawText(QRectF(box.left(), top + symbolSize + 6, box.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(placeholderText(), Qt::ElideRight, box.width()));
    }
    if (m_stream->isLive()) {
        p.setClipping(false);
        const QImage &dot = liveDot(devicePixelRatioF());
        p.drawImage(QPointF(std::round(box.right() - 12 - 3), std::round(box.top() + 6 - 3)), dot);
    }
}

} // namespace tovrel
