#pragma once

#include "publishing/QueueJob.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The approval queue: jobs that need an operator, then drafts, each group
// oldest first.
namespace tovrel::PublishQueue {

// Rows each queue read keeps; the reads ask for one more to learn that more wait.
constexpr int kept = 500;

const QSet<QString> &attentionStates();
// The same states in ascending text order, as the database read lists them.
QStringList attentionStatesSorted();

// Stable: by creation time (those without one last), then by id in code-point
// order.
QList<QueueJob> oldestFirst(QList<QueueJob> jobs);

struct Assembled {
    QList<QueueJob> queue;
    bool truncated = false;
};

// Sorted attention jobs followed by sorted drafts; truncated when either list
// as given holds more than `kept` entries.
Assembled assemble(const QList<QueueJob> &attention, const QList<QueueJob> &drafts);

} // namespace tovrel::PublishQueue
