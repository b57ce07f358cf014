/*
 * Turns six database reads into the accounts, jobs, approval queue and alerts of one snapshot.
 * `reads` lists the queries, `read` sends them together and decodes each answer into its own list
 * in `Rows`, and `build` derives the snapshot from those lists without any further request. The
 * position of a query in the list decides how its answer is decoded, so `reads` and `read` must
 * change together. One failed query or one unreadable row fails the whole pass, so `build` gets
 * either all six answers or none.
 */
#include "PublishData.h"

#include "core/CodePoints.h"
#include "publishing/PublishQueue.h"
#include "publishing/Rfc3339.h"

#include <QHash>

#include <algorithm>

namespace tovrel {

namespace {

// All or nothing: the first row that `read` refuses ends the loop, and the rows already decoded
// are dropped. Callers name T explicitly, because it cannot be deduced from a plain function
// passed as a `std::function`.
template <typename T>
Result<QList<T>> decode(const QString &table, const QJsonArray &array, const std::function<Result<T>(const QJsonValue &)> &read) {
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue &row : array) {
        Result<T> r = read(row);
        if (!r)
            return Error(QStringLiteral("The backend sent a row of ") + table +
                             QStringLiteral(" this app could not read (") + r.error().message + QStringLiteral(")"),
                         RestClient::domain);
        out.append(std::move(r).value());
    }
    return out;
}

QueueJob queueJob(const PublishJob &job) {
    return QueueJob{job.id, job.state, job.createdAt, job.scheduledAt};
}

} // namespace

// Both cut-off times come from the same `now`, so the job window and the publish count describe
// the same moment. Append new queries with care: `read` picks the decoder by index, and its
// default branch takes whatever follows index 4.
QList<RestClient::Select> PublishData::reads(double now) {
    const QString w14 = Rfc3339::formatUtc(now - windowSeconds);
    const QString w1 = Rfc3339::formatUtc(now - publishesSeconds);
    const QString createdAt = QStringLiteral("created_at"), id = QStringLiteral("id"), state = QStringLiteral("state");
    QList<RestClient::Select> out;
    out.append(RestClient::Select(QStringLiteral("accounts"), QStringLiteral("account_id,username,active")));
    // The null branch is needed for unscheduled jobs: a null time never satisfies a comparison, so
    // `gte` alone would leave them out.
    out.append(RestClient::Select(QStringLiteral("jobs"), jobColumns)
                   .anyOf({{QStringLiteral("scheduled_at"), QStringLiteral("gte"), w14},
                           {QStringLiteral("scheduled_at"), QStringLiteral("is"), QStringLiteral("null")}})
                   .order(QStringLiteral("scheduled_at"), true, true)
                   .limit(windowLimit)
                   .maxBytes(jobReadBytes));
    // Attention states and drafts are read apart, each with its own limit, so a long list of one
    // cannot crowd out the other. Ordering by id after the creation time settles ties, which keeps
    // the cut at the limit the same from one pass to the next.
    out.append(RestClient::Select(QStringLiteral("jobs"), jobColumns)
                   .in(state, PublishQueue::attentionStatesSorted())
                   .order(createdAt, true, false)
                   .order(id, true, false)
                   .limit(queueLimit)
                   .maxBytes(jobReadBytes));
    out.append(RestClient::Select(QStringLiteral("jobs"), jobColumns)
                   .eq(state, QStringLiteral("draft"))
                   .order(createdAt, true, false)
                   .order(id, true, false)
                   .limit(queueLimit)
                   .maxBytes(jobReadBytes));
    // Each row stands for one publish; `build` counts the rows per account.
    out.append(RestClient::Select(QStringLiteral("account_publishes"), QStringLiteral("account_id,published_at"))
                   .gte(QStringLiteral("published_at"), w1));
    out.append(RestClient::Select(QStringLiteral("audit_events"), QStringLiteral("id,ts,action,account_id,job_id"))
                   .in(QStringLiteral("action"), {QStringLiteral("failed"), QStringLiteral("device_needs_review")})
                   .order(QStringLiteral("ts"), false, false)
                   .limit(auditLimit));
    return out;
}

// `rest` is held by reference across every wait, so the caller must keep it alive until the task
// has finished.
QCoro::Task<Result<PublishData::Rows>> PublishData::read(RestClient &rest, double now,
                                                         std::function<double()> decodingTime) {
    const QList<RestClient::Select> selects = reads(now);
    // Tasks start running when made: all six requests go out here.
    std::vector<QCoro::Task<Result<QJsonArray>>> tasks;
    tasks.reserve(size_t(selects.size()));
    for (const RestClient::Select &s : selects)
        tasks.push_back(rest.select(s));

    Rows rows;
    std::optional<Error> failed;
    // Answers are taken in query order, not in order of arrival. If queries 1 and 4 both fail, the
    // error of query 1 is the one reported, even if query 4 failed sooner.
    for (size_t i = 0; i < tasks.size(); ++i) {
        const Result<QJsonArray> answer = co_await tasks[i];
        if (failed)
            continue; // cancelled; awaited only so that nothing outlives the pass
        if (!answer) {
            failed = answer.error();
        } else {
            const QString table = selects[qsizetype(i)].table();
            Status decoded;
            switch (i) {
            case 0: {
                auto r = decode<PublishAccount>(table, *answer, PublishRows::account);
                r ? void(rows.accounts = std::move(r).value()) : void(decoded = r.error());
                break;
            }
            case 1:
            case 2:
            case 3: {
                auto r = decode<PublishJob>(table, *answer, PublishRows::job);
                QList<PublishJob> &target = i == 1 ? rows.window : i == 2 ? rows.attention : rows.drafts;
                r ? void(target = std::move(r).value()) : void(decoded = r.error());
                break;
            }
            case 4: {
                auto r = decode<QString>(table, *answer, PublishRows::publish);
                r ? void(rows.publishes = std::move(r).value()) : void(decoded = r.error());
                break;
            }
            default: {
                // Taken once per answer, so all audit rows of a pass are decoded with the same
                // time.
                const double stamp = decodingTime();
                const std::function<Result<PublishRows::Audit>(const QJsonValue &)> audit =
                    [stamp](const QJsonValue &v) { return PublishRows::audit(v, stamp); };
                auto r = decode<PublishRows::Audit>(table, *answer, audit);
                r ? void(rows.audit = std::move(r).value()) : void(decoded = r.error());
                break;
            }
            }
            if (!decoded)
                failed = decoded.error();
        }
        // Reached with an error at most once, since later rounds leave at the `continue` above.
        // Aborting ends the requests still under way, so the remaining awaits need not wait for
        // full answers.
        if (failed)
            rest.abortAll();
    }
    if (failed)
        co_return *failed;
    co_return rows;
}

// Cuts a queue read to the number of rows that may be shown; shorter lists, empty ones included,
// pass unchanged.
QList<PublishJob> PublishData::dropProbe(QList<PublishJob> rows) {
    if (rows.size() > PublishQueue::kept)
        rows.resize(PublishQueue::kept);
    return rows;
}

PublishData::Snapshot PublishData::build(const Rows &rows) {
    Snapshot out;

    // Publishes of a, b, a give a 2 and b 1; an account without a row gets 0 from the default
    // below.
    QHash<QString, int> counts;
    for (const QString &id : rows.publishes)
        ++counts[id];

    out.accounts = rows.accounts;
    for (PublishAccount &a : out.accounts)
        a.publishesUsed = counts.value(a.accountId, 0);
    // Accounts without a username sort by their id among the usernames. The sort is stable, so
    // accounts with equal names keep the order in which the backend sent them.
    std::stable_sort(out.accounts.begin(), out.accounts.end(), [](const PublishAccount &a, const PublishAccount &b) {
        return CodePoints::less(a.username.value_or(a.accountId), b.username.value_or(b.accountId));
    });

    out.jobs = rows.window;

    // `byId` points into these two lists, so they must stay unchanged and in scope until the queue
    // is filled. Attention goes in first, and the `contains` check keeps its row when a draft has
    // the same id.
    const QList<PublishJob> attention = dropProbe(rows.attention);
    const QList<PublishJob> drafts = dropProbe(rows.drafts);
    QHash<QString, const PublishJob *> byId;
    for (const QList<PublishJob> *group : {&attention, &drafts})
        for (const PublishJob &job : *group)
            if (!byId.contains(job.id))
                byId.insert(job.id, &job);
    // The keys come from the uncut reads, because `assemble` has to see the surplus rows to tell
    // that the queue is truncated. A key whose row was cut has no entry in `byId` and is skipped
    // below.
    QList<QueueJob> attentionKeys, draftKeys;
    for (const PublishJob &job : rows.attention)
        attentionKeys.append(queueJob(job));
    for (const PublishJob &job : rows.drafts)
        draftKeys.append(queueJob(job));
    const PublishQueue::Assembled assembled = PublishQueue::assemble(attentionKeys, draftKeys);
    QSet<QString> listed;
    for (const QueueJob &key : assembled.queue) {
        const PublishJob *job = byId.value(key.id);
        // An id read by both queue reads is listed once, with the attention row.
        if (job && !listed.contains(key.id)) {
            listed.insert(key.id);
            out.queue.append(*job);
        }
    }
    out.queueTruncated = assembled.truncated;

    // An account with id 7 and username mia is labelled "@mia"; without a username the label is
    // "7". If an id occurs twice, the first account in sorted order gives the label.
    QHash<QString, QString> labels;
    for (const PublishAccount &a : out.accounts)
        if (!labels.contains(a.accountId))
            labels.insert(a.accountId, a.username ? QStringLiteral("@") + *a.username : a.accountId);
    for (const PublishRows::Audit &row : rows.audit) {
        const bool failed = row.action == QLatin1String("failed");
        const bool review = row.action == QLatin1String("device_needs_review");
        Alert alert;
        alert.id = QStringLiteral("audit-") + QString::number(row.id);
        alert.ts = row.ts;
        // The audit query asks for just these two actions, both errors. Any other action given to
        // `build` becomes a warning that shows the raw action text.
        alert.level = failed || review ? QStringLiteral("error") : QStringLiteral("warn");
        // Events without an account, or with one missing from the accounts read, fall back to the
        // general source "publish".
        alert.source = row.accountId && labels.contains(*row.accountId) ? labels.value(*row.accountId)
                                                                         : QStringLiteral("publish");
        alert.message = failed ? QStringLiteral("Publish failed") : review ? deviceNeedsReviewMessage : row.action;
        out.alerts.append(alert);
    }
    return out;
}

} // namespace tovrel
