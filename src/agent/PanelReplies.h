#pragma once

#include "farm/ChatBubbleMessage.h"

#include <QString>

#include <optional>

namespace tovrel {

// The bubbles of a phone's agent panel: the operator's line, and the one
// agent bubble that reports what each kind of line did, with its one trace
// line. Ids are fresh each time ("u-", "a-", "tr-" and a UUID); times are
// seconds since 1970 as the caller gives them.
namespace PanelReplies {

inline const QString modelLabel = QStringLiteral("Farm Default");

ChatBubbleMessage user(const QString &line, const QString &device, double now);

// "40.7233, -74.0030".
QString pairText(double lat, double lon);

// Why nothing went to the farm for a request that names its phone by name
// while two or more listed phones carry that name: "two or more phones are
// named “Pixel 7”; nothing was sent".
QString sharedNameReason(const QString &name);
// The same as a bubble's whole sentence.
QString sharedNameText(const QString &name);

// `ok`: whether the farm took the request; a failed one has its trace drawn
// as failed. A pin, route or restore that did not happen is never told as
// done: its bubble says so, with `failure` (the line the request left in
// lastError) where there is one. The scatter's answer carries no state to
// tell apart, so its bubble reads the same either way.
ChatBubbleMessage pinned(const QString &device, const QString &title, double lat, double lon, bool ok, double now,
                         const QString &failure = QString());
ChatBubbleMessage walking(const QString &device, const QString &title, bool ok, double now,
                          const QString &failure = QString());
ChatBubbleMessage scattered(const QString &device, const QString &title, double radiusM, bool ok, double now);
ChatBubbleMessage restored(const QString &device, bool ok, double now, const QString &failure = QString());
// "<what did not happen> (<failure>)." or, without a failure line, "<what>."
QString notDone(const QString &what, const QString &failure);
// `badge`: the roam badge of the phone ("Real GPS" without a state).
ChatBubbleMessage gpsStatus(const QString &device, const QString &badge, double now);
// The farm assistant's answer; `ok` absent counts as a success.
ChatBubbleMessage chatReply(const QString &device, const QString &reply, std::optional<bool> ok, double now);
// A line that would have named its phone to the farm by a name two phones
// share: nothing was sent. `tool` and `symbol` are those of the line's kind.
ChatBubbleMessage sharedName(const QString &device, const QString &symbol, const QString &tool, double now);
// The run the panel asked for when the assistant gave no answer.
ChatBubbleMessage agentRun(const QString &device, const QString &line, bool dryRun,
                           const std::optional<QString> &runError, double now);

} // namespace PanelReplies
} // namespace tovrel
