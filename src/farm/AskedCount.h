#pragma once

#include <QJsonValue>
#include <QString>

// A farm is asked for a bounded list (the newest lines of its log, its
// latest jobs), and one that ignores the bound (an older or another daemon)
// sends all it has. What was asked for is kept, from the end that the
// request counts from, and the rest is dropped unread: a reply costs what
// was asked, however long the farm's list.
namespace tovrel::askedcount {

enum class Keep {
    first, // a list the farm sends newest first: the head is what was asked
    last,  // a tail, sent oldest first: its end is the newest
};

// `reply` with its list under `key` cut to `count` items; a reply that
// holds no such list, or no more than `count`, as it came.
QJsonValue cut(const QJsonValue &reply, const QString &key, qsizetype count, Keep keep);

} // namespace tovrel::askedcount
