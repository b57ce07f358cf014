#pragma once

#include "core/Result.h"
#include "farm/Alert.h"
#include "publishing/PublishAccount.h"
#include "publishing/PublishJob.h"
#include "publishing/PublishRows.h"
#include "publishing/RestClient.h"

#include <QList>
#include <QStringList>

#include <QCoroTask>

#include <functional>

namespace tovrel {

// The six reads of one data pass and what they become: the accounts with
// their recent publish counts, the jobs of the reading window, the approval
// queue and the publish alerts. Pure apart from read(), which only talks to
// the database; the publishing client guards, fences and applies the result.
class PublishData {
public:
    static constexpr int windowLimit = 500;
    static constexpr int queueLimit = 501; // one more than the queue keeps, to learn that more wait
    static constexpr int auditLimit = 100;
    // A job row is a kilobyte or so, and one with the longest caption a post
    // may carry, every character written as an escape, some 14 KB: a job
    // read of 501 rows stays within this.
    static constexpr qint64 jobReadBytes = qint64(16) << 20;
    static constexpr double windowSeconds = 1'209'600; // 14 days
    static constexpr double publishesSeconds = 86'400;  // 24 hours

    static inline const QString jobColumns = QStringLiteral(
        "id,account_id,kind,caption,state,scheduled_at,error_detail,created_by,platform,device_name,created_at");

    // Table order: accounts, jobs window, attention, drafts, publishes, audit.
    static QList<RestClient::Select> reads(double now);

    struct Rows {
        QList<PublishAccount> accounts;
        QList<PublishJob> window;
        QList<PublishJob> attention;
        QList<PublishJob> drafts;
        QStringList publishes; // account ids
        QList<PublishRows::Audit> audit;
    };

    // Sends the six reads at once and waits for all of them. The first read
    // in table order that fails (transport, refusal, an answer that is not a
    // list, a row that does not decode) aborts the others and is the result.
    // `now` stamps audit rows without a readable time.
    static QCoro::Task<Result<Rows>> read(RestClient &rest, double now, std::function<double()> decodingTime);

    struct Snapshot {
        QList<PublishAccount> accounts;
        QList<PublishJob> jobs;
        QList<PublishJob> queue;
        bool queueTruncated = false;
        QList<Alert> alerts;
    };

    static Snapshot build(const Rows &rows);

    // At most the first 500 rows, in order: a 501st row of a queue read only
    // shows that more exist.
    static QList<PublishJob> dropProbe(QList<PublishJob> rows);

    static inline const QString deviceNeedsReviewMessage =
        QStringLiteral("The farm stopped on this post — unblock the phone, then requeue the job by hand");
};

} // namespace tovrel
