#include "screens/WallTile.h"

#include "design/Theme.h"
#include "devices/StatusPill.h"
#include "screens/GrayscaleEffect.h"
#include "screens/MJPEGView.h"
#include "screens/WallView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace tovrel {

namespace {

// The name plate's capsule: ink at 72 % with a line edge.
class Plate : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::line, 1));
        p.setBrush(Theme::faded(Theme::ink, 0.72));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

constexpr qreal kRadius = 10;

} // namespace

class WallTile::Border : public QWidget {
public:
    Border(WallTile *tile) : QWidget(tile), m_tile(tile) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The corners outside the rounded shape belong to the wall.
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        QPainterPath inside;
        inside.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        p.fillPath(outside.subtracted(inside), Theme::ink);
        p.setPen(QPen(m_tile->busyBorder() ? Theme::faded(Theme::signal, 0.6) : Theme::line, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }

private:
    WallTile *m_tile;
};

WallTile::WallTile(const DeviceInfo &device, MJPEGStreamRegistry &registry, QWidget *parent)
    : QWidget(parent), m_device(device),
      m_stream(new MJPEGView(registry, int(device.mjpegPort), device.status == QLatin1String("busy"), false,
                             WallView::defaultAspect(device), this)),
      m_plate(new Plate(this)), m_name(new QLabel(m_plate)), m_pill(new StatusPill(device.status, m_plate)),
      m_border(new Border(this)) {
    auto *row = new QHBoxLayout(m_plate);
    row->setContentsMargins(10, 4, 4, 4);
    row->setSpacing(6);
    m_name->setFont(Theme::sans(11, QFont::DemiBold));
    m_name->setTextFormat(Qt::PlainText);
    QPalette pal = m_name->palette();
    pal.setColor(QPalette::WindowText, Theme::bone);
    m_name->setPalette(pal);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
    setDevice(device);
}

bool WallTile::isGrey() const { return GrayscaleEffect::isGrey(m_stream); }

void WallTile::setDevice(const DeviceInfo &device) {
    m_device = device;
    m_stream->setPort(int(device.mjpegPort));
    m_stream->setBusy(device.status == QLatin1String("busy"));
    GrayscaleEffect::apply(m_stream, device.status == QLatin1String("quarantined"));
    m_name->setText(device.name);
    m_pill->setStatus(device.status);
    setAccessibleName(device.name + QStringLiteral(", ") + device.status);
    place();
    m_border->update();
}

int WallTile::heightFor(int width) const {
    const double aspect = m_stream->frameAspect().value_or(WallView::defaultAspect(m_device));
    return int(std::lround(width / aspect));
}

void WallTile::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void WallTile::place() {
    m_stream->setGeometry(rect());
    m_border->setGeometry(rect());
    m_plate->adjustSize();
    const QSize plate = m_plate->sizeHint().boundedTo(QSize(std::max(0, width() - 16), 200));
    m_plate->setGeometry(8, height() - 8 - plate.height(), plate.width(), plate.height());
    m_border->raise();
    m_plate->raise();
}

} // namespace tovrel
