/*
 * Shows a phone's streamed frames and turns pointer input on them into taps and swipes. Showing
 * the widget starts the stream, and each new frame lays the children out again before a repaint,
 * since a frame may change the box's shape. Painting, the pointer area and the spinner all derive
 * from the same box, so clicks line up with the picture.
 */
#include "remote/RemoteCanvas.h"

#include "design/Theme.h"
#include "publishing/SmallSpinner.h"
#include "remote/RemotePhone.h"
#include "remote/RemoteStream.h"
#include "screens/PointerCatcher.h"

#include <QPainter>
#include <QShowEvent>

namespace tovrel {

RemoteCanvas::RemoteCanvas(std::shared_ptr<RemotePhone> phone, RemoteRoute route, Sleeper &sleeper, QWidget *parent)
    : QWidget(parent), m_phone(std::move(phone)), m_stream(new RemoteStream(std::move(route), sleeper, this)) {
    setObjectName(QStringLiteral("RemoteCanvas"));
    // The catcher is a child, deleted by the QWidget base destructor after m_phone is already
    // gone, so its callbacks hold the phone weakly and do nothing once it has died.
    const std::weak_ptr<RemotePhone> weak = m_phone;
    m_catcher = new PointerCatcher(
        [weak](QPointF p) {
            if (const auto phone = weak.lock())
                phone->tap(p.x(), p.y());
        },
        PointerCatcher::endpointsOnly([weak](QPointF from, QPointF to) {
            if (const auto phone = weak.lock())
                phone->swipe(from.x(), from.y(), to.x(), to.y());
        }),
        {}, {}, this);
    m_spinner = new SmallSpinner(18, Theme::textSecondary, this);
    // The picture changes shape with the phone: the box follows at once.
    connect(m_stream, &RemoteStream::frameChanged, this, [this] {
        place();
        update();
    });
    setMinimumSize(60, 120);
    place();
}

RemoteCanvas::~RemoteCanvas() = default;

double RemoteCanvas::aspect() const {
    return m_stream->aspect().value_or(kDefaultAspect);
}

QRectF RemoteCanvas::box() const {
    const QRectF bounds = rect();
    const double ratio = aspect();
    // Written as !(ratio > 0) so that NaN is caught along with zero and negative ratios before the
    // division below.
    if (bounds.isEmpty() || !(ratio > 0))
        return bounds;
    // The tighter side decides. With ratio 0.5, a 400x400 canvas is relatively wider (1 > 0.5), so
    // the box is 200x400, centred with 100 free on either side.
    const QSizeF size = bounds.width() / bounds.height() > ratio ? QSizeF(bounds.height() * ratio, bounds.height())
                                                                  : QSizeF(bounds.width(), bounds.width() / ratio);
    QRectF r(QPointF(), size);
    r.moveCenter(bounds.center());
    return r;
}

void RemoteCanvas::place() {
    // Aligning rounds outwards to whole pixels and may stick out of the widget, hence the
    // clipping.
    const QRect area = box().toAlignedRect().intersected(rect());
    m_catcher->setGeometry(area);
    // Kept on top so the spinner does not take clicks meant for the picture.
    m_catcher->raise();
    m_spinner->move(area.center() - QPoint(m_spinner->width() / 2, m_spinner->height() / 2));
    m_spinner->setVisible(m_stream->frame().isNull());
}

void RemoteCanvas::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void RemoteCanvas::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_stream->start(m_phone);
}

void RemoteCanvas::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A minimised window is not a canvas leaving the screen.
    if (!event->spontaneous())
        m_stream->stop();
}

void RemoteCanvas::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRectF area = box();
    const QImage &frame = m_stream->frame();
    if (frame.isNull()) {
        p.fillRect(area, Theme::ink);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(area, frame);
}

} // namespace tovrel
