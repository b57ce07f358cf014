#include "roam/FleetRoamMapView.h"

#include "design/ButtonStyles.h"
#include "design/FlowLayout.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/LiveDot.h"
#include "design/SectionLabel.h"
#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "farm/RoamFormat.h"
#include "roam/MapCanvas.h"
#include "roam/RoamChip.h"
#include "roam/RoamRefusalLine.h"

#include <QAbstractListModel>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tovrel {

namespace {

constexpr qreal ringStep = 0.0022; // degrees between the rings
constexpr qreal ringTurn = 1.15;   // radians from one index to the next
constexpr int livePulseMs = 1600;
constexpr int artCacheLimit = 1024;
constexpr double worldLat = 85.05; // the most the map shows north or south

QColor withAlpha(const QColor &c, qreal opacity) {
    return Theme::faded(c, opacity);
}

// The dot's pulse, as the design's live dot draws it.
qreal pulseProgress(const QElapsedTimer &clock) {
    static const QEasingCurve curve = [] {
        QEasingCurve easeOut(QEasingCurve::BezierSpline);
        easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return easeOut;
    }();
    return curve.valueForProgress(qreal(clock.elapsed() % livePulseMs) / livePulseMs);
}

void drawPulseRing(QPainter &p, QPointF centre, qreal diameter, const QColor &color, qreal t) {
    const qreal opacity = 0.55 * (1.0 - t);
    if (opacity <= 0)
        return;
    QColor c = color;
    c.setAlphaF(c.alphaF() * opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const qreal r = diameter * (1.0 + 1.2 * t) / 2;
    p.drawEllipse(centre, r, r);
}

// A cluster's pill: a dot and the title on a capsule.
class ClusterPill : public QAbstractButton {
public:
    ClusterPill(const QString &title, QWidget *parent) : QAbstractButton(parent) {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    void setActive(bool active) {
        if (active == m_active)
            return;
        m_active = active;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return QSize(10 + 6 + 5 + fm.horizontalAdvance(text()) + 10, 5 + fm.height() + 5);
    }

protected:
    QFont font() const { return Theme::sans(11, m_active ? QFont::DemiBold : QFont::Medium); }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(m_active ? withAlpha(Theme::signal, 0.55) : Theme::line, 1));
        p.setBrush(m_active ? withAlpha(Theme::signal, 0.18) : Theme::ink);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(m_active ? Theme::signal : Theme::ash);
        p.drawEllipse(QPointF(10 + 3, height() / 2.0), 3, 3);
        p.setFont(font());
        p.setPen(m_active ? Theme::bone : Theme::ash);
        p.drawText(QRectF(10 + 6 + 5, 0, width() - 21 - 10 + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    bool m_active = false;
};

// Where the parts of one inspector row lie, for painting and for clicks.
struct RowGeometry {
    QRectF card, dot, name, summary, pill, coordinate, pin, walk, off;
};

const QFont &nameFont() {
    static const QFont f = Theme::sans(12, QFont::DemiBold);
    return f;
}
const QFont &summaryFont() {
    static const QFont f = Theme::mono(10);
    return f;
}
const QFont &pillFont() {
    static const QFont f = Theme::mono(9, QFont::Bold);
    return f;
}
const QFont &coordinateFont() {
    static const QFont f = Theme::mono(9);
    return f;
}
const QFont &actionFont() {
    static const QFont f = Theme::mono(9, QFont::DemiBold);
    return f;
}

constexpr qreal rowOuterH = 12, rowOuterV = 4, rowPad = 10;

qreal firstLineHeight() {
    const qreal texts = QFontMetricsF(nameFont()).height() + 1 + QFontMetricsF(summaryFont()).height();
    return std::max(texts, QFontMetricsF(pillFont()).height() + 4);
}
qreal actionHeight() {
    return QFontMetricsF(actionFont()).height() + 6;
}
int rowHeight() {
    return int(std::ceil(rowOuterV + rowPad + firstLineHeight() + 6 + actionHeight() + rowPad + rowOuterV));
}

RowGeometry layoutRow(const QRectF &item, const FleetRoamMapView::Row &row) {
    RowGeometry g;
    g.card = item.adjusted(rowOuterH, rowOuterV, -rowOuterH, -rowOuterV);
    const QRectF inner = g.card.adjusted(rowPad, rowPad, -rowPad, -rowPad);
    const qreal line1 = firstLineHeight();
    const qreal mid1 = inner.top() + line1 / 2;
    g.dot = QRectF(inner.left(), mid1 - 3, 6, 6);
    const QFontMetricsF pillFm(pillFont());
    const qreal pillW = pillFm.horizontalAdvance(row.pill) + 12;
    const qreal pillH = pillFm.height() + 4;
    g.pill = QRectF(inner.right() - pillW, mid1 - pillH / 2, pillW, pillH);
    const qreal textLeft = g.dot.right() + 8;
    const qreal textRight = g.pill.left() - 8;
    const qreal nameH = QFontMetricsF(nameFont()).height();
    const qreal texts = nameH + 1 + QFontMetricsF(summaryFont()).height();
    const qreal textTop = inner.top() + (line1 - texts) / 2;
    g.name = QRectF(textLeft, textTop, std::max<qreal>(0, textRight - textLeft), nameH);
    g.summary = QRectF(textLeft, textTop + nameH + 1, g.name.width(), QFontMetricsF(summaryFont()).height());

    const qreal top2 = inner.top() + line1 + 6;
    const qreal h2 = actionHeight();
    const QFontMetricsF actionFm(actionFont());
    qreal right = inner.right();
    auto place = [&](const QString &text) {
        const qreal w = actionFm.horizontalAdvance(text) + 14;
        const QRectF r(right - w, top2, w, h2);
        right = r.left() - 6;
        return r;
    };
    if (row.live)
        g.off = place(QStringLiteral("Off"));
    g.walk = place(QStringLiteral("Walk"));
    g.pin = place(QStringLiteral("Pin"));
    g.coordinate = QRectF(inner.left(), top2, std::max<qreal>(0, right - inner.left()), h2);
    return g;
}

} // namespace

// ---- the inspector's rows ----

class FleetRoamRows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const FleetRoamMapView::Row &row = m_rows[index.row()];
        if (role == Qt::DisplayRole)
            return row.name;
        // A refusal cut short in the row reads whole here, as plain text.
        if (role == Qt::ToolTipRole && row.refusal)
            return Qt::convertFromPlainText(*row.refusal, Qt::WhiteSpaceNormal);
        return {};
    }

    const FleetRoamMapView::Row *at(int i) const { return i >= 0 && i < m_rows.size() ? &m_rows[i] : nullptr; }
    const QList<FleetRoamMapView::Row> &rows() const { return m_rows; }

    // Keeps the rows that stay, so the list keeps its scroll place.
    void setRows(const QList<FleetRoamMapView::Row> &rows) {
        const int had = int(m_rows.size());
        const int has = int(rows.size());
        if (has < had) {
            beginRemoveRows({}, has, had - 1);
            m_rows.resize(has);
            endRemoveRows();
        }
        int first = -1, last = -1;
        for (int i = 0; i < std::min(had, has); ++i) {
            if (m_rows[i] == rows[i])
                continue;
            m_rows[i] = rows[i];
            if (first < 0)
                first = i;
            last = i;
        }
        if (first >= 0)
            Q_EMIT dataChanged(index(first), index(last));
        if (has > had) {
            beginInsertRows({}, had, has - 1);
            m_rows.append(rows.mid(had));
            endInsertRows();
        }
    }

private:
    QList<FleetRoamMapView::Row> m_rows;
};

namespace {

// Paints the rows the list shows, so only rows in view cost anything, and
// turns a click into the row's pill or the row itself.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(FleetRoamMapView &view, FleetRoamRows &rows, const QElapsedTimer &clock, QWidget *viewport)
        : QStyledItemDelegate(viewport), m_view(view), m_rows(rows), m_clock(clock), m_viewport(viewport) {
        viewport->installEventFilter(this);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return QSize(option.rect.width(), rowHeight());
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const FleetRoamMapView::Row *row = m_rows.at(index.row());
        if (!row)
            return;
        const RowGeometry g = layoutRow(option.rect, *row);
        // A pulse repaints a few dots ten times a second: the words and
        // buttons of a row outside what is being painted are not laid out
        // for nothing (the painter would clip all of them away).
        const bool toList = p->device() == m_viewport;
        auto painted = [&](const QRectF &r) { return !toList || m_painting.intersects(r.toAlignedRect()); };
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(row->selected ? Theme::signal : Theme::line, 1));
        p->setBrush(row->selected ? Theme::steel : Theme::ink);
        p->drawRoundedRect(g.card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

        const QColor tone = row->live ? Theme::phosphor : Theme::ash;
        if (row->pulsing && m_view.isVisible())
            drawPulseRing(*p, g.dot.center(), g.dot.width(), tone, pulseProgress(m_clock));
        p->setPen(Qt::NoPen);
        p->setBrush(tone);
        p->drawEllipse(g.dot);

        if (painted(g.name))
            text(*p, g.name, nameFont(), Theme::bone, row->name, Qt::AlignLeft);
        if (painted(g.summary))
            text(*p, g.summary, summaryFont(), tone, row->summary, Qt::AlignLeft);
        if (painted(g.pill)) {
            capsule(*p, g.pill, Theme::ink);
            text(*p, g.pill, pillFont(), row->live ? Theme::signal : Theme::ash, row->pill, Qt::AlignHCenter);
        }

        // The farm's refusal of this row's last action stands where the
        // coordinate does, in the look of a failure.
        if (painted(g.coordinate))
            text(*p, g.coordinate, coordinateFont(), row->refusal ? Theme::dangerInk : Theme::ash,
                 row->refusal.value_or(row->coordinate), Qt::AlignLeft);
        if (painted(g.pin)) {
            capsule(*p, g.pin, Theme::ink);
            text(*p, g.pin, actionFont(), Theme::bone, QStringLiteral("Pin"), Qt::AlignHCenter);
        }
        if (painted(g.walk)) {
            capsule(*p, g.walk, Theme::ink);
            text(*p, g.walk, actionFont(), Theme::signal, QStringLiteral("Walk"), Qt::AlignHCenter);
        }
        if (row->live && painted(g.off)) {
            capsule(*p, g.off, Theme::ink);
            text(*p, g.off, actionFont(), Theme::dangerInk, QStringLiteral("Off"), Qt::AlignHCenter);
        }
        p->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override {
        if (event->type() == QEvent::MouseButtonPress) {
            // The row as it is shown now: a poll may reorder the fleet before
            // the button comes up, and the click belongs to this phone.
            const FleetRoamMapView::Row *row = m_rows.at(index.row());
            m_pressed = row ? std::optional<Press>(Press{index.row(), *row}) : std::nullopt;
            return true;
        }
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const std::optional<Press> pressed = std::exchange(m_pressed, std::nullopt);
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !pressed || pressed->index != index.row())
            return true;
        const FleetRoamMapView::Row &row = pressed->row;
        const RowGeometry g = layoutRow(option.rect, row);
        const QPointF at = mouse->position();
        if (!g.card.contains(at))
            return true;
        if (g.pin.contains(at))
            m_view.rowAction(row, FleetRoamMapView::RowAction::pin);
        else if (g.walk.contains(at))
            m_view.rowAction(row, FleetRoamMapView::RowAction::walk);
        else if (row.live && g.off.contains(at))
            m_view.rowAction(row, FleetRoamMapView::RowAction::off);
        else
            m_view.clickRow(row);
        return true;
    }

protected:
    // What the list's next paint covers, seen before the list paints it.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_viewport && event->type() == QEvent::Paint)
            m_painting = static_cast<QPaintEvent *>(event)->region();
        return false;
    }

private:
    static void capsule(QPainter &p, const QRectF &r, const QColor &fill) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    static void text(QPainter &p, const QRectF &r, const QFont &font, const QColor &color, const QString &s,
                     Qt::Alignment align) {
        p.setFont(font);
        p.setPen(color);
        // Daemon words: one line, plain, cut short when they do not fit.
        p.drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine, TextLabel::elided(s, font, r.width()));
    }

    struct Press {
        int index;
        FleetRoamMapView::Row row;
    };

    FleetRoamMapView &m_view;
    FleetRoamRows &m_rows;
    const QElapsedTimer &m_clock;
    QWidget *m_viewport;
    QRegion m_painting;
    std::optional<Press> m_pressed;
};

} // namespace

// ---- the view ----

FleetRoamMapView::FleetRoamMapView(FarmClient &farm, std::function<void(const QString &)> onInspectDevice,
                                   QWidget *parent)
    : FleetRoamMapView(farm, {}, std::move(onInspectDevice), parent) {}

FleetRoamMapView::FleetRoamMapView(FarmClient &farm, std::shared_ptr<TileSource> tiles,
                                   std::function<void(const QString &)> onInspectDevice, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_onInspect(std::move(onInspectDevice)),
      m_cluster(FleetRoamCluster::clusters().first()), m_preset(RoamPreset::catalog().first()),
      m_camera{GeoPoint{m_cluster.centerLat, m_cluster.centerLon}, m_cluster.spanDelta, m_cluster.spanDelta} {
    setObjectName(QStringLiteral("FleetRoamMapView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bgBase);
    setPalette(pal);
    ButtonStyles::setQuietDefault(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new Hairline(false, this));
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(buildMapArea(), 1);
    body->addWidget(new Hairline(true, this));
    body->addWidget(buildInspector());
    column->addLayout(body, 1);
    m_map->setTileSource(std::move(tiles));

    m_pulseClock.start();
    // The rows' dots are the design's live dot, 6 points wide: their rings
    // look as smooth at its 10 frames a second as at 60.
    m_rowPulse.setInterval(100);
    connect(&m_rowPulse, &QTimer::timeout, this, &FleetRoamMapView::pulseRows);
    connect(&m_farm, &FarmClient::devicesChanged, this, &FleetRoamMapView::refresh);
    refresh();
}

FleetRoamMapView::~FleetRoamMapView() = default;

GeoPoint FleetRoamMapView::coordinateForDevice(const DeviceInfo &device, int index, const FleetRoamCluster &cluster) {
    if (device.roam && device.roam->lat && device.roam->lon)
        return GeoPoint{*device.roam->lat, *device.roam->lon};
    const double angle = index * ringTurn;
    const double radius = ((index % 4) + 1) * ringStep;
    return GeoPoint{cluster.centerLat + std::cos(angle) * radius, cluster.centerLon + std::sin(angle) * radius};
}

bool FleetRoamMapView::isLive(const DeviceInfo &device) {
    return device.roam && device.roam->active && device.roam->mode != QLatin1String("off");
}

FleetRoamMapView::Row FleetRoamMapView::row(const DeviceInfo &device, int index, const FleetRoamCluster &cluster,
                                           const std::optional<QString> &selectedKey) {
    Row r;
    r.key = device.key;
    // The farm's name on one line, cut: the row and the marker show no more.
    r.name = RoamFormat::oneLine(PhoneName::shown(device), RoamFormat::nameCharacters);
    r.live = isLive(device);
    r.pulsing = r.live && !device.roam->paused;
    r.selected = selectedKey && *selectedKey == device.key;
    r.summary = RoamFormat::badgeSummary(device.roam);
    r.pill = r.live ? RoamFormat::oneLine(device.roam->mode, RoamFormat::modeCharacters).toUpper()
                    : QStringLiteral("HARDWARE");
    r.at = coordinateForDevice(device, index, cluster);
    r.coordinate = RoamFormat::coordinateText(r.at.lat, r.at.lon);
    if (device.roam && device.roam->active && device.roam->speedKmh > 0)
        r.speed = RoamFormat::speedText(device.roam->speedKmh);
    return r;
}

int FleetRoamMapView::roamingCount() const {
    const QList<DeviceInfo> &devices = m_farm.devices();
    return int(std::count_if(devices.begin(), devices.end(), [](const DeviceInfo &d) { return isLive(d); }));
}

int FleetRoamMapView::realGpsCount() const {
    return int(m_farm.devices().size()) - roamingCount();
}

// ---- building ----

QWidget *FleetRoamMapView::buildHeader() {
    auto *bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, Theme::panel);
    bar->setPalette(pal);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(Icons::label(QStringLiteral(SYM("map.fill")), Theme::signal, 12, bar), 0, Qt::AlignVCenter);
    title->addWidget(TextLabel::make(QStringLiteral("FLEET ROAM TOPOLOGY"), Theme::mono(11, QFont::Bold), Theme::bone, bar));
    row->addLayout(title);
    row->addSpacing(8);
    // The cluster pills wrap onto a second line where the page is too
    // narrow for them beside the title and the two actions.
    auto *pills = new QWidget(bar);
    auto *flow = new FlowLayout(pills, 8, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const FleetRoamCluster &cluster : FleetRoamCluster::clusters()) {
        auto *pill = new ClusterPill(cluster.title, pills);
        connect(pill, &QAbstractButton::clicked, this, [this, cluster] { chooseCluster(cluster); });
        flow->addWidget(pill);
        m_clusterPills.insert(cluster.id, pill);
    }
    row->addWidget(pills, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    m_headerScatter = new QPushButton(Icons::icon(QStringLiteral(SYM("sparkles")), Theme::ink),
                                      QStringLiteral("Scatter Selected in Radius"), bar);
    m_headerScatter->setFont(Theme::sans(11, QFont::DemiBold));
    Theme::signalButtonStyle(m_headerScatter, false);
    connect(m_headerScatter, &QPushButton::clicked, this, [this] { scatter(From::header); });
    row->addWidget(m_headerScatter);
    m_headerSnap = new QPushButton(Icons::icon(QStringLiteral(SYM("house.fill")), Theme::bone),
                                   QStringLiteral("Snap All to Home Cities"), bar);
    m_headerSnap->setFont(Theme::sans(11, QFont::Medium));
    Theme::quietButtonStyle(m_headerSnap);
    connect(m_headerSnap, &QPushButton::clicked, this, [this] { snapAllHome(From::header); });
    row->addWidget(m_headerSnap);
    return bar;
}

QWidget *FleetRoamMapView::buildMapArea() {
    m_map = new MapCanvas(this);
    m_map->setOutsideColor(Theme::bgBase);
    m_map->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_map->setRegion(m_camera);
    connect(m_map, &MapCanvas::regionChanged, this, [this](const MapRegion &region) { m_camera = region; });
    connect(m_map, &MapCanvas::markerClicked, this, [this](const QString &id) {
        bool ok = false;
        const int index = id.toInt(&ok);
        if (ok)
            clickMarker(index);
    });

    auto *legend = new QWidget;
    Surface::apply(legend, withAlpha(Theme::ink, 0.9), 10, Theme::line);
    auto *row = new QHBoxLayout(legend);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(14);
    auto *roaming = new QHBoxLayout;
    roaming->setSpacing(6);
    m_legendDot = new LiveDot(Theme::phosphor, 6, false, legend);
    roaming->addWidget(m_legendDot, 0, Qt::AlignVCenter);
    m_roaming = TextLabel::make(QString(), Theme::mono(10, QFont::Bold), Theme::phosphor, legend);
    roaming->addWidget(m_roaming);
    row->addLayout(roaming);
    row->addWidget(TextLabel::make(QStringLiteral("·"), Theme::mono(10), Theme::ash, legend));
    m_real = TextLabel::make(QString(), Theme::mono(10, QFont::Medium), Theme::bone, legend);
    row->addWidget(m_real);
    row->addWidget(TextLabel::make(QStringLiteral("·"), Theme::mono(10), Theme::ash, legend));
    m_centre = TextLabel::make(QString(), Theme::mono(10), Theme::ash, legend);
    row->addWidget(m_centre);
    m_map->setOverlay(Qt::BottomLeftCorner, legend);
    // Under the header's Scatter and Snap buttons: what the farm refused of them.
    m_headerRefusal = new RoamRefusalLine;
    m_map->setOverlay(Qt::TopRightCorner, m_headerRefusal);
    m_headerRefusal->hide();
    return m_map;
}

QWidget *FleetRoamMapView::buildInspector() {
    auto *side = new QWidget(this);
    side->setFixedWidth(340);
    side->setAutoFillBackground(true);
    QPalette pal = side->palette();
    pal.setColor(QPalette::Window, Theme::panel);
    pal.setColor(QPalette::Base, Theme::panel);
    side->setPalette(pal);
    auto *column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 12, 14, 12);
    header->addWidget(new SectionLabel(QStringLiteral("Fleet Roam Inspector"), side));
    header->addStretch(1);
    m_phones = TextLabel::make(QString(), Theme::mono(10, QFont::DemiBold), Theme::ash, side);
    header->addWidget(m_phones);
    column->addLayout(header);
    column->addWidget(new Hairline(false, side));

    m_rows = new FleetRoamRows(this);
    m_list = new QListView(side);
    m_list->setObjectName(QStringLiteral("fleetRoamRows"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new RowDelegate(*this, *m_rows, m_pulseClock, m_list->viewport()));
    m_list->viewport()->setAutoFillBackground(true);
    m_list->viewport()->setPalette(pal);
    column->addWidget(m_list, 1);
    column->addWidget(new Hairline(false, side));
    column->addWidget(buildCard());
    return side;
}

QWidget *FleetRoamMapView::buildCard() {
    auto *card = new QWidget(this);
    card->setAutoFillBackground(true);
    QPalette pal = card->palette();
    pal.setColor(QPalette::Window, Theme::ink);
    card->setPalette(pal);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->addWidget(Icons::label(QStringLiteral(SYM("circle.hexagongrid.fill")), Theme::signal, 11, card), 0,
                      Qt::AlignVCenter);
    header->addWidget(TextLabel::make(QStringLiteral("BATCH NEIGHBORHOOD SCATTER"), Theme::mono(10, QFont::Bold),
                                      Theme::bone, card));
    header->addStretch(1);
    m_radius = TextLabel::make(QString(), Theme::mono(10, QFont::DemiBold), Theme::signal, card);
    header->addWidget(m_radius);
    column->addLayout(header);

    // The chips wrap onto a second line rather than run past the card's edge,
    // where a row without a scroll bar would leave the last ones out of reach.
    auto *chips = new QWidget(card);
    chips->setAutoFillBackground(false);
    auto *chipRow = new FlowLayout(chips, 5, 5);
    chipRow->setContentsMargins(0, 0, 0, 0);
    for (const RoamPreset &preset : RoamPreset::catalog()) {
        auto *chip = new RoamChip(QString(), preset.shortTitle, chips);
        chip->setPadding(8, 4);
        chip->setToolTip(preset.title);
        connect(chip, &QAbstractButton::clicked, this, [this, preset] { chooseScatterPreset(preset); });
        chipRow->addWidget(chip);
        m_chips.insert(preset.id, chip);
    }
    column->addWidget(chips);

    // An index of steps: a slider's drag does not snap to a step of its own.
    m_slider = new QSlider(Qt::Horizontal, card);
    m_slider->setRange(0, radiusSteps);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(2);
    m_slider->setValue(int(std::lround((m_radiusM - minRadiusM) / radiusStepM)));
    QPalette tint = m_slider->palette();
    tint.setColor(QPalette::Highlight, Theme::signal);
    m_slider->setPalette(tint);
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) { setScatterRadiusM(radiusForStep(step)); });
    column->addWidget(m_slider);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_cardScatter = new QPushButton(Icons::icon(QStringLiteral(SYM("location.magnifyingglass")), Theme::ink),
                                    QString(), card);
    m_cardScatter->setFont(Theme::sans(11, QFont::DemiBold));
    // It takes the width Snap Home leaves.
    Theme::signalButtonStyle(m_cardScatter, true);
    connect(m_cardScatter, &QPushButton::clicked, this, [this] { scatter(From::card); });
    buttons->addWidget(m_cardScatter, 1);
    m_cardSnap = new QPushButton(QStringLiteral("Snap Home"), card);
    m_cardSnap->setFont(Theme::sans(11, QFont::Medium));
    Theme::quietButtonStyle(m_cardSnap);
    connect(m_cardSnap, &QPushButton::clicked, this, [this] { snapAllHome(From::card); });
    buttons->addWidget(m_cardSnap);
    column->addLayout(buttons);
    m_cardRefusal = new RoamRefusalLine(card);
    column->addWidget(m_cardRefusal);
    return card;
}

// ---- state ----

void FleetRoamMapView::moveCamera(const MapRegion &region) {
    m_camera = region;
    m_map->setRegion(region);
}

void FleetRoamMapView::chooseCluster(const FleetRoamCluster &cluster) {
    m_cluster = cluster;
    // Again on the active pill too: it undoes the operator's pans and zooms.
    moveCamera(MapRegion{GeoPoint{cluster.centerLat, cluster.centerLon}, cluster.spanDelta, cluster.spanDelta});
    refresh();
}

void FleetRoamMapView::chooseScatterPreset(const RoamPreset &preset) {
    m_preset = preset;
    moveCamera(MapRegion{GeoPoint{preset.lat, preset.lon}, chipSpan, chipSpan});
    refresh();
}

void FleetRoamMapView::setScatterRadiusM(double metres) {
    const double clamped = std::clamp(metres, minRadiusM, radiusForStep(radiusSteps));
    if (clamped == m_radiusM)
        return;
    m_radiusM = clamped;
    const int step = int(std::lround((clamped - minRadiusM) / radiusStepM));
    if (m_slider->value() != step) {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(step);
    }
    refresh();
}

void FleetRoamMapView::clickMarker(int index) {
    const QList<Row> &rows = m_rows->rows();
    if (index < 0 || index >= rows.size())
        return;
    const QString key = rows[index].key;
    m_selected = key;
    refresh();
    // Every click, also on the phone already selected: it opens its window.
    if (m_onInspect)
        m_onInspect(key);
}

void FleetRoamMapView::clickRow(int index) {
    if (const Row *row = m_rows->at(index))
        clickRow(Row(*row));
}

void FleetRoamMapView::clickRow(const Row &row) {
    const QString key = row.key;
    m_selected = key;
    // A position off the world is unknown: the camera stays where it is. One
    // beyond the map's northern or southern edge is looked at from the edge.
    if (row.at.isOnEarth())
        moveCamera(MapRegion{GeoPoint{std::clamp(row.at.lat, -worldLat, worldLat), row.at.lon}, rowSpan, rowSpan});
    refresh();
    if (m_onInspect)
        m_onInspect(key);
}

void FleetRoamMapView::rowAction(int index, RowAction action) {
    if (const Row *row = m_rows->at(index))
        rowAction(Row(*row), action);
}

void FleetRoamMapView::rowAction(const Row &row, RowAction action) {
    const QString key = row.key;
    const RoamPreset preset = m_preset;
    // The farm client shows the expected state at once and, when the farm
    // refuses, puts back what the phone showed with "roam pin: …" or
    // "roam route: …" for the banner.
    switch (action) {
    case RowAction::pin:
        reportRow(key, m_farm.sendRoamPin(key, preset.lat, preset.lon, preset.title, true, QStringLiteral("auto")));
        break;
    case RowAction::walk: {
        const QList<RoamFormat::CoordinatePair> waypoints{RoamFormat::CoordinatePair{preset.lat, preset.lon},
                                                          RoamFormat::CoordinatePair{preset.destLat, preset.destLon}};
        reportRow(key, m_farm.sendRoamRoute(key, waypoints, QStringLiteral("walk"), walkSpeedKmh, preset.title, true));
        break;
    }
    case RowAction::off:
        reportRow(key, m_farm.roamRestore(key));
        break;
    }
}

void FleetRoamMapView::scatter(From from) {
    // The whole fleet around the preset; a refusal leaves every phone as it
    // was and says "roam scatter: …" where it was asked for.
    report(from == From::header ? m_headerRefusal : m_cardRefusal,
           m_farm.sendRoamScatter(m_preset.lat, m_preset.lon, m_radiusM, m_preset.title));
}

void FleetRoamMapView::snapAllHome(From from) {
    report(from == From::header ? m_headerRefusal : m_cardRefusal, m_farm.sendRoamSnapAllHome());
}

QCoro::Task<void> FleetRoamMapView::report(RoamRefusalLine *line, QCoro::Task<RoamOutcome> request) {
    // The line is the view's: it is looked at only while the view is there,
    // and only for the newest request made from it.
    const Fence::Ticket ticket = m_lineReplies[line].start();
    line->setRefusal(std::nullopt);
    const RoamOutcome outcome = co_await std::move(request);
    if (ticket.isLate() || outcome.ok)
        co_return;
    line->setRefusal(outcome.failure);
}

QCoro::Task<void> FleetRoamMapView::reportRow(QString key, QCoro::Task<RoamOutcome> request) {
    const Fence::Ticket ticket = m_rowReplies[key].start();
    if (m_rowRefusals.remove(key) > 0)
        refresh();
    const RoamOutcome outcome = co_await std::move(request);
    if (ticket.isLate() || outcome.ok)
        co_return;
    m_rowRefusals.insert(key, RoamFormat::oneLine(outcome.failure, RoamFormat::reasonCharacters));
    refresh();
}

QString FleetRoamMapView::refusalText(From from) const {
    return (from == From::header ? m_headerRefusal : m_cardRefusal)->text();
}

std::optional<QString> FleetRoamMapView::rowRefusal(const QString &deviceKey) const {
    const auto it = m_rowRefusals.constFind(deviceKey);
    return it == m_rowRefusals.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// ---- showing ----

QString FleetRoamMapView::legendText() const {
    return m_roaming->text() + QStringLiteral(" · ") + m_real->text() + QStringLiteral(" · ") + m_centre->text();
}

QString FleetRoamMapView::phonesText() const {
    return m_phones->text();
}

QString FleetRoamMapView::radiusText() const {
    return m_radius->text();
}

QAbstractButton *FleetRoamMapView::clusterPill(const QString &id) const {
    return m_clusterPills.value(id);
}

QAbstractButton *FleetRoamMapView::presetChip(const QString &id) const {
    return m_chips.value(id);
}

QRect FleetRoamMapView::rowActionRect(int index, RowAction action) const {
    const Row *row = m_rows->at(index);
    if (!row)
        return {};
    const QRect item = m_list->visualRect(m_rows->index(index));
    if (item.isEmpty())
        return {};
    const RowGeometry g = layoutRow(item, *row);
    switch (action) {
    case RowAction::pin: return g.pin.toAlignedRect();
    case RowAction::walk: return g.walk.toAlignedRect();
    case RowAction::off: return row->live ? g.off.toAlignedRect() : QRect();
    }
    return {};
}

void FleetRoamMapView::refresh() {
    const QList<DeviceInfo> &devices = m_farm.devices();
    QList<Row> rows;
    rows.reserve(devices.size());
    int roaming = 0;
    for (int i = 0; i < devices.size(); ++i) {
        rows.append(row(devices[i], i, m_cluster, m_selected));
        rows.last().refusal = rowRefusal(devices[i].key);
        roaming += rows.last().live ? 1 : 0;
    }
    m_rows->setRows(rows);
    refreshMarkers(rows);

    m_legendDot->setPulsing(roaming > 0);
    m_roaming->setText(QString::number(roaming) + QStringLiteral(" ROAMING"));
    m_real->setText(QString::number(rows.size() - roaming) + QStringLiteral(" REAL GPS"));
    m_centre->setText(RoamFormat::coordsCompass(m_cluster.centerLat, m_cluster.centerLon));
    m_phones->setText(QString::number(rows.size()) + QStringLiteral(" PHONES"));

    const QString metres = RoamFormat::metersText(m_radiusM);
    m_radius->setText(metres);
    m_cardScatter->setText(QStringLiteral("Scatter Fleet (") + metres + QStringLiteral(")"));
    for (const FleetRoamCluster &cluster : FleetRoamCluster::clusters())
        static_cast<ClusterPill *>(m_clusterPills.value(cluster.id))->setActive(cluster.id == m_cluster.id);
    for (const RoamPreset &preset : RoamPreset::catalog()) {
        auto *chip = static_cast<RoamChip *>(m_chips.value(preset.id));
        const bool current = preset.id == m_preset.id;
        chip->setTextFont(Theme::mono(9, current ? QFont::Bold : QFont::Medium));
        chip->setLook(current ? RoamChip::Look{Theme::ink, Theme::signal, Qt::transparent, std::nullopt}
                              : RoamChip::Look{Theme::bone, Theme::ink, Qt::transparent, std::nullopt});
    }

    const bool pulsing = std::any_of(rows.begin(), rows.end(), [](const Row &r) { return r.pulsing; });
    if (pulsing && isVisible())
        m_rowPulse.start();
    else
        m_rowPulse.stop();
    Q_EMIT stateChanged();
}

void FleetRoamMapView::refreshMarkers(const QList<Row> &rows) {
    m_map->setCircles({MapCircle{GeoPoint{m_preset.lat, m_preset.lon}, m_radiusM, withAlpha(Theme::signal, 0.12),
                                 withAlpha(Theme::signal, 0.65), 1.5}});
    QList<MapMarker> markers;
    markers.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        MapMarker m;
        // By position: two phones may report one key, and both are shown.
        m.id = QString::number(i);
        m.at = r.at;
        const Art art = markerArt(r);
        m.body = art.image;
        m.chip = art.chip;
        m.anchor = art.anchor;
        m.title = r.name;
        if (r.pulsing)
            m.pulse = MapPulse{Theme::phosphor, 5, art.pulseOffset, true};
        m.clickable = true;
        m.raised = r.selected; // the picked phone's tag stays in sight
        markers.append(m);
    }
    m_map->setMarkers(markers);
}

FleetRoamMapView::Art FleetRoamMapView::markerArt(const Row &r) {
    const qreal dpr = devicePixelRatioF();
    const QString key = r.name + QChar(0) + r.speed.value_or(QString()) + QChar(0) + QChar(r.live ? '1' : '0') +
                        QChar(r.selected ? '1' : '0') + QChar(0) + QString::number(dpr);
    if (auto it = m_art.constFind(key); it != m_art.constEnd())
        return *it;
    if (m_art.size() >= artCacheLimit)
        m_art.clear();

    auto canvas = [dpr](QSizeF size) {
        QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        return image;
    };
    const QFont nameFont = Theme::mono(9, QFont::Bold);
    const QFont speedFont = Theme::mono(8, QFont::DemiBold);
    const QFontMetricsF nameFm(nameFont), speedFm(speedFont);
    const QString name = TextLabel::elided(r.name, nameFont, 160);
    const qreal nameW = nameFm.horizontalAdvance(name);
    const qreal speedW = r.speed ? speedFm.horizontalAdvance(*r.speed) : 0;
    const qreal tagW = 7 + 5 + 4 + nameW + (r.speed ? 4 + speedW : 0) + 7;
    const qreal tagH = 3 + std::max<qreal>(nameFm.height(), 5) + 3;
    const qreal dot = 10, gap = 2;

    // The tag is the marker's chip, its gap to the dot left clear below it.
    const QSizeF chipSize(std::ceil(tagW + 2), std::ceil(1 + tagH + gap));
    QImage chip = canvas(chipSize);
    const QRectF tag((chipSize.width() - tagW) / 2, 1, tagW, tagH);
    const QPointF small(tag.left() + 7 + 2.5, tag.center().y());
    {
        QPainter p(&chip);
        p.setRenderHint(QPainter::Antialiasing);
        QPen edge;
        if (r.selected)
            edge = QPen(Theme::signal, 1.5);
        else
            edge = QPen(r.live ? withAlpha(Theme::phosphor, 0.6) : Theme::line, 1);
        const qreal inset = edge.widthF() / 2;
        p.setPen(edge);
        p.setBrush(r.selected ? QColor(Theme::steel) : withAlpha(Theme::ink, 0.92));
        const QRectF shape = tag.adjusted(inset, inset, -inset, -inset);
        p.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(r.live ? Theme::phosphor : Theme::ash);
        p.drawEllipse(small, 2.5, 2.5);
        qreal x = tag.left() + 7 + 5 + 4;
        p.setFont(nameFont);
        p.setPen(Theme::bone);
        p.drawText(QRectF(x, tag.top(), nameW + 1, tagH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        if (r.speed) {
            x += nameW + 4;
            p.setFont(speedFont);
            p.setPen(Theme::signal);
            p.drawText(QRectF(x, tag.top(), speedW + 1, tagH), Qt::AlignLeft | Qt::AlignVCenter, *r.speed);
        }
    }

    const QSizeF bodySize(dot + 2, dot + 2);
    QImage body = canvas(bodySize);
    {
        QPainter p(&body);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(bodySize.width() / 2, bodySize.height() / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(r.live ? Theme::phosphor : Theme::signal);
        p.drawEllipse(centre, dot / 2, dot / 2);
        p.setPen(QPen(Theme::ink, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, dot / 2 - 1, dot / 2 - 1);
    }

    // Tag over dot, one column, centred on the phone's place.
    const qreal columnH = chipSize.height() + bodySize.height();
    const QPointF anchor(bodySize.width() / 2, columnH / 2 - chipSize.height());
    const QPointF chipTopLeft(-chipSize.width() / 2, -columnH / 2);
    const Art art{body, chip, anchor, chipTopLeft + small};
    m_art.insert(key, art);
    return art;
}

void FleetRoamMapView::pulseRows() {
    // Only the dots of the rows in view are painted again.
    QWidget *viewport = m_list->viewport();
    const QModelIndex first = m_list->indexAt(QPoint(0, 0));
    if (!first.isValid())
        return;
    for (int i = first.row(); i < m_rows->rowCount(); ++i) {
        const QRect item = m_list->visualRect(m_rows->index(i));
        if (item.top() > viewport->height())
            break;
        const Row *r = m_rows->at(i);
        if (!r->pulsing)
            continue;
        const QRectF dot = layoutRow(item, *r).dot;
        viewport->update(dot.adjusted(-6, -6, 6, 6).toAlignedRect());
    }
}

void FleetRoamMapView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refresh();
}

void FleetRoamMapView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_rowPulse.stop();
}

} // namespace tovrel
