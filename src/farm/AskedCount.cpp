#include "AskedCount.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace tovrel::askedcount {

QJsonValue cut(const QJsonValue &reply, const QString &key, qsizetype count, Keep keep) {
    if (!reply.isObject())
        return reply;
    QJsonObject object = reply.toObject();
    const QJsonValue list = object.value(key);
    const qsizetype wanted = std::max<qsizetype>(count, 0);
    if (!list.isArray() || list.toArray().size() <= wanted)
        return reply;
    // Only the kept items are touched: the others are never looked at, so
    // none of them costs a record read or fails the list.
    const QJsonArray items = list.toArray();
    const qsizetype from = keep == Keep::first ? 0 : items.size() - wanted;
    QJsonArray kept;
    for (qsizetype i = from; i < from + wanted; ++i)
        kept.append(items.at(i));
    object.insert(key, kept);
    return object;
}

} // namespace tovrel::askedcount
