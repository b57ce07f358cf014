#pragma once

#include "farm/ChatBubbleMessage.h"
#include "farm/DeviceInfo.h"

#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// The bubbles of the fleet agent page. Every bubble carries the target label
// fixed when its line was sent and the label of the chosen model; an agent
// bubble reports what one kind of line did, with one trace line per request
// (a fleet pin has one per phone). Ids are fresh each time ("u-", "a-",
// "tr-"); times are seconds since 1970 as the caller gives them.
namespace PageReplies {

// What a bubble is stamped with.
struct Stamp {
    QString target; // "All Phones (3)", a phone's name, or "Fleet"
    QString model;  // the chosen model's label
    double now = 0;
};

// One phone a fleet pin tried, and whether the farm took it.
struct PhonePin {
    QString key;
    QString name;
    bool ok = false;
};

ChatBubbleMessage user(const QString &line, const Stamp &stamp);

// `who`: "all connected phones" under fleet scope, else the target's name.
ChatBubbleMessage pinnedFleet(const QString &who, const QString &title, double lat, double lon,
                              const QList<PhonePin> &phones, const Stamp &stamp);
// A pin, route or restore that did not happen says so, with `failure` (the
// line it left in lastError) where there is one; its trace is drawn failed.
ChatBubbleMessage pinnedOne(const QString &who, const QString &name, const QString &title, double lat, double lon,
                            bool ok, const Stamp &stamp, const QString &failure = QString());
ChatBubbleMessage walking(const QString &name, const QString &title, double lat, double lon, double destLat,
                          double destLon, bool ok, const Stamp &stamp, const QString &failure = QString());
// `phones`: how many the fleet lists now.
ChatBubbleMessage scattered(const QString &title, double lat, double lon, double radiusM, qsizetype phones, bool ok,
                            const Stamp &stamp);
ChatBubbleMessage restored(const QString &name, bool ok, const Stamp &stamp, const QString &failure = QString());
// One trace per phone, in fleet order; ready and busy phones count as well.
// `unreadable`: why the farm's last phone list could not be read, if it
// could not; an empty fleet is then not a fleet without phones.
ChatBubbleMessage fleetStatus(const QList<DeviceInfo> &fleet, const Stamp &stamp,
                              const std::optional<QString> &unreadable = std::nullopt);
ChatBubbleMessage chatReply(const QString &name, const QString &reply, std::optional<bool> ok, const Stamp &stamp);
ChatBubbleMessage agentRun(const QString &name, const QString &line, bool dryRun, bool ok, const Stamp &stamp);
// One phone a run on every ready phone was sent to (or held back from):
// whether it took the run, and why not.
struct PhoneRun {
    QString key;
    QString name;
    bool ok = false;
    QString why;
};
// A run on every ready phone: says which phones took it, by name, with one
// trace line per phone in the order they were asked.
ChatBubbleMessage ranOnReady(const QString &line, bool dryRun, const QList<PhoneRun> &phones, const Stamp &stamp);
// A line that would name its phone to the farm by a name two or more listed
// phones share: nothing was sent.
ChatBubbleMessage sharedName(const QString &name, const QString &symbol, const QString &tool, const Stamp &stamp);
// A line that would act on one phone while the farm lists none: nothing was
// sent. `tool`: "roam_pin", "roam_route", "roam_restore" or "agent_run".
ChatBubbleMessage noPhone(const QString &symbol, const QString &tool, const Stamp &stamp);

} // namespace PageReplies
} // namespace tovrel
