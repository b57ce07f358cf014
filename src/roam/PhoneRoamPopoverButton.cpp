/*
 * Draws a header button that sums up a phone's real or simulated position, and the popup from
 * which an operator moves, walks, pauses or restores it. The button holds the state that outlives
 * a closed popup: device, query, hits, camera, stick vector and last refusal. Popup widgets call
 * the button's setters and actions; the button emits changed(), and the popup rereads what it
 * displays in refresh(). Map jumps travel apart, through miniCameraMoved, so refresh() leaves the
 * map's region alone. Requests do not block: report() keeps only the newest one's failure, while
 * stick vectors go through a sender of their own.
 */
#include "roam/PhoneRoamPopoverButton.h"

#include "core/ShownText.h"
#include "design/BoundedLineEdit.h"
#include "design/ButtonStyles.h"
#include "design/ElidingLabel.h"
#include "design/FlowLayout.h"
#include "design/HaloDot.h"
#include "design/Icons.h"
#include "design/LiveDot.h"
#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "farm/RoamFormat.h"
#include "roam/MapCanvas.h"
#include "roam/RoamChip.h"
#include "roam/RoamJoystickSender.h"
#include "roam/RoamPreset.h"
#include "roam/RoamRefusalLine.h"
#include "roam/RoamThumbstickPad.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace tovrel {

namespace {

// The fixed demonstration walk: SoHo's two ends, held apart from the preset
// table so a change there cannot move it.
const QString walkLabel = QStringLiteral("SoHo · NYC");
constexpr double walkSpeedKmh = 4.8;

// A symbol that lets clicks through to what lies beneath it.
QLabel *clickThroughIcon(const QString &symbol, const QColor &c, qreal size, QWidget *parent) {
    QLabel *l = Icons::label(symbol, c, size, parent);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// The phone on the mini map: a faint 24-point halo under a 10-point dot.
QImage phoneDot(qreal dpr) { return haloDot(24, Theme::faded(Theme::phosphor, 0.28), 10, Theme::phosphor, dpr); }

// One search hit: pin, title on one line, and "Teleport" at the end.
class HitRow : public QAbstractButton {
public:
    // The text is cut to one line here, and paintEvent() elides it further to the width at hand.
    // Without a focus policy, a click on a row leaves the keyboard focus where it was.
    HitRow(const RoamSearchResult &hit, QWidget *parent) : QAbstractButton(parent) {
        setText(RoamFormat::oneLine(hit.title, RoamFormat::placeCharacters));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetrics title(Theme::sans(10.5, QFont::DemiBold));
        // As tall as the title or the 11-point pin, whichever is more, plus the 4 points
        // paintEvent() leaves above and below: a 14-point title gives 22. The width of 120 is only
        // a hint, as the row expands sideways.
        return QSize(120, std::max(title.height(), 11) + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(underMouse() ? Theme::steel : Theme::panel);
        p.drawRoundedRect(r, 5, 5);
        const QRectF inner = r.adjusted(6, 4, -6, -4);
        const qreal icon = 11;
        p.drawPixmap(QPointF(inner.left(), inner.center().y() - icon / 2),
                     Icons::pixmap(QStringLiteral(SYM("mappin.circle.fill")), Theme::signal, icon, devicePixelRatioF()));
        const QFont tagFont = Theme::mono(9, QFont::Bold);
        const QString tag = QStringLiteral("Teleport");
        const qreal tagWidth = QFontMetricsF(tagFont).horizontalAdvance(tag);
        p.setFont(tagFont);
        p.setPen(Theme::signal);
        p.drawText(QRectF(inner.right() - tagWidth, inner.top(), tagWidth + 1, inner.height()),
                   Qt::AlignRight | Qt::AlignVCenter, tag);
        const QFont titleFont = Theme::sans(10.5, QFont::DemiBold);
        // The title gets what the pin and the tag leave over, with a gap of 6 on either side: an
        // inner width of 200 and a tag 45 wide leave 200 - 11 - 12 - 45 = 132. The text is elided
        // to this same width, so it does not run under the tag.
        const QRectF titleRect(inner.left() + icon + 6, inner.top(), inner.width() - icon - 12 - tagWidth,
                               inner.height());
        p.setFont(titleFont);
        p.setPen(Theme::bone);
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   TextLabel::elided(text(), titleFont, titleRect.width()));
    }

    // paintEvent() picks its fill by underMouse(), so entering and leaving each ask for a repaint.
    void enterEvent(QEnterEvent *e) override {
        QAbstractButton::enterEvent(e);
        update();
    }
    void leaveEvent(QEvent *e) override {
        QAbstractButton::leaveEvent(e);
        update();
    }
};

} // namespace

// ---- button ----

PhoneRoamPopoverButton::PhoneRoamPopoverButton(const DeviceInfo &device, FarmClient &farm, QWidget *parent)
    : PhoneRoamPopoverButton(device, farm, {}, parent) {}

PhoneRoamPopoverButton::PhoneRoamPopoverButton(const DeviceInfo &device, FarmClient &farm,
                                               std::shared_ptr<TileSource> tiles, QWidget *parent)
    : QAbstractButton(parent), m_device(device), m_farm(farm), m_tiles(std::move(tiles)),
      m_miniCamera{GeoPoint{homeLat, homeLon}, initialSpan, initialSpan} {
    setToolTip(QStringLiteral("Roam GPS location simulator"));
    setAccessibleName(QStringLiteral("GPS"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // These margins and the spacing are repeated in kLead, kTrail and paintEvent(); a change here
    // has to be made there too, or the painted text and the measured width no longer agree with
    // the dot.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(5);
    m_dot = new LiveDot(Theme::ash, 5, false, this);
    // The dot is a child widget and would otherwise take the clicks that land on it.
    m_dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addStretch(1); // the symbol and the text are painted
    connect(this, &QAbstractButton::clicked, this, [this] { setPopoverVisible(!isPopoverVisible()); });
    refresh();
}

PhoneRoamPopoverButton::~PhoneRoamPopoverButton() {
    // The popover is also a child of the button, but QObject would delete it only after the
    // button's own members are gone. It holds a reference to the button, so it goes first. Before
    // the first opening the pointer is null and the delete does nothing.
    delete m_popover;
}

void PhoneRoamPopoverButton::setDevice(const DeviceInfo &device) {
    // A poll that brings nothing new ends here, without a repaint or a refresh of the popover.
    if (device == m_device)
        return;
    m_device = device;
    refresh();
    Q_EMIT changed();
}

bool PhoneRoamPopoverButton::isLive() const {
    const std::optional<RoamStatus> &r = m_device.roam;
    return r && r->active && r->mode != QLatin1String("off");
}

bool PhoneRoamPopoverButton::isPaused() const {
    return m_device.roam && m_device.roam->paused;
}

GeoPoint PhoneRoamPopoverButton::shownPosition() const {
    const std::optional<RoamStatus> &r = m_device.roam;
    // With a latitude of 51.5 and no longitude, the result is 51.5, -74.003: a mixed point that
    // the phone never reported as such.
    return GeoPoint{r && r->lat ? *r->lat : homeLat, r && r->lon ? *r->lon : homeLon};
}

QString PhoneRoamPopoverButton::summary() const {
    return RoamFormat::badgeSummary(m_device.roam);
}

QString PhoneRoamPopoverButton::pillText() const {
    // The farm's word, whatever it is: on one line and short, as the pill is.
    return isLive() ? RoamFormat::oneLine(m_device.roam->mode, RoamFormat::modeCharacters).toUpper()
                    : QStringLiteral("REAL GPS");
}

QString PhoneRoamPopoverButton::pauseVerb() const {
    // The word is the command pauseOrResume() sends, not only a text, so it has to stay as the
    // farm expects it.
    return isPaused() ? QStringLiteral("resume") : QStringLiteral("pause");
}

void PhoneRoamPopoverButton::refresh() {
    const bool live = isLive();
    m_dot->setColor(live ? Theme::phosphor : Theme::ash);
    m_dot->setPulsing(live && !isPaused());
    // The text is set before the calls below, since sizeHint() and isSummaryCut() both measure
    // text().
    setText(summary());
    updateGeometry();
    refreshToolTip();
    update();
}

namespace {
// The dot, the symbol and their gaps before the text, and the padding on
// either side of the whole row.
constexpr int kLead = 8 + 5 + 5 + 10 + 5;
constexpr int kTrail = 8;
// A place name from the farm can be any length; the header has room for this much.
constexpr int kWidest = 240;

QFont popoverSummaryFont() { return Theme::mono(10, QFont::Medium); }
} // namespace

QSize PhoneRoamPopoverButton::sizeHint() const {
    // Measured as it is painted: the exact advance, rounded up.
    const QFontMetricsF fm(popoverSummaryFont());
    // kLead is 33, so a text 100.2 wide asks for 33 + 101 + 8 = 142. The cap of 240 leaves 199 for
    // the text; a longer one is elided by paintEvent().
    const int w = kLead + int(std::ceil(fm.horizontalAdvance(text()))) + kTrail;
    // The row is never lower than the 10-point symbol, with 4 points above and below as in the
    // layout's margins.
    return QSize(std::min(w, kWidest), 4 + int(std::ceil(std::max<qreal>(fm.height(), 10))) + 4);
}

QSize PhoneRoamPopoverButton::minimumSizeHint() const {
    // The summary's words stay whole (up to the widest a place may take): a
    // header short of room cuts the phone's name first.
    return sizeHint();
}

bool PhoneRoamPopoverButton::isSummaryCut() const {
    const QFontMetricsF fm(popoverSummaryFont());
    // Subtracts the same lead and trail as sizeHint(), so at its hinted width the summary counts
    // as cut only when the cap of 240 applied.
    return width() - kLead - kTrail < fm.horizontalAdvance(text());
}

void PhoneRoamPopoverButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    // Whether the summary is cut depends on the width, so the tooltip is chosen anew with each
    // resize.
    refreshToolTip();
}

void PhoneRoamPopoverButton::refreshToolTip() {
    // A cut summary is read whole in the tooltip.
    const QString tip = QStringLiteral("Roam GPS location simulator");
    // The conversion escapes the summary, so a place name holding angle brackets is shown as it is
    // and not read as markup. It also turns the newline into a line break and lets long lines
    // wrap.
    setToolTip(isSummaryCut()
                   ? Qt::convertFromPlainText(tip + QLatin1Char('\n') + ShownText::capped(text()), Qt::WhiteSpaceNormal)
                   : tip);
}

void PhoneRoamPopoverButton::paintEvent(QPaintEvent *) {
    const bool live = isLive();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the 1-pixel outline is centred on pixels and is not
    // clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(live ? Theme::faded(Theme::phosphor, 0.45) : Theme::line, 1));
    p.setBrush(live ? Theme::faded(Theme::phosphor, 0.14) : Theme::steel);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // Past the left padding, the dot and its gap, which is 18; the dot paints itself. With the
    // symbol and its gap added below, x comes to 33, the same as kLead.
    qreal x = 8 + 5 + 5;
    p.drawPixmap(QPointF(x, (height() - 10) / 2.0),
                 Icons::pixmap(live ? QStringLiteral(SYM("location.north.line.fill")) : QStringLiteral(SYM("location")),
                               live ? Theme::phosphor : Theme::ash, 10, devicePixelRatioF()));
    x += 10 + 5;
    p.setFont(popoverSummaryFont());
    p.setPen(live ? Theme::bone : Theme::ash);
    const QRectF textRect(x, 0, width() - x - 8, height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               TextLabel::elided(text(), p.font(), textRect.width()));
}

bool PhoneRoamPopoverButton::isPopoverVisible() const {
    return m_popover && m_popover->isVisible();
}

void PhoneRoamPopoverButton::setPopoverVisible(bool visible) {
    if (visible == isPopoverVisible())
        return;
    if (!visible) {
        // Hidden, not deleted: the popover stays connected to changed() and keeps itself up to
        // date, so showing it again needs no refresh.
        m_popover->hide();
        return;
    }
    if (!m_popover)
        m_popover = new PhoneRoamPopover(*this);
    // Placed anew at each opening, as the window may have moved since, and before show(), so that
    // it does not appear elsewhere first.
    m_popover->placeBy(this);
    m_popover->show();
}

void PhoneRoamPopoverButton::setMiniQuery(const QString &query) {
    // Also keeps the hits as they are when the same text comes in twice.
    if (query == m_miniQuery)
        return;
    m_miniQuery = query;
    // The catalogue alone, at once: no map search from the popover.
    m_miniSearchResults = RoamFormat::filterCatalogResults(query, RoamPreset::searchCatalog());
    Q_EMIT changed();
}

void PhoneRoamPopoverButton::setMiniCamera(const MapRegion &camera) {
    // The comparison is exact. When the map reports back a region it was just given, this ends the
    // exchange instead of starting another refresh.
    if (camera == m_miniCamera)
        return;
    m_miniCamera = camera;
    Q_EMIT changed();
}

void PhoneRoamPopoverButton::submitQuery() {
    // The first hit is also the first row the popover lists. Without hits nothing is sent and the
    // typed text stays.
    if (!m_miniSearchResults.isEmpty())
        teleportPopoverResult(m_miniSearchResults.first());
}

void PhoneRoamPopoverButton::clearQuery() {
    m_miniQuery.clear();
    m_miniSearchResults.clear();
    // Emitted even if the query was already empty; the popover empties its field in refresh().
    Q_EMIT changed();
}

void PhoneRoamPopoverButton::teleportPopoverResult(const RoamSearchResult &chosen) {
    // The hit may be one of the list cleared below.
    const RoamSearchResult hit = chosen;
    // Query, hits and camera are all in place before the first signal, so a slot that reads the
    // button sees one consistent state.
    m_miniSearchResults.clear();
    m_miniQuery.clear();
    m_miniCamera = MapRegion{GeoPoint{hit.lat, hit.lon}, placeSpan, placeSpan};
    Q_EMIT changed();
    // refresh() does not touch the map's region, so this signal is what moves a map already made.
    // A popover made later reads miniCamera() in its constructor.
    Q_EMIT miniCameraMoved(m_miniCamera);
    sendPin(hit.lat, hit.lon, hit.title);
}

void PhoneRoamPopoverButton::pinPreset(const RoamPreset &preset) {
    // Unlike a teleport to a hit, this leaves the query and the hits as they are.
    m_miniCamera = MapRegion{GeoPoint{preset.lat, preset.lon}, placeSpan, placeSpan};
    Q_EMIT changed();
    Q_EMIT miniCameraMoved(m_miniCamera);
    sendPin(preset.lat, preset.lon, preset.title);
}

void PhoneRoamPopoverButton::pinAt(GeoPoint at) {
    // The camera stays where the operator left it.
    sendPin(at.lat, at.lon, RoamFormat::coordinateText(at.lat, at.lon));
}

void PhoneRoamPopoverButton::sendPin(double lat, double lon, const QString &label) {
    // The farm client shows the expected pin at once, and on failure writes
    // "roam pin: …" and puts back what the phone showed before.
    report(m_farm.sendRoamPin(m_device.key, lat, lon, label, true, QStringLiteral("auto")));
}

void PhoneRoamPopoverButton::walkRoute() {
    // The two points lie 0.0035 degrees of latitude and 0.0048 of longitude apart, roughly 560 m
    // in a straight line, or about seven minutes at 4.8 km/h.
    const QList<RoamFormat::CoordinatePair> waypoints{RoamFormat::CoordinatePair{40.7233, -74.003},
                                                      RoamFormat::CoordinatePair{40.7268, -73.9982}};
    report(m_farm.sendRoamRoute(m_device.key, waypoints, QStringLiteral("walk"), walkSpeedKmh, walkLabel, true));
}

void PhoneRoamPopoverButton::pauseOrResume() {
    // The verb follows the last device state handed to setDevice(). Nothing is flipped here, so
    // until a new state arrives a second click sends the same verb again.
    report(m_farm.roamControl(m_device.key, pauseVerb()));
}

void PhoneRoamPopoverButton::restoreGps() {
    report(m_farm.roamRestore(m_device.key));
}

// QCoro tasks start at once and run on when their handle is dropped, so the callers neither wait
// nor keep the result. The request has therefore already begun when this body runs.
QCoro::Task<void> PhoneRoamPopoverButton::report(QCoro::Task<RoamOutcome> request) {
    // The request runs on whatever happens here; a new one makes the last
    // refusal old news, and the answers of the ones before it too.
    const Fence::Ticket ticket = m_replies.start();
    setRefusal(std::nullopt);
    const RoamOutcome outcome = co_await std::move(request);
    // If a pin is sent and then a walk, the pin's late failure is dropped and only the walk's can
    // show. The ticket is tested before any member is touched, since it is also late once the
    // button is gone.
    if (ticket.isLate() || outcome.ok)
        co_return;
    setRefusal(outcome.failure);
}

void PhoneRoamPopoverButton::setRefusal(const std::optional<QString> &line) {
    // Clearing a refusal that is not there stays silent, so a request sent after a success causes
    // no refresh.
    if (line == m_refusal)
        return;
    m_refusal = line;
    Q_EMIT changed();
}

void PhoneRoamPopoverButton::steer(double headingDeg, double speedKmh) {
    // Stored without changed(), as refresh() reads neither value; they set up the pad when the
    // popover is made. The vector does not pass through report(), so steering neither clears nor
    // sets the refusal line.
    m_miniHeading = headingDeg;
    m_miniSpeed = speedKmh;
    // One request in flight per phone, the newest vector waiting: the phone
    // ends on the last vector the operator gave.
    RoamJoystickSender::of(m_farm).send(m_device.key, headingDeg, speedKmh);
}

// ---- popover ----

PhoneRoamPopover::PhoneRoamPopover(PhoneRoamPopoverButton &button)
    : QFrame(&button, Qt::Popup | Qt::FramelessWindowHint), m_button(button) {
    // A click on the button closes the popover and must not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setObjectName(QStringLiteral("PhoneRoamPopover"));
    // placeBy() reckons with these same constants, so the frame must keep this size whatever its
    // content asks for.
    setFixedSize(frameWidth, frameHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // Child widgets inherit this palette unless they set their own, so the scrolled content has
    // the same ground as the frame.
    pal.setColor(QPalette::Window, Theme::ink);
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    // Made without a parent; setWidget() at the end of the constructor gives it to the scroll
    // area, which then owns it.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    // Header.
    auto *header = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new ElidingLabel(QString(), Theme::mono(10, QFont::Bold), Theme::signal, content);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_coords = TextLabel::make(QString(), Theme::mono(10), Theme::ash, content);
    texts->addWidget(m_title);
    texts->addWidget(m_coords);
    // The texts take the stretch, so a long phone name is elided before the pill has to give way.
    header->addLayout(texts, 1);
    m_pill = new RoamChip(QString(), QString(), content);
    m_pill->setTextFont(Theme::mono(9, QFont::Bold));
    m_pill->setPadding(6, 2);
    // Here a chip serves as a plain label: it takes neither clicks nor focus.
    m_pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pill->setFocusPolicy(Qt::NoFocus);
    header->addWidget(m_pill, 0, Qt::AlignVCenter);
    column->addLayout(header);
    m_refusal = new RoamRefusalLine(content);
    column->addWidget(m_refusal);

    // Search.
    auto *box = new QWidget(content);
    Surface::apply(box, Theme::panel, 10, Theme::line);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(8, 5, 8, 5);
    boxRow->setSpacing(6);
    boxRow->addWidget(clickThroughIcon(QStringLiteral(SYM("magnifyingglass")), Theme::signal, 11, box), 0,
                      Qt::AlignVCenter);
    m_field = new BoundedLineEdit(box);
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Search place or lat, lon..."));
    m_field->setFont(Theme::sans(11));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(Theme::bone.name()));
    boxRow->addWidget(m_field, 1);
    m_clear = new RoamChip(QStringLiteral(SYM("xmark.circle.fill")), QString(), box);
    m_clear->setIconPointSize(11);
    m_clear->setPadding(0, 0);
    m_clear->setLook(RoamChip::Look{Theme::ash, Qt::transparent, Qt::transparent, std::nullopt});
    m_clear->setToolTip(QStringLiteral("Clear search"));
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    boxRow->addWidget(m_clear, 0, Qt::AlignVCenter);
    column->addWidget(box);
    // textEdited comes only from the operator's typing, not from setText(), so the text refresh()
    // writes into the field is not sent back as a new query.
    connect(m_field, &QLineEdit::textEdited, &m_button, &PhoneRoamPopoverButton::setMiniQuery);
    connect(m_field, &QLineEdit::returnPressed, &m_button, &PhoneRoamPopoverButton::submitQuery);
    connect(m_clear, &QAbstractButton::clicked, &m_button, &PhoneRoamPopoverButton::clearQuery);

    // Hits.
    m_hits = new QWidget(content);
    m_hitLayout = new QVBoxLayout(m_hits);
    m_hitLayout->setContentsMargins(0, 0, 0, 0);
    m_hitLayout->setSpacing(3);
    column->addWidget(m_hits);

    // Mini map.
    m_map = new MapCanvas(content);
    m_map->setFixedHeight(135);
    // Lets the map follow the column: 315 less two margins of 12 is 291, and less where a scroll
    // bar takes room.
    m_map->setMinimumWidth(0);
    m_map->setOutsideColor(Theme::ink);
    m_map->setTileSource(m_button.tiles());
    // Set before the connections, so this first region is not reported back. Afterwards the
    // operator's panning goes to the button through regionChanged, and jumps come from it through
    // miniCameraMoved.
    m_map->setRegion(m_button.miniCamera());
    connect(m_map, &MapCanvas::regionChanged, &m_button, &PhoneRoamPopoverButton::setMiniCamera);
    connect(&m_button, &PhoneRoamPopoverButton::miniCameraMoved, m_map, &MapCanvas::setRegion);
    connect(m_map, &MapCanvas::clicked, &m_button, &PhoneRoamPopoverButton::pinAt);
    column->addWidget(m_map);

    // Preset chips: a chip that does not fit the row starts the next one, so
    // each stays whole and in reach (a row that only scrolls sideways has no
    // way to scroll with a mouse once its scroll bar is gone).
    auto *chips = new QWidget(content);
    chips->setAutoFillBackground(false);
    auto *chipRow = new FlowLayout(chips, 5, 5);
    chipRow->setContentsMargins(0, 0, 0, 0);
    // At most the first four presets; mid() returns fewer when the catalogue is shorter.
    for (const RoamPreset &preset : RoamPreset::catalog().mid(0, 4)) {
        auto *chip = new RoamChip(QString(), preset.shortTitle, chips);
        chip->setTextFont(Theme::mono(9, QFont::DemiBold));
        chip->setPadding(7, 4);
        chip->setLook(RoamChip::Look{Theme::bone, Theme::panel, Theme::line, std::nullopt});
        chip->setToolTip(preset.title);
        // presetChip() finds the chip by this property.
        chip->setProperty("presetId", preset.id);
        // The preset is captured by value, because the list it comes from is a temporary that ends
        // with the loop.
        connect(chip, &QAbstractButton::clicked, &m_button, [this, preset] { m_button.pinPreset(preset); });
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    column->addWidget(chips);

    // Stick and actions.
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    m_pad = new RoamThumbstickPad(44, content);
    m_pad->setMaxSpeedKmh(PhoneRoamPopoverButton::stickTopSpeedKmh);
    // Heading and speed are set before the pad is connected, so restoring the stored vector sends
    // nothing to the phone.
    m_pad->setHeadingDeg(m_button.miniHeading());
    m_pad->setSpeedKmh(m_button.miniSpeed());
    connect(m_pad, &RoamThumbstickPad::vectorChanged, &m_button, &PhoneRoamPopoverButton::steer);
    // The spring back to rest is the pad's write too, but sends nothing.
    connect(m_pad, &RoamThumbstickPad::headingDegChanged, &m_button, &PhoneRoamPopoverButton::setMiniHeading);
    connect(m_pad, &RoamThumbstickPad::speedKmhChanged, &m_button, &PhoneRoamPopoverButton::setMiniSpeed);
    bottom->addWidget(m_pad, 0, Qt::AlignVCenter);
    auto *actions = new QVBoxLayout;
    actions->setSpacing(6);
    m_walk = new QPushButton(Icons::icon(QStringLiteral(SYM("figure.walk")), Theme::ink), QStringLiteral("Walk Route"),
                             content);
    m_walk->setFont(Theme::sans(11, QFont::DemiBold));
    Theme::signalButtonStyle(m_walk, false);
    // Made without a text or an icon: refresh() sets both, as they change with the paused state.
    m_pause = new QPushButton(content);
    m_pause->setFont(Theme::sans(11, QFont::Medium));
    Theme::quietButtonStyle(m_pause);
    m_restore = new QPushButton(Icons::icon(QStringLiteral(SYM("location.slash.fill")), Theme::dangerInk),
                                QStringLiteral("Restore GPS"), content);
    m_restore->setFont(Theme::sans(11, QFont::Medium));
    Theme::quietButtonStyle(m_restore);
    Theme::setDestructive(m_restore);
    for (QPushButton *b : {m_walk, m_pause, m_restore}) {
        b->setCursor(Qt::PointingHandCursor);
        actions->addWidget(b);
    }
    bottom->addLayout(actions, 1);
    column->addLayout(bottom);
    // Takes up the height left over, so the rows above stay together at the top.
    column->addStretch(1);
    connect(m_walk, &QPushButton::clicked, &m_button, &PhoneRoamPopoverButton::walkRoute);
    connect(m_pause, &QPushButton::clicked, &m_button, &PhoneRoamPopoverButton::pauseOrResume);
    connect(m_restore, &QPushButton::clicked, &m_button, &PhoneRoamPopoverButton::restoreGps);

    // Handed over once its layout is complete. The scroll area fits the content to its own width,
    // and whatever is taller than the frame scrolls.
    m_scroll->setWidget(content);
    connect(&m_button, &PhoneRoamPopoverButton::changed, this, &PhoneRoamPopover::refresh);
    // The title, coordinates, pill, marker and pause button are still blank at this point; this
    // first call fills them.
    refresh();
}

QString PhoneRoamPopover::titleText() const {
    return m_title->fullText();
}

QString PhoneRoamPopover::coordsText() const {
    return m_coords->text();
}

QString PhoneRoamPopover::pillText() const {
    return m_pill->text();
}

// Only presets that were given a chip can be found; any other id returns null.
QAbstractButton *PhoneRoamPopover::presetChip(const QString &id) const {
    for (RoamChip *chip : m_chips)
        if (chip->property("presetId").toString() == id)
            return chip;
    return nullptr;
}

// Runs on every changed(), so also on each typed letter and each pan of the map. It copies from
// the button to the widgets and sends nothing, and steps that would disturb the operator are
// guarded by a comparison.
void PhoneRoamPopover::refresh() {
    const PhoneRoamPopoverButton &b = m_button;
    const DeviceInfo &device = b.device();
    const bool live = b.isLive();
    m_title->setFullText(QStringLiteral("ROAM GPS · ") +
                         RoamFormat::oneLine(PhoneName::shown(device), RoamFormat::nameCharacters).toUpper());
    const GeoPoint at = b.shownPosition();
    m_coords->setText(RoamFormat::coordsCompass(at.lat, at.lon));
    const QColor tone = live ? Theme::phosphor : Theme::ash;
    m_pill->setText(b.pillText());
    m_pill->setLook(RoamChip::Look{tone, Theme::faded(tone, 0.16), Qt::transparent, std::nullopt});
    m_refusal->setRefusal(b.refusal());

    // Setting the text moves the cursor to the end and drops the selection, so it is done only
    // when the button's query differs, as after a clear or a teleport. While typing, the two are
    // already equal.
    if (m_field->text() != b.miniQuery())
        m_field->setText(b.miniQuery());
    m_clear->setVisible(!b.miniQuery().isEmpty());
    refreshHits();

    MapMarker marker;
    marker.id = QStringLiteral("phone");
    marker.at = at;
    marker.body = phoneDot(devicePixelRatioF());
    marker.title = PhoneName::shown(device);
    // Only the marker follows the phone. The region is left alone, so a poll does not pull the map
    // away from where the operator panned it.
    m_map->setMarkers({marker});

    const bool paused = b.isPaused();
    m_pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_pause->setIcon(Icons::icon(paused ? QStringLiteral(SYM("play.fill")) : QStringLiteral(SYM("pause.fill")), Theme::bone));
}

void PhoneRoamPopover::refreshHits() {
    const QList<RoamSearchResult> hits = m_button.miniSearchResults().mid(0, 4);
    // Done before the comparison below: on the first call both lists may be empty, and the early
    // return would leave an empty container visible in the column.
    m_hits->setVisible(!hits.isEmpty());
    // Rows are rebuilt only when the visible hits differ, so a poll or a pan does not replace a
    // row under the pointer. A change beyond the fourth hit does not count.
    if (hits == m_shownHits)
        return;
    m_shownHits = hits;
    m_hitRows.clear();
    while (QLayoutItem *item = m_hitLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const RoamSearchResult &hit : hits) {
        auto *row = new HitRow(hit, m_hits);
        // Each row captures its own copy of the hit, since the list here is local and is gone by
        // the time of the click.
        connect(row, &QAbstractButton::clicked, &m_button, [this, hit] { m_button.teleportPopoverResult(hit); });
        m_hitLayout->addWidget(row);
        m_hitRows.append(row);
    }
}

void PhoneRoamPopover::placeBy(const QWidget *anchor) {
    // Centred under the anchor with a gap of 4. For an anchor 100 wide whose left edge is at 1000,
    // the frame starts at 1000 + 50 - 157 = 893.
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2 - frameWidth / 2, anchor->height() + 4));
    QScreen *screen = anchor->screen();
    QPoint at = below;
    if (screen) {
        const QRect room = screen->availableGeometry();
        // QRect::bottom() is the last row inside, hence the + 1. With a button from 680 to 700 on
        // a screen ending at 900, 704 + 430 is too low, so the frame moves up to 680 - 4 - 430 =
        // 246. When there is no room above either, it stays below.
        if (below.y() + frameHeight > room.bottom() + 1) {
            const int above = anchor->mapToGlobal(QPoint(0, 0)).y() - 4 - frameHeight;
            if (above >= room.top())
                at.setY(above);
        }
        // Keeps the frame within the sides: on a screen from 0 to 1439 the rightmost start is
        // 1125. The inner max covers a screen narrower than the frame, where std::clamp would
        // otherwise get an upper bound under its lower one; the left edge wins then.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - frameWidth)));
    }
    move(at);
}

void PhoneRoamPopover::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

void PhoneRoamPopover::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    // Sent from the hide event, so Esc, a click outside and setPopoverVisible(false) all announce
    // the closing in the same way.
    Q_EMIT closed();
}

} // namespace tovrel
