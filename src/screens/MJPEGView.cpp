#include "screens/MJPEGView.h"

#include "screens/MJPEGStream.h"
#include "screens/MJPEGStreamRegistry.h"

#include "design/Icons.h"
#include "design/Theme.h"

#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>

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
    m_watch = connect(stream, &MJPEGStream::changed, this, qOverload<>(&QWidget::update));
}

void MJPEGView::setPort(int port) {
    MJPEGStream *stream = m_registry.stream(port);
    if (stream == m_stream)
        return;
    m_stream = stream;
    m_lease.moveTo(stream);
    watch(stream);
    update();
}

void MJPEGView::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    update();
}

std::optional<double> MJPEGView::frameAspect() const {
    const QPixmap &frame = m_stream->frame();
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

void MJPEGView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_lease.attach(m_stream);
}

void MJPEGView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A minimised window keeps its streams: restoring it shows them at once.
    if (event->spontaneous())
        return;
    m_lease.detach();
}

void MJPEGView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRectF bounds = rect();
    const QRectF box = contentRect(bounds);
    p.setClipRect(box.intersected(bounds));
    const QPixmap &frame = m_stream->frame();
    if (!frame.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double ratio = double(frame.width()) / double(frame.height());
        p.drawPixmap(boxed(box, ratio, m_fill), frame, QRectF(frame.rect()));
    } else {
        p.fillRect(box, kInk);
        // A symbol over a caption, 6 apart, the pair centred in the box.
        const QPixmap symbol = Icons::pixmap(m_busy ? QStringLiteral(SYM("waveform")) : QStringLiteral(SYM("iphone")),
                                             Theme::faded(kAsh, 0.6), 28, devicePixelRatioF());
        const QFont mono = Theme::mono(11);
        const QFontMetricsF fm(mono);
        const double symbolSize = 28;
        const double total = symbolSize + 6 + fm.height();
        const double top = box.center().y() - total / 2;
        if (!symbol.isNull())
            p.drawPixmap(QRectF(box.center().x() - symbolSize / 2, top, symbolSize, symbolSize), symbol,
                         QRectF(symbol.rect()));
        p.setFont(mono);
        p.setPen(kAsh);
        p.drawText(QRectF(box.left(), top + symbolSize + 6, box.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   m_busy ? QStringLiteral("connecting\u2026") : QStringLiteral("no stream"));
    }
    if (m_stream->isLive()) {
        p.setClipping(false);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF dot(box.right() - 12, box.top() + 6, 6, 6);
        QColor glow = kReady;
        glow.setAlphaF(0.35);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(dot.adjusted(-3, -3, 3, 3));
        p.setBrush(kReady);
        p.drawEllipse(dot);
    }
}

} // namespace tovrel
