/*
 * Builds the approval queue from two lists of jobs. Each list is sorted on its own before the
 * drafts go behind the attention jobs, so even a draft older than all of those comes after them.
 * Nothing is cut here: the truncation flag only reports the sizes of the lists as given.
 */
#include "PublishQueue.h"

#include "core/CodePoints.h"

#include <algorithm>

namespace tovrel::PublishQueue {

const QSet<QString> &attentionStates() {
    static const QSet<QString> states{QStringLiteral("failed"),  QStringLiteral("pending_approval"),
                                      QStringLiteral("approved"), QStringLiteral("queued"),
                                      QStringLiteral("container_created"), QStringLiteral("publishing")};
    return states;
}

QStringList attentionStatesSorted() {
    QStringList states = attentionStates().values();
    // Code-point order, whatever the user's locale.
    std::sort(states.begin(), states.end(), [](const QString &a, const QString &b) { return CodePoints::less(a, b); });
    return states;
}

QList<QueueJob> oldestFirst(QList<QueueJob> jobs) {
    std::stable_sort(jobs.begin(), jobs.end(), [](const QueueJob &a, const QueueJob &b) {
        if (a.createdAt && b.createdAt && *a.createdAt != *b.createdAt)
            return *a.createdAt < *b.createdAt;
        // A job with a time goes before one without; equal times, or none on either side, fall
        // through to the id.
        if (a.createdAt.has_value() != b.createdAt.has_value())
            return a.createdAt.has_value();
        return CodePoints::less(a.id, b.id);
    });
    return jobs;
}

Assembled assemble(const QList<QueueJob> &attention, const QList<QueueJob> &drafts) {
    Assembled out;
    out.queue = oldestFirst(attention);
    out.queue.append(oldestFirst(drafts));
    // 500 entries are not truncated, 501 are.
    out.truncated = attention.size() > kept || drafts.size() > kept;
    return out;
}

} // namespace tovrel::PublishQueue
