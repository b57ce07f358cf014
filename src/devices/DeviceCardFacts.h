#pragma once

#include "farm/DeviceInfo.h"
#include "farmviews/PreviewShape.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace tovrel::DeviceCardFacts {

// The chip floated over a card's preview: why the phone is not simply ready.
struct Chip {
    QString symbol;
    QString text;
    QColor color;
    bool release = false; // a quarantined phone's chip comes with "Release"
    bool operator==(const Chip &) const = default;
};

struct Shadow {
    QColor color;
    qreal radius = 0;
    QPointF offset;
    bool operator==(const Shadow &) const = default;
};

struct Stat {
    QString label;
    QString value;
    std::optional<QColor> tint;
};

// One entry of the actions menu; an empty text is a divider. `action` is
// "open", "inspect" or the farm action word the entry sends.
struct MenuItem {
    QString text;
    QString action;
    bool operator==(const MenuItem &) const = default;
};

bool isBusy(const DeviceInfo &device);
bool isQuarantined(const DeviceInfo &device);
// "Android" for the exact platform word "android", else "iOS".
QString platformWord(const DeviceInfo &device);
// Width over height of the preview until a frame says otherwise.
double defaultAspect(const DeviceInfo &device);
// The shapes a preview takes, width over height (the wall's tiles take the
// same).
inline constexpr double tallestPreview = PreviewShape::tallest;
inline constexpr double widestPreview = PreviewShape::widest;
// The preview's shape for the stream's frame (none: no frame yet).
double previewAspect(std::optional<double> frameAspect, const DeviceInfo &device);
// At least two digits.
QString indexText(qint64 index);

// First match wins: unplugged, quarantined, busy, restarting, offline,
// unauthorized; any other status gets no chip.
std::optional<Chip> stateChip(const DeviceInfo &device);
// Busy beats hover.
QColor edgeColor(const DeviceInfo &device, bool hovering);
Shadow shadow(const DeviceInfo &device);
// name, model, platform, status, "<n> sessions".
QString accessibleLabel(const DeviceInfo &device);
// The roam badge's text, only while the phone roams.
std::optional<QString> roamBadge(const DeviceInfo &device);
QList<Stat> stats(const DeviceInfo &device);
QList<MenuItem> menuItems(const DeviceInfo &device, bool canInspect);

} // namespace tovrel::DeviceCardFacts
