#pragma once

#include "platform/GeoPoint.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace tovrel {

// A line through places in order, straight from one to the next on the map.
struct MapPolyline {
    QList<GeoPoint> points;
    QColor color;
    qreal width = 4; // points; round caps and joins

    bool operator==(const MapPolyline &) const = default;
};

// A circle of a radius in metres around a place.
struct MapCircle {
    GeoPoint centre;
    double radiusM = 0;
    QColor fill;
    QColor stroke;
    qreal strokeWidth = 1;

    bool operator==(const MapCircle &) const = default;
};

// A ring that keeps growing from `diameter` to 2.2 × while fading out,
// behind a marker, centred `offset` points from the marker's place. A ring
// `onChip` belongs to a dot of the marker's chip: none while the chip gives way.
struct MapPulse {
    QColor color;
    qreal diameter = 12;
    QPointF offset;
    bool onChip = false;

    bool operator==(const MapPulse &) const = default;
};

// A picture pinned to a place, its title written beneath it. `body` is drawn
// with its `anchor` (in the picture's points; its centre when null) on the
// place; a caller keeps the pictures it makes, so unchanged markers cost no
// drawing of their own. `chip`, a label such as a tag with the phone's name,
// stands on top of the body, centred over the place. No chip or title covers
// another marker's body, a label of a marker drawn above it, or a widget
// floated over the map: a chip with no room over its body takes the first
// place that has room, over the chips already there (markers at one place
// stack their tags), below, then beside; a title has its one place beneath
// the body. A label with no room gives way. The same markers on the same
// camera are laid out the same every time. A `raised` marker (the one the
// operator picked) is drawn above the others, and its labels are placed first.
struct MapMarker {
    QString id;
    GeoPoint at;
    QImage body;
    std::optional<QPointF> anchor;
    QString title;
    std::optional<MapPulse> pulse;
    bool clickable = false;
    QImage chip = {};
    bool raised = false;

    bool operator==(const MapMarker &) const = default;
};

} // namespace tovrel
