/*
 * Divides the pending posts of the client's queue by author and builds from them a snapshot,
 * page(), that a view can compare and draw. The lists are not stored: page() reads the client
 * again at each call, and changed() only tells that a new snapshot may differ. A decision runs
 * from decide() into runDecision(), with m_working letting in one at a time. A change of account
 * cancels the fence, so an outcome that comes late leaves the state alone.
 */
#include "publishing/ApprovalsModel.h"

#include "publishing/PublishClient.h"
#include "publishing/PublishTimes.h"

namespace tovrel {

// The braced list needs one pointer type for all its entries, so a client signal with other
// parameters has to be connected on its own.
ApprovalsModel::ApprovalsModel(PublishClient &client, QObject *parent) : QObject(parent), m_client(&client) {
    for (auto signal : {&PublishClient::queueChanged, &PublishClient::queueTruncatedChanged,
                        &PublishClient::userIdChanged, &PublishClient::accountsChanged, &PublishClient::lastErrorChanged,
                        &PublishClient::apiBaseChanged})
        connect(&client, signal, this, &ApprovalsModel::changed);
    connect(&client, &PublishClient::identityReset, this, &ApprovalsModel::forgetAccount);
}

void ApprovalsModel::forgetAccount() {
    // The last account's decision in flight and its failure are not the next
    // account's: the decision's outcome is dropped when it comes.
    m_account.cancel();
    // Has to be cleared here: the cancelled runDecision() returns before its own reset, and a
    // value left behind would make decide() refuse from then on.
    m_working.reset();
    m_error.reset();
    Q_EMIT changed();
}

bool ApprovalsModel::isPending(const PublishJob &job) {
    return job.state == QLatin1String("pending_approval");
}

bool ApprovalsModel::isOwn(const PublishJob &job, const std::optional<QString> &userId) {
    // Both ids must be known. A post without an author therefore counts as someone else's and goes
    // to waiting(), where page() adds noAuthorNote.
    return userId && job.createdBy && userId->compare(*job.createdBy, Qt::CaseInsensitive) == 0;
}

// Uses the same test as mine() with the author check turned round, so a pending job is in exactly
// one of the two lists, in queue order.
QList<PublishJob> ApprovalsModel::waiting() const {
    QList<PublishJob> out;
    if (!m_client)
        return out;
    for (const PublishJob &job : m_client->queue())
        if (isPending(job) && !isOwn(job, m_client->userId()))
            out.append(job);
    return out;
}

QList<PublishJob> ApprovalsModel::mine() const {
    QList<PublishJob> out;
    if (!m_client)
        return out;
    for (const PublishJob &job : m_client->queue())
        if (isPending(job) && isOwn(job, m_client->userId()))
            out.append(job);
    return out;
}

QString ApprovalsModel::name(const PublishJob &job, const QList<PublishAccount> &accounts) {
    for (const PublishAccount &account : accounts) {
        if (account.accountId != job.accountId)
            continue;
        if (account.username)
            return QStringLiteral("@") + *account.username;
        // The first account with the job's id settles it: without a username the raw id is shown,
        // and later entries are not looked at.
        break;
    }
    return job.accountId;
}

QString ApprovalsModel::name(const PublishJob &job) const {
    return m_client ? name(job, m_client->accounts()) : job.accountId;
}

QString ApprovalsModel::kindName(const QString &kind) {
    if (kind == QLatin1String("image"))
        return QStringLiteral("Photo");
    if (kind == QLatin1String("carousel"))
        return QStringLiteral("Carousel");
    if (kind == QLatin1String("reel"))
        return QStringLiteral("Reel");
    if (kind == QLatin1String("story"))
        return QStringLiteral("Story");
    return kind;
}

QString ApprovalsModel::scheduleLine(const PublishJob &job) {
    if (!job.scheduledAt)
        return QStringLiteral("No date set yet");
    return QStringLiteral("Scheduled for ") + PublishTimes::abbreviatedDateTime(*job.scheduledAt);
}

QString ApprovalsModel::Row::accessibilityLabel() const {
    return QStringList{job.title(), kind, account, when}.join(QStringLiteral(", "));
}

namespace {

// "(3)", or "(first 3 of more)" while the queue was cut, as the tasks page
// counts it.
QString counted(qsizetype n, bool cut) {
    return (cut ? QStringLiteral(" (first ") : QStringLiteral(" (")) + QString::number(n) +
           (cut ? QStringLiteral(" of more)") : QStringLiteral(")"));
}

} // namespace

QString ApprovalsModel::Page::waitingHeader() const {
    return QStringLiteral("Needs your decision") + counted(waiting.size(), cut);
}

QString ApprovalsModel::Page::mineHeader() const {
    return QStringLiteral("Yours, waiting on someone else") + counted(mine.size(), cut);
}

ApprovalsModel::Page ApprovalsModel::page() const {
    Page page;
    const QList<PublishJob> waitingJobs = waiting();
    const QList<PublishJob> mineJobs = mine();
    // Chooses only between the two empty texts; page.error comes from m_error, the last failed
    // decision.
    const bool loadFailed = m_client && m_client->lastError();
    page.cut = m_client && m_client->queueTruncated();
    // Past a cut, nothing read waiting is no sign that nothing waits.
    if (waitingJobs.isEmpty() && mineJobs.isEmpty() && !page.cut) {
        page.empty = loadFailed
                         ? EmptyText{QStringLiteral("Could not load approvals"),
                                 QStringLiteral("Reading from Supabase failed. This says nothing about what is waiting.")}
                         : EmptyText{QStringLiteral("Nothing waiting"),
                                 QStringLiteral("Posts appear here once someone submits them for review. Composing one "
                                                "is not enough — a draft is nobody's decision yet.")};
        // The other fields keep their defaults, so empty pages with the same text compare equal
        // whatever the decision state is.
        return page;
    }
    const bool canWrite = m_client && m_client->canWrite();
    page.error = m_error;
    auto rowOf = [this](const PublishJob &job) {
        Row row;
        row.job = job;
        row.kind = kindName(job.kind);
        row.account = name(job);
        row.when = scheduleLine(job);
        return row;
    };
    for (const PublishJob &job : waitingJobs) {
        Row row = rowOf(job);
        // False while m_working is empty. With job A being decided, row A has both flags set and
        // row B only anyDecisionInFlight, which is enough to turn off the buttons of both.
        row.busy = m_working == job.id;
        row.anyDecisionInFlight = m_working.has_value();
        row.canDecide = canWrite;
        if (!job.createdBy)
            row.note = noAuthorNote;
        page.waiting.append(row);
    }
    for (const PublishJob &job : mineJobs) {
        // canDecide stays false here, and that is what keeps the buttons off the operator's own
        // posts.
        Row row = rowOf(job);
        row.note = ownNote;
        page.mine.append(row);
    }
    page.notConfigured = !canWrite;
    return page;
}

void ApprovalsModel::decide(const PublishJob &job, const QString &action) {
    if (m_working)
        return;
    // Set before changed() goes out, so the page read in answer to it already shows the decision
    // in flight, and a nested decide() returns at once.
    m_working = job.id;
    m_error.reset();
    Q_EMIT changed();
    // Not bound to the page: leaving it does not call the decision off.
    runDecision(job.id, action);
}

// Takes its arguments by value: the coroutine can outlive the job that decide() was given by
// reference.
QCoro::Task<void> ApprovalsModel::runDecision(QString jobId, QString action) {
    // Taken before the wait, so that a cancel during the wait makes this ticket late.
    const Fence::Ticket ticket = m_account.current();
    QPointer<PublishClient> client = m_client;
    Status decided = Error(QStringLiteral("The publishing client is gone."), QStringLiteral("PublishAPI"));
    if (client) {
        QCoro::Task<Status> sending = client->decide(jobId, action);
        decided = co_await sending;
    }
    // By now m_working may name a decision started under the next account, so a late outcome must
    // not reset it or set an error.
    if (ticket.isLate())
        co_return;
    if (!decided)
        m_error = decided.message();
    m_working.reset();
    Q_EMIT changed();
}

QCoro::Task<void> ApprovalsModel::refresh() {
    QPointer<PublishClient> client = m_client;
    if (!client)
        co_return;
    // No result is handed back; what the pass changes reaches the page through the client signals
    // connected in the constructor.
    QCoro::Task<void> reading = client->loadAccounts();
    co_await reading;
}

} // namespace tovrel
