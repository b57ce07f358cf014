/*
 * Builds one fleet card and keeps it in step with its device. The constructor lays out the preview
 * and the text below it, then apply(nullptr) fills them in; setDevice() later calls apply() with
 * the previous facts, so that the badge and the stats are rebuilt only when their inputs differ.
 * Changes of the stream come back through fitPreview(), which resizes the preview and emits
 * heightChanged(). Hovering fades the edge colour, clicks and menu requests leave as signals, and
 * the Release button calls the farm client itself.
 */
#include "devices/DeviceCard.h"

#include "design/ButtonStyles.h"
#include "design/ElidingLabel.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "devices/FleetCapsule.h"
#include "devices/DeviceCardFacts.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "farmviews/MonoStat.h"
#include "farmviews/PlatformBadge.h"
#include "farmviews/StatusPill.h"
#include "screens/GrayscaleEffect.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGView.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tovrel {

namespace {
constexpr int kInset = 7;          // the preview's padding inside the card
constexpr qreal kPreviewRadius = 9;

QColor mix(const QColor &a, const QColor &b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// The state's colour goes in twice, whole and at 30 %, so one colour is enough to restyle the
// chip.
FleetCapsule::Look chipLook(const QColor &color) {
    return {Theme::mono(10, QFont::Medium), color, Theme::faded(Theme::ink, 0.82), Theme::faded(color, 0.30),
            QMargins(10, 5, 10, 5), 10, 6};
}
} // namespace

// The preview's frame: the stream view, its rounded corners (painted over in
// the card's fill, so nothing clips the stream's own painting) and the faint
// inner border.
class DeviceCard::Preview : public QWidget {
public:
    explicit Preview(QWidget *parent) : QWidget(parent) {}
    // The ink fill, the corners and the chip's place all come from this rectangle. The stream's
    // geometry is set apart from it, from the same kInset, so the two must change together.
    QRectF screenRect() const { return QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset); }

    class Corners : public QWidget {
    public:
        Corners(Preview *preview) : QWidget(preview), m_preview(preview) {
            // Lets presses through to what lies below, so this overlay never takes a click meant
            // for the card.
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

    protected:
        void paintEvent(QPaintEvent *) override {
            // Lies over the live screen and so is painted again with every
            // frame: the corners and the faint line are drawn once per size,
            // and each paint puts back only the four edges of that picture.
            const double dpr = devicePixelRatioF();
            // The size starts out invalid, so the first paint always draws. Moving to a screen of
            // another pixel ratio draws again too, which keeps the line sharp.
            if (m_drawnFor != size() || m_drawnAt != dpr)
                redraw(dpr);
            QPainter p(this);
            for (const auto &[at, piece] : std::as_const(m_pieces))
                p.drawImage(at, piece);
        }

    private:
        void redraw(double dpr) {
            m_drawnFor = size();
            m_drawnAt = dpr;
            m_pieces.clear();
            // Sized in device pixels but drawn in logical ones: a 100 by 200 preview at ratio 2
            // gets a 200 by 400 picture.
            QImage picture((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(dpr);
            picture.fill(Qt::transparent);
            const QRectF screen = m_preview->screenRect();
            {
                QPainter p(&picture);
                p.setRenderHint(QPainter::Antialiasing);
                QPainterPath inside;
                inside.addRoundedRect(screen, kPreviewRadius, kPreviewRadius);
                QPainterPath outside;
                // One pixel larger all round than the screen, so that subtracting the rounded
                // shape leaves the four corners and a thin rim over the stream's outermost edge.
                outside.addRect(screen.adjusted(-1, -1, 1, 1));
                p.fillPath(outside.subtracted(inside), Theme::panel);
                p.setPen(QPen(Theme::faded(Theme::bone, 0.06), 1));
                p.setBrush(Qt::NoBrush);
                // Half a pixel in, so the line stays within the screen; the radius shrinks by the
                // same half, to 8.5, to keep the curves concentric.
                p.drawRoundedRect(screen.adjusted(0.5, 0.5, -0.5, -0.5), kPreviewRadius - 0.5, kPreviewRadius - 0.5);
            }
            // In device pixels: the top and bottom strips hold the corners;
            // between them only one column on each side carries the line.
            const QRect s((screen.topLeft() * dpr).toPoint() - QPoint(1, 1), (screen.size() * dpr).toSize() + QSize(2, 2));
            // At ratio 2 a strip is ceil(10 × 2) = 20 pixels high. Half the height is the limit,
            // so that the two strips never overlap on a low preview.
            const int strip = std::min(int(std::ceil((kPreviewRadius + 1) * dpr)), s.height() / 2);
            // The line's own width in device pixels plus the one pixel by which `s` was widened: 3
            // at ratio 2.
            const int side = std::max(2, int(std::ceil(dpr)) + 1);
            // QRect::bottom() and right() name the last pixel inside, not the one after it, hence
            // the + 1 in the far edges. The side columns are added only if rows remain between the
            // strips.
            QList<QRect> edges{QRect(s.left(), s.top(), s.width(), strip),
                               QRect(s.left(), s.bottom() - strip + 1, s.width(), strip)};
            if (s.height() > 2 * strip)
                edges << QRect(s.left(), s.top() + strip, side, s.height() - 2 * strip)
                      << QRect(s.right() - side + 1, s.top() + strip, side, s.height() - 2 * strip);
            // Each edge a picture of its own: copied whole by its corner,
            // which the painter does fastest.
            for (const QRect &edge : std::as_const(edges)) {
                // QImage::copy() would fill whatever lies outside the picture with transparent
                // pixels, which would then be painted for nothing.
                const QRect inside = edge & picture.rect();
                // The painter works in logical units, so the place is divided by the ratio: pixel
                // 12 at ratio 2 is drawn at 6. The copy keeps the ratio and so comes out at its
                // right size.
                if (!inside.isEmpty())
                    m_pieces.append({QPointF(inside.topLeft()) / dpr, picture.copy(inside)});
            }
        }

        // Also this widget's parent, which deletes it, so the bare pointer needs no guard.
        Preview *m_preview;
        QSize m_drawnFor;
        double m_drawnAt = 0;
        QList<std::pair<QPointF, QImage>> m_pieces;
    };

protected:
    void paintEvent(QPaintEvent *) override {
        // Under the stream (and in its place while the card is off screen).
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(screenRect(), kPreviewRadius, kPreviewRadius);
        p.fillPath(path, Theme::ink);
    }
};

// Every part must exist before the closing apply(), which writes to all of them. The farm client
// is held by reference and has to outlive the card.
DeviceCard::DeviceCard(const DeviceInfo &device, FarmClient &farm, MJPEGStreamRegistry &registry, QWidget *parent)
    : QWidget(parent), m_device(device), m_farm(farm), m_hoverAnimation(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_Hover);
    setFixedWidth(width);
    // The height follows the column's size hint, so a preview that grows makes the card itself
    // taller.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);

    m_hoverAnimation->setDuration(150);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hoverProgress = v.toReal();
        update();
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_preview = new Preview(this);
    // The aspect is width over height: at 0.5 the screen is twice as tall as it is wide.
    // fitPreview() uses the same rounding, so an unchanged shape gives the same height.
    const int previewHeight = int(std::lround(previewWidth / DeviceCardFacts::defaultAspect(device)));
    m_preview->setFixedSize(width, previewHeight + 2 * kInset);
    m_stream = new MJPEGView(registry, int(device.mjpegPort), DeviceCardFacts::isBusy(device), false,
                             DeviceCardFacts::defaultAspect(device), m_preview);
    m_stream->setGeometry(kInset, kInset, previewWidth, previewHeight);
    QSizePolicy keep = m_stream->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_stream->setSizePolicy(keep);
    // A press on the live screen counts as a press on the card.
    m_stream->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stream->hide(); // until the row puts the card on screen
    m_corners = new Preview::Corners(m_preview);
    m_corners->setGeometry(m_preview->rect());
    // The corners, the index and the state chip lie over the stream.
    m_corners->setProperty("overlay", true);

    m_index = new FleetCapsule(QString(), DeviceCardFacts::indexText(device.index),
                          {Theme::mono(10, QFont::Medium), Theme::faded(Theme::bone, 0.85),
                           Theme::faded(Theme::ink, 0.70), Qt::transparent, QMargins(6, 2, 6, 2)},
                          m_preview);
    m_index->setAccessibleName(QString()); // the card's label says it all
    m_index->setProperty("overlay", true);

    // In no layout of the preview: placeOverlays() sizes and places it by hand.
    m_chipBox = new QWidget(m_preview);
    m_chipBox->setProperty("overlay", true);
    auto *chipRow = new QHBoxLayout(m_chipBox);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    m_chip = new FleetCapsule(QString(), QString(), chipLook(Theme::textSecondary), m_chipBox);
    chipRow->addWidget(m_chip, 0, Qt::AlignVCenter);
    // The button takes a left press itself, so releasing a device does not also count as a click
    // on the card.
    m_release = new QPushButton(QStringLiteral("Release"), m_chipBox);
    Theme::signalButtonStyle(m_release, false);
    Theme::setControlSize(m_release, ControlSize::Small);
    m_release->setToolTip(QStringLiteral("Clear quarantine and retry this device now"));
    m_release->setCursor(Qt::ArrowCursor);
    chipRow->addWidget(m_release, 0, Qt::AlignVCenter);
    // The key is read at the click, not here, so after setDevice() the button acts on the device
    // now shown.
    connect(m_release, &QPushButton::clicked, this, [this] {
        // Fire and forget: the farm client reports a failure and refreshes
        // after a success; the card changes with the next fleet.
        m_farm.deviceAction(m_device.key, QStringLiteral("release"));
    });
    column->addWidget(m_preview);

    auto *info = new QVBoxLayout;
    info->setContentsMargins(12, 4, 12, 12);
    info->setSpacing(8);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    QFont nameFont = Theme::sans(14, QFont::DemiBold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    // The name and the model end in "…" on a narrow card, whole in their tooltips.
    m_name = new ElidingLabel(QString(), nameFont, Theme::textPrimary, this);
    // Ignored drops the name's own width from the layout's sums: a long name is cut short instead
    // of pushing the status pill out of the card.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(m_name, 1, Qt::AlignBaseline);
    m_pill = new StatusPill(device.status, this);
    nameRow->addWidget(m_pill, 0, Qt::AlignVCenter);
    info->addLayout(nameRow);

    m_modelRow = new QHBoxLayout;
    m_modelRow->setSpacing(6);
    m_model = new ElidingLabel(QString(), Theme::sans(11), Theme::textSecondary, this);
    m_model->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_modelRow->addWidget(m_model, 1);
    m_roam = new FleetCapsule(QStringLiteral(SYM("location.north.line.fill")), QString(),
                         {Theme::mono(9, QFont::DemiBold), Theme::phosphor, Theme::faded(Theme::phosphor, 0.14),
                          Qt::transparent, QMargins(6, 2, 6, 2), 8, 4},
                         this);
    // Bounds the badge, so a long text in it still leaves the model some room.
    m_roam->setMaximumWidth(150);
    m_modelRow->addWidget(m_roam, 0, Qt::AlignVCenter);
    info->addLayout(m_modelRow);
    info->addWidget(new Hairline(false, this));
    m_statRow = new QHBoxLayout;
    m_statRow->setSpacing(4);
    info->addLayout(m_statRow);
    column->addLayout(info);

    // Null stands for "no earlier facts": every comparison in apply() then counts as a change,
    // which builds the badge and the stats and starts the watch on the stream.
    apply(nullptr);
}

QString DeviceCard::nameText() const { return m_name->fullText(); }
QString DeviceCard::modelText() const { return m_model->fullText(); }

DeviceCard::~DeviceCard() {
    // The stream view lets go of its stream while the widget base tears the
    // children down, and the stream's last change would fit a card whose own
    // parts are gone.
    disconnect(m_aspectWatch);
}

// Returns whether anything differed. Equal facts touch nothing, so a refreshed fleet costs an
// unchanged card no layout or repaint.
bool DeviceCard::setDevice(const DeviceInfo &device) {
    if (device == m_device)
        return false;
    // The new facts are stored first, since apply() reads them from m_device and uses the old ones
    // just for comparison.
    const DeviceInfo before = std::exchange(m_device, device);
    apply(&before);
    return true;
}

void DeviceCard::apply(const DeviceInfo *before) {
    const DeviceInfo &d = m_device;
    // Another port can mean another stream object, so the watch is renewed, and only after
    // setPort(), because it connects to whatever stream the view has by then.
    if (!before || before->mjpegPort != d.mjpegPort) {
        m_stream->setPort(int(d.mjpegPort));
        watchAspect();
    }
    m_stream->setBusy(DeviceCardFacts::isBusy(d));
    GrayscaleEffect::apply(m_stream, DeviceCardFacts::isQuarantined(d));
    m_index->set(QString(), DeviceCardFacts::indexText(d.index), Theme::faded(Theme::bone, 0.85));

    if (const auto chip = DeviceCardFacts::stateChip(d)) {
        m_chip->setLook(chipLook(chip->color));
        m_chip->set(chip->symbol, chip->text, chip->color);
        // Settled before placeOverlays() runs below, as the button's presence changes the width by
        // which the chip box is centred.
        m_release->setVisible(chip->release);
        m_chipBox->show();
    } else {
        m_chipBox->hide();
    }

    m_name->setFullText(PhoneName::shown(d));
    m_pill->setStatus(d.status);
    m_model->setFullText(d.model);
    if (const auto roam = DeviceCardFacts::roamBadge(d)) {
        m_roam->set(QStringLiteral(SYM("location.north.line.fill")), *roam, Theme::phosphor);
        m_roam->show();
    } else {
        m_roam->hide();
    }
    // The badge takes its platform and stream at construction, so a change replaces it. Deleting
    // the old one also takes it out of the row, and the new one is added last, after the model and
    // the roaming badge.
    if (!before || before->platform != d.platform || before->stream != d.stream) {
        delete m_platform;
        m_platform = new PlatformBadge(d.platform, d.stream, this);
        m_modelRow->addWidget(m_platform, 0, Qt::AlignVCenter);
    }
    // These must be all the fields that DeviceCardFacts::stats() reads: a stat drawn from any
    // other would go stale until one of these changed.
    if (!before || before->sessionCount != d.sessionCount || before->consecutiveFailures != d.consecutiveFailures ||
        before->wdaPort != d.wdaPort) {
        // Deleting the widgets removes their layout items, but the stretches between them stay
        // behind. takeAt() hands those over, so the loop has to delete them.
        qDeleteAll(m_stats);
        m_stats.clear();
        while (QLayoutItem *item = m_statRow->takeAt(0))
            delete item;
        const auto stats = DeviceCardFacts::stats(d);
        for (qsizetype i = 0; i < stats.size(); ++i) {
            // A stretch goes between neighbours only: three stats get two, which sets the first
            // and the last flush with the row's ends.
            if (i > 0)
                m_statRow->addStretch(1);
            auto *stat = new MonoStat(stats[i].label, stats[i].value, stats[i].tint, this);
            m_stats.append(stat);
            m_statRow->addWidget(stat);
        }
    }
    setAccessibleName(DeviceCardFacts::accessibleLabel(d));
    placeOverlays();
    update();
}

// Has to run after any change to the overlays' contents or to the preview's size, as no layout
// looks after them.
void DeviceCard::placeOverlays() {
    m_index->adjustSize();
    m_index->move(kInset + 8, kInset + 8);
    m_chipBox->adjustSize();
    const QRect screen = m_preview->screenRect().toRect();
    // Centred across the screen, 12 pixels above its bottom. On a screen from x = 7 that is 200
    // wide the centre is 106, so a box 80 wide starts at 66.
    m_chipBox->move(screen.center().x() - m_chipBox->width() / 2, screen.bottom() - 12 - m_chipBox->height());
    // Keeps both above the stream and the corner overlay, which share their parent.
    m_index->raise();
    m_chipBox->raise();
}

// Hiding the view leaves the ink fill of the preview in its place, at the same size, so the card's
// height does not move.
void DeviceCard::setOnScreen(bool onScreen) {
    if (onScreen == m_onScreen)
        return;
    m_onScreen = onScreen;
    m_stream->setVisible(onScreen);
}

bool DeviceCard::isGrey() const { return GrayscaleEffect::isGrey(m_stream); }

// A busy card keeps its resting edge under the pointer; any other blends towards its hover colour
// as the animation advances.
QColor DeviceCard::edgeColor() const {
    if (DeviceCardFacts::isBusy(m_device))
        return DeviceCardFacts::edgeColor(m_device, false);
    return mix(DeviceCardFacts::edgeColor(m_device, false), DeviceCardFacts::edgeColor(m_device, true),
               m_hoverProgress);
}

void DeviceCard::setHovering(bool hovering) {
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_hoverAnimation->stop();
    // Starts from where the last fade stood, so a pointer that leaves at 0.4 fades from 0.4 to 0
    // without a jump.
    m_hoverAnimation->setStartValue(m_hoverProgress);
    m_hoverAnimation->setEndValue(hovering ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

void DeviceCard::watchAspect() {
    // Without this the card would go on hearing the stream of its former port. The first time
    // there is no connection yet, and disconnecting an empty one does nothing.
    disconnect(m_aspectWatch);
    m_aspectWatch = connect(m_stream->stream(), &MJPEGStream::changed, this, &DeviceCard::fitPreview);
    fitPreview();
}

void DeviceCard::fitPreview() {
    // The screen takes the stream's own shape, as the wall's tiles do: the
    // frame then covers the whole view, which paints opaquely, and a frame
    // repaints only the screen, never the card and the row beneath it. The
    // phone decides that shape, so it is held to real phone and tablet
    // shapes: a frame of any other is letterboxed inside.
    const double aspect = DeviceCardFacts::previewAspect(m_stream->frameAspect(), m_device);
    const int height = int(std::lround(previewWidth / aspect));
    // Compared in whole pixels, so a stream change that leaves the rounded height as it was stops
    // here, with no new layout and no signal.
    if (height == m_stream->height())
        return;
    // The preview is resized first, because the corners take its rect and placeOverlays() measures
    // its screen. The signal comes last, when all the parts are in place.
    m_preview->setFixedSize(width, height + 2 * kInset);
    m_stream->setGeometry(kInset, kInset, previewWidth, height);
    m_corners->setGeometry(m_preview->rect());
    placeOverlays();
    Q_EMIT heightChanged();
}

void DeviceCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The edge is worked out at each paint, so a step of the hover animation needs no more than
    // update().
    Surface::paint(p, QRectF(rect()), Theme::panel, radius, edgeColor());
}

void DeviceCard::enterEvent(QEnterEvent *event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void DeviceCard::leaveEvent(QEvent *event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void DeviceCard::mousePressEvent(QMouseEvent *event) {
    m_pressed = event->button() == Qt::LeftButton;
    // Accepted for every button, so that a press on the card does not travel on to the widget that
    // holds it.
    event->accept();
}

void DeviceCard::mouseReleaseEvent(QMouseEvent *event) {
    // The card receives the release even when the pointer has left it, so the position is checked:
    // pressing and then dragging off cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the signal, so a handler that runs for long does not leave a press pending.
    m_pressed = false;
    if (click)
        Q_EMIT clicked();
}

void DeviceCard::contextMenuEvent(QContextMenuEvent *event) {
    // Sent in global coordinates, so the receiver can open a menu there without knowing where the
    // card lies.
    Q_EMIT menuRequested(event->globalPos());
    event->accept();
}

} // namespace tovrel
