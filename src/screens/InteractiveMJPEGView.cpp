#include "screens/InteractiveMJPEGView.h"

#include "design/BoundedLineEdit.h"
#include "design/ButtonStyles.h"
#include "design/FieldChrome.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/PhoneName.h"
#include "screens/GrayscaleEffect.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGStreamRegistry.h"
#include "screens/MJPEGView.h"
#include "screens/PointerCatcher.h"
#include "screens/QuietBand.h"
#include "screens/StreamFrame.h"

#include <QEvent>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tovrel {

namespace {

// A capsule label over the screen: symbol and text in sans 10 semibold,
// 8 by 4 points of inset. It never takes the pointer.
class Capsule : public QWidget {
public:
    explicit Capsule(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFont(Theme::sans(10, QFont::DemiBold));
    }
    void set(const QString &symbol, const QString &text, const QColor &fg, const QColor &bg) {
        m_symbol = symbol;
        m_text = text;
        m_fg = fg;
        m_bg = bg;
        resize(sizeHint());
        update();
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override {
        // The exact advance rounded up, never a fraction short of the words.
        const int words = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text)));
        return QSize(8 + 11 + 4 + words + 8, fontMetrics().height() + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::faded(m_bg, 0.92));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QPixmap glyph = Icons::pixmap(m_symbol, m_fg, 11, devicePixelRatioF());
        p.drawPixmap(QPointF(8, (height() - 11) / 2.0), glyph);
        p.setPen(m_fg);
        p.drawText(QRectF(8 + 11 + 4, 0, width() - 23, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QString m_symbol;
    QString m_text;
    QColor m_fg;
    QColor m_bg;
};

// A button that shows nothing of its own but its focus: the screen shows
// through it, and the stream's frames, which repaint whatever lies over
// them, find nothing here to draw.
class ClearButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override {
        if (hasFocus())
            QPushButton::paintEvent(event);
    }
};

void setIconButton(QPushButton *b, const QString &symbol) {
    b->setIcon(Icons::icon(symbol, Theme::ash));
    Theme::iconButtonStyle(b);
}

} // namespace

// The tap ring: 34 points, a 2-point stroke inside its edge, accent for a
// tap sent, the failure colour for one the phone did not confirm.
class InteractiveMJPEGView::Ring : public QWidget {
public:
    Ring(InteractiveScreenModel *model, QWidget *parent) : QWidget(parent), m_model(model) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &flash = m_model->flash();
        if (!flash)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(flash->failed ? Theme::quarantined : Theme::accent, 2));
        p.setBrush(Qt::NoBrush);
        QRectF circle(0, 0, 34, 34);
        circle.moveCenter(flash->point);
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }

private:
    InteractiveScreenModel *m_model;
};

InteractiveMJPEGView::InteractiveMJPEGView(const DeviceInfo &device, InteractiveScreenModel::Ports ports,
                                           QWidget *parent)
    : InteractiveMJPEGView(device, std::move(ports), MJPEGStreamRegistry::shared(), parent) {}

InteractiveMJPEGView::InteractiveMJPEGView(const DeviceInfo &device, InteractiveScreenModel::Ports ports,
                                           MJPEGStreamRegistry &registry, QWidget *parent)
    : QWidget(parent), m_model(new InteractiveScreenModel(device, std::move(ports), this)) {
    build(registry);
    connect(m_model, &InteractiveScreenModel::changed, this, &InteractiveMJPEGView::render);
    connect(m_model, &InteractiveScreenModel::flashChanged, m_ring, qOverload<>(&QWidget::update));
    render();
}

InteractiveMJPEGView::~InteractiveMJPEGView() {
    // The stream view lets go of its stream while the widget base tears the
    // children down; that last change must not reach this half-destroyed view.
    QObject::disconnect(m_overlayWatch);
    // Nor may the model's: going away it gives a held lease back and says so.
    QObject::disconnect(m_model, nullptr, this, nullptr);
}

void InteractiveMJPEGView::build(MJPEGStreamRegistry &registry) {
    const DeviceInfo &d = m_model->device();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The screen sits on ink, wherever it is shown; the stream paints that
    // surround itself, so its frames repaint nothing beneath it.
    const QColor surround = Theme::ink;
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("screenArea"));
    m_area->setAutoFillBackground(true);
    QPalette palette = m_area->palette();
    palette.setColor(QPalette::Window, surround);
    m_area->setPalette(palette);
    m_area->setAttribute(Qt::WA_Hover);
    m_area->installEventFilter(this);
    m_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_stream = new MJPEGView(registry, int(d.mjpegPort), d.status == QLatin1String("busy"), false,
                             InteractiveScreenModel::defaultAspect, m_area);
    m_stream->setBackdrop(surround);
    m_claim = new ClearButton(m_area);
    m_claim->setFlat(true);
    m_claim->setCursor(Qt::PointingHandCursor);
    m_claim->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    connect(m_claim, &QPushButton::clicked, m_model, &InteractiveScreenModel::takeControl);

    m_catcher = new PointerCatcher(
        [this](QPointF p) { m_model->tap(p, m_catcher->size()); },
        [this](double x0, double y0, double x1, double y1, int ms, QList<QPointF> wp) {
            m_model->swipe(x0, y0, x1, y1, ms, std::move(wp));
        },
        [this](double dy) { m_model->scroll(dy); }, [this](double scale) { m_model->pinch(scale); }, m_area);
    m_ring = new Ring(m_model, m_area);
    auto *chip = new Capsule(m_area);
    chip->set(QStringLiteral(SYM("wand.and.rays")), QStringLiteral("agent driving \u2014 manual control paused"),
              Theme::accentInk, Theme::busy);
    m_chipWidget = chip;
    m_hintWidget = new Capsule(m_area);
    // Everything here but the stream lies over the stream on purpose.
    for (QWidget *w : {static_cast<QWidget *>(m_claim), static_cast<QWidget *>(m_catcher),
                       static_cast<QWidget *>(m_ring), m_chipWidget, m_hintWidget})
        w->setProperty("overlay", true);
    m_overlayWatch = connect(m_stream->stream(), &MJPEGStream::changed, this, &InteractiveMJPEGView::followFrame);
    column->addWidget(m_area, 1);
    column->addWidget(buildControlBar());
}

QWidget *InteractiveMJPEGView::buildControlBar() {
    m_bar = new QWidget(this);
    m_bar->setAutoFillBackground(true);
    QPalette pal = m_bar->palette();
    pal.setColor(QPalette::Window, Theme::panel);
    m_bar->setPalette(pal);
    auto *outer = new QVBoxLayout(m_bar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new Hairline(false, m_bar));
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(10, 8, 10, 8);
    inner->setSpacing(6);
    outer->addLayout(inner);

    auto *gestures = new QHBoxLayout;
    gestures->setSpacing(8);
    m_take = new QPushButton(m_bar);
    m_take->setIcon(Icons::icon(QStringLiteral(SYM("lock.fill")), Theme::ink));
    Theme::signalButtonStyle(m_take, false);
    Theme::setControlSize(m_take, ControlSize::Small);
    m_take->setAccessibleName(QStringLiteral("Take control"));
    connect(m_take, &QPushButton::clicked, m_model, &InteractiveScreenModel::takeControl);
    m_release = new QPushButton(m_bar);
    setIconButton(m_release, QStringLiteral(SYM("lock.open.fill")));
    m_release->setToolTip(QStringLiteral("Release control \u2014 frees the device for agents and the web portal"));
    m_release->setAccessibleName(QStringLiteral("Release control"));
    connect(m_release, &QPushButton::clicked, m_model, &InteractiveScreenModel::dropLease);
    gestures->addWidget(m_take);
    gestures->addWidget(m_release);
    auto *divider = new Hairline(true, m_bar);
    divider->setFixedHeight(16);
    gestures->addWidget(divider, 0, Qt::AlignVCenter);

    m_keyRow = new QWidget(m_bar);
    auto *keys = new QHBoxLayout(m_keyRow);
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setSpacing(2);
    for (const auto &k : InteractiveScreenModel::keyButtons(m_model->isAndroid())) {
        if (k.dividerBefore) {
            auto *d = new Hairline(true, m_keyRow);
            d->setFixedHeight(16);
            keys->addWidget(d, 0, Qt::AlignVCenter);
        }
        auto *b = new QPushButton(m_keyRow);
        setIconButton(b, k.symbol);
        b->setToolTip(k.tooltip);
        b->setAccessibleName(k.label);
        const InteractiveScreenModel::Key key = k.key;
        connect(b, &QPushButton::clicked, m_model, [this, key] { m_model->press(key); });
        keys->addWidget(b);
        m_keys.append(b);
    }
    gestures->addWidget(m_keyRow);
    gestures->addStretch(1);
    inner->addLayout(gestures);

    // Under the button that was pressed, in the words and colour of a failure.
    m_claimFailure = TextLabel::make(QString(), Theme::sans(11), Theme::quarantined, m_bar);
    m_claimFailure->setWordWrap(true);
    m_claimFailure->hide();
    inner->addWidget(m_claimFailure);

    m_typingRow = new QWidget(m_bar);
    auto *typing = new QHBoxLayout(m_typingRow);
    typing->setContentsMargins(0, 0, 0, 0);
    typing->setSpacing(8);
    m_field = new BoundedLineEdit(m_typingRow);
    m_field->setPlaceholderText(QStringLiteral("type\u2026"));
    m_field->setAccessibleName(QStringLiteral("Text to type on device"));
    FieldChrome::apply(m_field);
    m_send = new QPushButton(QStringLiteral("Send"), m_typingRow);
    Theme::setControlSize(m_send, ControlSize::Small);
    connect(m_field, &QLineEdit::returnPressed, this, &InteractiveMJPEGView::sendTyping);
    connect(m_field, &QLineEdit::textChanged, this, [this] { m_send->setEnabled(!m_field->text().isEmpty()); });
    connect(m_send, &QPushButton::clicked, this, &InteractiveMJPEGView::sendTyping);
    typing->addWidget(m_field, 1);
    typing->addWidget(m_send);
    inner->addWidget(m_typingRow);
    return m_bar;
}

void InteractiveMJPEGView::sendTyping() {
    if (m_model->sendTyping(m_field->text()))
        m_field->clear();
}

void InteractiveMJPEGView::setDevice(const DeviceInfo &device) { m_model->setDevice(device); }

void InteractiveMJPEGView::setGrayscale(bool grey) { GrayscaleEffect::apply(this, grey); }

QString InteractiveMJPEGView::agentChipText() const {
    return m_chipWidget->isVisibleTo(m_area) ? static_cast<Capsule *>(m_chipWidget)->text() : QString();
}

QString InteractiveMJPEGView::hoverHintText() const {
    return m_hintWidget->isVisibleTo(m_area) ? static_cast<Capsule *>(m_hintWidget)->text() : QString();
}

void InteractiveMJPEGView::render() {
    const DeviceInfo &d = m_model->device();
    const bool held = m_model->isHeld();
    const bool ready = d.status == QLatin1String("ready");
    MJPEGStream *before = m_stream->stream();
    m_stream->setPort(int(d.mjpegPort));
    if (m_stream->stream() != before) {
        // The overlays follow the frames of the stream now shown.
        QObject::disconnect(m_overlayWatch);
        m_overlayWatch =
            connect(m_stream->stream(), &MJPEGStream::changed, this, &InteractiveMJPEGView::followFrame);
    }
    m_stream->setBusy(d.status == QLatin1String("busy"));

    m_catcher->setVisible(held);
    m_claim->setVisible(!held);
    m_claim->setEnabled(m_model->canClaim());
    m_claim->setAccessibleName(QStringLiteral("Take control of ") + PhoneName::shown(d));
    m_claim->setAccessibleDescription(m_model->claimHint());

    m_take->setVisible(!held);
    m_take->setEnabled(m_model->canClaim());
    const std::optional<QString> &failure = m_model->claimFailure();
    m_claimFailure->setText(failure.value_or(QString()));
    m_claimFailure->setVisible(!held && failure.has_value());
    if (failure)
        m_claim->setAccessibleDescription(*failure);
    m_take->setToolTip(InteractiveScreenModel::takeControlTooltip(d.status));
    m_release->setVisible(held);
    m_keyRow->setEnabled(held);
    m_typingRow->setEnabled(held);
    m_send->setEnabled(!m_field->text().isEmpty());

    m_chipWidget->setVisible(m_model->showsAgentChip());
    const bool hint = !held && m_hovering;
    if (hint) {
        const bool open = ready || m_model->isClaiming();
        static_cast<Capsule *>(m_hintWidget)
            ->set(InteractiveScreenModel::hintSymbol(d.status, m_model->isClaiming()), m_model->claimHint(),
                  open ? Theme::accentInk : Theme::quarantined, open ? Theme::accent : Theme::panel);
    }
    m_hintWidget->setVisible(hint);
    fitGestureRow();
    placeOverlays();
}

void InteractiveMJPEGView::placeOverlays() {
    m_stream->setGeometry(m_area->rect());
    const QRect content = m_stream->contentRect(QRectF(m_area->rect())).toAlignedRect().intersected(m_area->rect());
    m_placedContent = content;
    for (QWidget *w : {static_cast<QWidget *>(m_claim), static_cast<QWidget *>(m_catcher),
                       static_cast<QWidget *>(m_ring)})
        w->setGeometry(content);
    m_chipWidget->resize(m_chipWidget->sizeHint());
    m_chipWidget->move(content.center().x() - m_chipWidget->width() / 2, content.top() + 8);
    m_hintWidget->resize(m_hintWidget->sizeHint());
    placeHint(content);
    m_ring->raise();
    m_chipWidget->raise();
    m_hintWidget->raise();
}

void InteractiveMJPEGView::placeHint(const QRect &content) {
    constexpr int gap = 8;
    const QSize size = m_hintWidget->size();
    const int x = content.center().x() - size.width() / 2;
    int y = content.center().y() - size.height() / 2;
    // Before the first frame the stream's own symbol and caption sit in the
    // middle: the hint goes just below them instead of over their words.
    const QRectF placeholder = m_stream->placeholderRect(QRectF(m_area->rect()));
    if (!placeholder.isEmpty() && QRectF(QRect(QPoint(x, y), size)).intersects(placeholder))
        y = int(std::ceil(placeholder.bottom())) + gap;
    // Over a frame the phone's own words lie wherever its screen puts them:
    // the hint goes where the frame shows least, nearest the middle (below
    // the agent's chip), and stays there while that stays so.
    const StreamFrame &frame = m_stream->stream()->frame();
    const bool overFrame = placeholder.isEmpty() && !frame.isNull() && m_hintWidget->isVisibleTo(m_area);
    if (const QImage &image = frame.imageFor(m_stream->shownSize()); overFrame && !image.isNull() && !content.isEmpty()) {
        const double sx = double(image.width()) / content.width();
        const double sy = double(image.height()) / content.height();
        QuietBand::Want want;
        want.left = int((x - content.left()) * sx);
        want.right = int(std::ceil((x + size.width() - content.left()) * sx));
        want.height = int(std::ceil((size.height() + 2 * gap) * sy));
        want.from = m_chipWidget->isVisibleTo(m_area) ? int(std::ceil((m_chipWidget->geometry().bottom() + 1 - content.top()) * sy)) : 0;
        want.to = image.height();
        want.near = int((content.center().y() - content.top()) * sy);
        if (m_hintOnFrame)
            want.current = int(std::lround((m_hintWidget->y() - gap - content.top()) * sy));
        if (const std::optional<int> top = QuietBand::top(image, want))
            y = content.top() + int(std::lround(*top / sy)) + gap;
    }
    m_hintOnFrame = overFrame;
    m_hintFrameAt = overFrame ? frame.receivedAt() : 0;
    m_hintWidget->move(x, y);
}

void InteractiveMJPEGView::followFrame() {
    // Every frame of the stream lands here, but the overlays move only when
    // a frame brings another aspect: measuring and restacking them for each
    // one cost the main thread more than painting the frame.
    const QRect content = m_stream->contentRect(QRectF(m_area->rect())).toAlignedRect().intersected(m_area->rect());
    if (content != m_placedContent || m_stream->geometry() != m_area->rect()) {
        placeOverlays();
        return;
    }
    // The phone's screen changes under the hover hint: it looks again at the
    // first frame it lies over and then at most twice a second of frames.
    if (!m_hintWidget->isVisibleTo(m_area))
        return;
    const StreamFrame &frame = m_stream->stream()->frame();
    constexpr qint64 lookAgainNs = 500'000'000;
    if (!frame.isNull() && (!m_hintOnFrame || frame.receivedAt() - m_hintFrameAt >= lookAgainNs))
        placeHint(content);
}

void InteractiveMJPEGView::fitGestureRow() {
    // The widest form that fits: "Take control" with its lock, else the lock.
    // Measured as the style draws the button, so a row that has the room
    // keeps the words.
    const QString full = QStringLiteral("Take control");
    if (m_labelledWidth <= 0) {
        const QString shown = m_take->text();
        m_take->setText(full);
        m_labelledWidth = m_take->sizeHint().width();
        m_take->setText(shown);
    }
    const int labelled = m_labelledWidth;
    const int rest = m_keyRow->sizeHint().width() + 8 + 1 + 8 + 20;
    const bool fits = m_bar->width() <= 0 || m_bar->width() >= labelled + rest;
    if (fits != m_labelled || m_take->text().isEmpty() == fits) {
        m_labelled = fits;
        m_take->setText(fits ? full : QString());
    }
}

void InteractiveMJPEGView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_onScreen)
        return;
    m_onScreen = true;
    m_model->appear();
}

void InteractiveMJPEGView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Minimising the window hides it spontaneously: the operator is still at
    // this phone, and giving the lease back would let the agent take it.
    // Only a view that really goes away leaves.
    if (event->spontaneous())
        return;
    m_onScreen = false;
    m_model->disappear();
}

void InteractiveMJPEGView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitGestureRow();
}

bool InteractiveMJPEGView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_area) {
        switch (event->type()) {
        case QEvent::Resize:
            placeOverlays();
            break;
        case QEvent::HoverEnter:
        case QEvent::Enter:
            if (!m_hovering) {
                m_hovering = true;
                render();
            }
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            if (m_hovering) {
                m_hovering = false;
                render();
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tovrel
