/*
 * Derives what a phone's card shows (words, colours, preview shape, menu entries) from one
 * DeviceInfo. The functions keep no state and can be called in any order. Status words are
 * compared exactly, so an unknown or differently cased status falls through to the plain look. A
 * missing platform is read as "ios" wherever the platform decides something.
 */
#include "devices/DeviceCardFacts.h"

#include "design/Icons.h"
#include "design/Theme.h"
#include "devices/FleetModel.h"
#include "farm/PhoneName.h"
#include "farm/RoamFormat.h"

#include <algorithm>

namespace tovrel::DeviceCardFacts {

bool isBusy(const DeviceInfo &device) { return device.status == QLatin1String("busy"); }

bool isQuarantined(const DeviceInfo &device) { return device.status == QLatin1String("quarantined"); }

QString platformWord(const DeviceInfo &device) {
    return device.platform.value_or(QStringLiteral("ios")) == QLatin1String("android") ? QStringLiteral("Android")
                                                                                        : QStringLiteral("iOS");
}

// Before previewAspect clamps it, a preview 300 wide would be 400 high for an iPad (300 / 0.75)
// and 650 for a phone (300 × 13 / 6).
double defaultAspect(const DeviceInfo &device) { return FleetModel::isIPad(device.model) ? 0.75 : 6.0 / 13.0; }

double previewAspect(std::optional<double> frameAspect, const DeviceInfo &device) {
    // The default passes through the same clamp as a real frame, so one rule holds before and
    // after the first frame.
    const double aspect = frameAspect.value_or(defaultAspect(device));
    return PreviewShape::clamp(aspect);
}

// Two digits are a minimum, not a cut: 7 gives "07" and 123 gives "123".
QString indexText(qint64 index) { return QString::asprintf("%02lld", static_cast<long long>(index)); }

std::optional<Chip> stateChip(const DeviceInfo &d) {
    // Tested before any status, so a phone both unplugged and busy shows the cable chip, not
    // "agent driving".
    if (d.connected == false)
        return Chip{QStringLiteral(SYM("cable.connector.slash")), QStringLiteral("unplugged — check cable"),
                    Theme::textSecondary};
    const QString &s = d.status;
    // The only chip that sets `release`.
    if (s == QLatin1String("quarantined"))
        return Chip{QStringLiteral(SYM("exclamationmark.triangle.fill")), QStringLiteral("quarantined"),
                    Theme::quarantined, true};
    if (s == QLatin1String("busy"))
        return Chip{QStringLiteral(SYM("wand.and.rays")), QStringLiteral("agent driving"), Theme::busy};
    if (s == QLatin1String("restarting"))
        return Chip{QStringLiteral(SYM("bolt.badge.clock")), QStringLiteral("starting WDA…"), Theme::restarting};
    if (s == QLatin1String("offline"))
        return Chip{QStringLiteral(SYM("arrow.triangle.2.circlepath")), QStringLiteral("reconnecting…"),
                    Theme::textSecondary};
    if (s == QLatin1String("unauthorized"))
        return Chip{QStringLiteral(SYM("lock.fill")), QStringLiteral("accept the USB-debugging prompt"),
                    Theme::restarting};
    return std::nullopt;
}

QColor edgeColor(const DeviceInfo &device, bool hovering) {
    if (isBusy(device))
        return Theme::faded(Theme::signal, 0.55);
    if (hovering)
        return Theme::faded(Theme::fieldEdge, 0.60);
    return Theme::line;
}

Shadow shadow(const DeviceInfo &device) {
    // The busy glow has no offset and spreads evenly; the plain shadow falls 6 down with alpha 89
    // (0.35 × 255 = 89.25, rounded).
    if (isBusy(device))
        return {Theme::faded(Theme::signal, 0.22), 14, QPointF(0, 0)};
    return {QColor(0, 0, 0, qRound(0.35 * 255)), 10, QPointF(0, 6)};
}

QString accessibleLabel(const DeviceInfo &d) {
    return QStringList{PhoneName::shown(d), d.model, platformWord(d), d.status,
                       QString::number(d.sessionCount) + QStringLiteral(" sessions")}
        .join(QStringLiteral(", "));
}

std::optional<QString> roamBadge(const DeviceInfo &device) {
    // The null test comes first because the others read through `roam`. Mode "off" hides the badge
    // even when roam is marked active.
    if (!device.roam || !device.roam->active || device.roam->mode == QLatin1String("off"))
        return std::nullopt;
    return RoamFormat::badgeSummary(device.roam);
}

QList<Stat> stats(const DeviceInfo &d) {
    return {
        {QStringLiteral("sessions"), QString::number(d.sessionCount), std::nullopt},
        {QStringLiteral("fails"), QString::number(d.consecutiveFailures),
         d.consecutiveFailures >= 1 ? std::optional<QColor>(Theme::restarting) : std::nullopt},
        {QStringLiteral("wda"), DeviceInfo::portText(d.wdaPort), std::nullopt},
    };
}

// An iOS phone with canInspect gets seven entries, two of them dividers; an Android one without it
// gets five.
QList<MenuItem> menuItems(const DeviceInfo &d, bool canInspect) {
    QList<MenuItem> items{{QStringLiteral("Open Full Screen"), QStringLiteral("open")}};
    if (canInspect)
        items.append({QStringLiteral("Inspect Details Sheet…"), QStringLiteral("inspect")});
    items.append(MenuItem{});
    // The status alone decides: an unplugged quarantined phone still offers "Release".
    if (isQuarantined(d))
        items.append({QStringLiteral("Release"), QStringLiteral("release")});
    else
        items.append({QStringLiteral("Quarantine"), QStringLiteral("quarantine")});
    items.append(MenuItem{});
    items.append({QStringLiteral("Reboot"), QStringLiteral("reboot")});
    // Only the exact word "android" drops this entry; a phone without a platform keeps it.
    if (d.platform.value_or(QStringLiteral("ios")) != QLatin1String("android"))
        items.append({QStringLiteral("Restart WDA"), QStringLiteral("restart-wda")});
    return items;
}

} // namespace tovrel::DeviceCardFacts
