#include "screens/WallView.h"

#include <utility>

#include "design/Theme.h"
#include "farmviews/DisconnectedBanner.h"
#include "farm/FarmClient.h"
#include "screens/EscapeCloses.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGStreamRegistry.h"
#include "screens/MJPEGView.h"
#include "screens/WallTile.h"

#include <QHash>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace tovrel {

namespace {

constexpr int kPadding = 10;

void setWallBackground(QWidget *w, const QColor &c) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

// "esc to close" in the bottom-trailing corner: a key cap and a caption on
// an ink capsule.
class EscapeHint : public QWidget {
public:
    explicit EscapeHint(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(sizeHint());
    }
    QSize sizeHint() const override {
        const QFontMetrics cap(Theme::mono(10, QFont::DemiBold));
        const QFontMetrics caption(Theme::mono(10));
        const int w = 10 + cap.horizontalAdvance(QStringLiteral("esc")) + 10 + 6 +
                      caption.horizontalAdvance(QStringLiteral("to close")) + 10;
        return QSize(w, std::max(cap.height() + 2, caption.height()) + 12);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::line, 1));
        p.setBrush(Theme::faded(Theme::ink, 0.8));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QFont capFont = Theme::mono(10, QFont::DemiBold);
        const QFontMetrics cap(capFont);
        const QRectF key(10, (height() - cap.height() - 2) / 2.0, cap.horizontalAdvance(QStringLiteral("esc")) + 10,
                         cap.height() + 2);
        p.setPen(QPen(Theme::fieldEdge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(key.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(Theme::ash);
        p.setFont(capFont);
        p.drawText(key, Qt::AlignCenter, QStringLiteral("esc"));
        p.setFont(Theme::mono(10));
        p.drawText(QRectF(key.right() + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("to close"));
    }
};

} // namespace

WallView::WallView(FarmClient &farm, GridColumn columns, QWidget *parent)
    : WallView(farm, columns, MJPEGStreamRegistry::shared(), parent) {}

WallView::WallView(FarmClient &farm, GridColumn columns, MJPEGStreamRegistry &registry, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_columns(columns), m_registry(registry), m_bannerBox(new QWidget(this)),
      m_banner(new DisconnectedBanner(farm, farm.lastError(), m_bannerBox)), m_scroll(new QScrollArea(this)),
      m_grid(new QWidget), m_hint(nullptr) {
    setWallBackground(this, Theme::ink);
    setAccessibleName(QStringLiteral("Wall Mode"));
    new EscapeCloses(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bannerLayout = new QVBoxLayout(m_bannerBox);
    bannerLayout->setContentsMargins(12, 12, 12, 12);
    bannerLayout->addWidget(m_banner);
    column->addWidget(m_bannerBox);

    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWallBackground(m_scroll->viewport(), Theme::ink);
    setWallBackground(m_grid, Theme::ink);
    m_scroll->setWidget(m_grid);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &WallView::updateVisibility);
    column->addWidget(m_scroll, 1);

    m_hint = new EscapeHint(this);
    m_hint->setProperty("overlay", true); // floats over the grid's corner
    installEventFilter(this);

    connect(&farm, &FarmClient::devicesChanged, this, &WallView::refresh);
    connect(&farm, &FarmClient::connectedChanged, this, &WallView::refresh);
    connect(&farm, &FarmClient::lastErrorChanged, this, &WallView::refresh);
    refresh();
}

WallView::~WallView() {
    // The tiles let go of their streams as they go, and a stream's last
    // change must find this view whole and the tiles no longer listed.
    const QList<WallTile *> tiles = std::exchange(m_tiles, {});
    m_listed.clear();
    qDeleteAll(tiles);
}

double WallView::defaultAspect(const DeviceInfo &device) {
    return device.model.contains(QLatin1String("ipad"), Qt::CaseInsensitive) ? 0.75 : 6.0 / 13.0;
}

std::pair<int, double> WallView::layoutFor(const GridColumn &c, double width) {
    const double inner = std::max(0.0, width - 2 * kPadding);
    int n = std::max(1, int(std::floor((inner + c.spacing) / (c.minimum + c.spacing))));
    const double w = std::min<double>(c.maximum, (inner - (n - 1) * c.spacing) / n);
    return {n, std::max<double>(w, std::min<double>(c.minimum, inner))};
}

void WallView::refresh() {
    m_bannerBox->setVisible(!m_farm.connected());
    m_banner->setDetail(m_farm.lastError());
    const QList<DeviceInfo> &devices = m_farm.devices();
    // Tiles follow the fleet by key and order; a tile keeps its stream while
    // its phone stays.
    QList<WallTile *> next;
    // The tiles by key, each key's in wall order: a poll of hundreds of
    // phones finds each phone's tile at once rather than by a search.
    QHash<QString, QList<WallTile *>> old;
    for (WallTile *tile : std::as_const(m_tiles))
        old[tile->device().key].append(tile);
    // A tile is sized by the frames of the stream it shows now; the watch
    // goes with the tile and moves when its phone's stream moves.
    const auto watchFrames = [this](WallTile *tile) {
        connect(tile->streamView()->stream(), &MJPEGStream::changed, tile, [this, tile] {
            if (m_listed.contains(tile) && tile->height() != tile->heightFor(tile->width()))
                relayout();
        });
    };
    for (const DeviceInfo &d : devices) {
        WallTile *tile = nullptr;
        if (auto found = old.find(d.key); found != old.end() && !found->isEmpty())
            tile = found->takeFirst();
        if (tile) {
            MJPEGStream *before = tile->streamView()->stream();
            tile->setDevice(d);
            if (tile->streamView()->stream() != before) {
                disconnect(before, &MJPEGStream::changed, tile, nullptr);
                watchFrames(tile);
            }
        } else {
            tile = new WallTile(d, m_registry, m_grid);
            watchFrames(tile);
        }
        next.append(tile);
    }
    // Unlisted before they go: a stream that changes while its tile is being
    // deleted must not relayout around it.
    m_tiles = next;
    m_listed = QSet<WallTile *>(next.cbegin(), next.cend());
    for (const QList<WallTile *> &left : std::as_const(old))
        qDeleteAll(left);
    relayout();
}

void WallView::relayout() {
    const int width = m_scroll->viewport()->width();
    const auto [n, w] = layoutFor(m_columns, width);
    const double rowWidth = n * w + (n - 1) * m_columns.spacing;
    const double left = std::max<double>(kPadding, (width - rowWidth) / 2.0);
    int y = kPadding;
    for (qsizetype i = 0; i < m_tiles.size(); i += n) {
        int rowHeight = 0;
        for (qsizetype j = i; j < std::min<qsizetype>(i + n, m_tiles.size()); ++j) {
            WallTile *tile = m_tiles[j];
            const int x = int(std::lround(left + (j - i) * (w + m_columns.spacing)));
            const int h = tile->heightFor(int(w));
            tile->setGeometry(x, y, int(w), h);
            rowHeight = std::max(rowHeight, h);
        }
        y += rowHeight + m_columns.spacing;
    }
    const int total = m_tiles.isEmpty() ? 2 * kPadding : y - m_columns.spacing + kPadding;
    m_grid->setFixedSize(width, total);
    updateVisibility();
    m_hint->move(this->width() - m_hint->width() - 12, height() - m_hint->height() - 12);
    m_hint->raise();
}

void WallView::updateVisibility() {
    // A lazy grid: tiles more than half a screen outside the visible part
    // are hidden and let their streams go.
    const QWidget *viewport = m_scroll->viewport();
    const int top = m_scroll->verticalScrollBar()->value();
    const int margin = viewport->height() / 2;
    const QRect keep(0, top - margin, m_grid->width(), viewport->height() + 2 * margin);
    for (WallTile *tile : std::as_const(m_tiles))
        tile->setVisible(keep.intersects(tile->geometry()));
}

bool WallView::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize && (watched == m_scroll->viewport() || watched == this))
        relayout();
    return QWidget::eventFilter(watched, event);
}

} // namespace tovrel
