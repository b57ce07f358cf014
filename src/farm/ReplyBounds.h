#pragma once

#include "platform/Transfer.h"

#include <QtGlobal>

#include <algorithm>

// The most body each farm reply may bring, by what it carries: the largest
// reply a sound farm sends, with room to spare. A reply past its bound is
// refused without reading the rest (Transfer::bound), so a farm gone wrong
// can neither fill the memory nor hold the main thread while it is parsed.
namespace tovrel::replybounds {

inline constexpr qint64 kib = Transfer::kib;
inline constexpr qint64 mib = Transfer::mib;

// One record, or the answer to an action: a run's detail with its error, a
// phone's context, a chat answer, an enrolment.
inline constexpr qint64 record = 1 * mib;
// A control lease's answer: an id, an epoch and a time to live.
inline constexpr qint64 lease = 64 * kib;
// The device list: 300 phones of 13 KB each, a thousand of 4 KB.
inline constexpr qint64 devices = 4 * mib;
// The 200 jobs the poll asks for, each with an error of up to 20 KB.
inline constexpr qint64 jobs = 4 * mib;
// The approvals waiting on every phone, read every second: thousands.
inline constexpr qint64 approvals = 4 * mib;
// The saved tasks and triggers: thousands, each task with its prompt.
inline constexpr qint64 savedLists = 16 * mib;

// A log tail of `lines` lines of 16 KB each as sent (a line is JSON sent
// inside JSON, so its text is escaped twice), the size of a long traceback.
constexpr qint64 logTail(int lines) {
    return 64 * kib + qint64(std::clamp(lines, 0, 100'000)) * 16 * kib;
}

} // namespace tovrel::replybounds
