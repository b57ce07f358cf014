#pragma once

#include "farm/DeviceInfo.h"

#include <QList>
#include <QSet>
#include <QWidget>

class QScrollArea;

namespace tovrel {

class DisconnectedBanner;
class FarmClient;
class MJPEGStreamRegistry;
class WallTile;

// Every phone of the farm at once, each as a live screen tile with its name
// and state, in a grid that fills the window. For watching only: tiles have
// no actions. Tiles far outside the visible part of the grid are hidden and
// so hold no stream. Escape closes the window.
class WallView : public QWidget {
    Q_OBJECT
public:
    // The grid's one adaptive column: as many tiles per row as fit, each
    // between the minimum and maximum width.
    struct GridColumn {
        int minimum = 200;
        int maximum = 256;
        int spacing = 10;
    };

    // The wall window's size where the screen has room for it.
    static constexpr QSize openingSize{1280, 860};

    WallView(FarmClient &farm, GridColumn columns, QWidget *parent = nullptr);
    WallView(FarmClient &farm, GridColumn columns, MJPEGStreamRegistry &registry, QWidget *parent = nullptr);
    ~WallView() override;

    // Tiles per row and tile width for a grid of `width` points.
    static std::pair<int, double> layoutFor(const GridColumn &columns, double width);
    // The placeholder aspect of a phone's tile: iPads 0.75, phones 6/13.
    static double defaultAspect(const DeviceInfo &device);

    QList<WallTile *> tiles() const { return m_tiles; }
    DisconnectedBanner *banner() const { return m_banner; }
    QWidget *bannerBox() const { return m_bannerBox; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void relayout();
    void updateVisibility();

    FarmClient &m_farm;
    GridColumn m_columns;
    MJPEGStreamRegistry &m_registry;
    QWidget *m_bannerBox;
    DisconnectedBanner *m_banner;
    QScrollArea *m_scroll;
    QWidget *m_grid;
    QWidget *m_hint;
    QList<WallTile *> m_tiles;
    // The same tiles, asked at every frame of every stream.
    QSet<WallTile *> m_listed;
};

} // namespace tovrel
