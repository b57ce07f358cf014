#pragma once

#include "core/Fence.h"
#include "publishing/PublishAccount.h"
#include "publishing/EmptyText.h"
#include "publishing/PublishJob.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tovrel {

class PublishClient;

// What the approvals page shows, from the client's approval queue under the
// two-person rule: the pending posts someone else wrote ("Needs your
// decision", with Approve and Reject) and the operator's own (no buttons).
// Its own state is the decision in flight and the last failed decision's
// sentence, both the signed-in account's, gone when it changes; it never
// changes the client's lists.
class ApprovalsModel : public QObject {
    Q_OBJECT
public:
    explicit ApprovalsModel(PublishClient &client, QObject *parent = nullptr);

    // Exactly "pending_approval".
    static bool isPending(const PublishJob &job);
    // The author is the signed-in user, letter case ignored.
    static bool isOwn(const PublishJob &job, const std::optional<QString> &userId);
    QList<PublishJob> waiting() const;
    QList<PublishJob> mine() const;

    // "@username" of the job's account, else the raw account id.
    QString name(const PublishJob &job) const;
    static QString name(const PublishJob &job, const QList<PublishAccount> &accounts);
    // "Photo", "Carousel", "Reel", "Story"; any other kind as it is.
    static QString kindName(const QString &kind);
    // "Scheduled for <date and time>" or "No date set yet".
    static QString scheduleLine(const PublishJob &job);

    const std::optional<QString> &working() const { return m_working; }
    const std::optional<QString> &error() const { return m_error; }

    struct Row {
        PublishJob job;
        QString kind;
        QString account;
        QString when;
        bool busy = false;
        bool anyDecisionInFlight = false;
        bool canDecide = false;
        std::optional<QString> note;

        // Title, kind, account and schedule line.
        QString accessibilityLabel() const;
        bool buttonsEnabled() const { return !busy && !anyDecisionInFlight; }
        bool operator==(const Row &) const = default;
    };
    // Everything the page draws, in order; equal pages draw the same.
    struct Page {
        std::optional<EmptyText> empty; // when set, the page shows only this
        std::optional<QString> error;
        QList<Row> waiting;
        QList<Row> mine;
        // The queue read was cut at its bound: both counts are of the oldest
        // posts only, and a post past the cut (the operator's own too) is in
        // neither list.
        bool cut = false;
        bool notConfigured = false;

        // "Needs your decision (3)", or "(first 3 of more)" when cut.
        QString waitingHeader() const;
        QString mineHeader() const;
        bool operator==(const Page &) const = default;
    };
    Page page() const;

    // Starts the decision ("approve" or "reject") unless one is in flight.
    void decide(const PublishJob &job, const QString &action);
    // The list's refresh action: one read pass of the client.
    QCoro::Task<void> refresh();

    static inline const QString noAuthorNote = QStringLiteral(
        "No author was recorded for this post, so the two-person rule cannot be checked. Ask before approving.");
    static inline const QString ownNote = QStringLiteral("Waiting on another person's decision.");
    static inline const QString waitingFooter =
        QStringLiteral("These were submitted by someone else. Approve lets the post go out as written; Reject sends it "
                       "back to the person who wrote it.");
    static inline const QString mineFooter =
        QStringLiteral("The two-person rule: whoever wrote a post can never approve it, so these have no buttons here. "
                       "Someone else decides.");
    static inline const QString cutNotice =
        QStringLiteral("Showing the oldest — more posts wait than one read brings. The rest, your own among them, "
                       "arrive here as these are decided.");
    static inline const QString notConfiguredText =
        QStringLiteral("Approving needs the publishing API address in Settings. Reading works without it — that is why "
                       "the list shows and the buttons are greyed out.");

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runDecision(QString jobId, QString action);
    void forgetAccount();

    QPointer<PublishClient> m_client;
    std::optional<QString> m_working;
    std::optional<QString> m_error;
    Fence m_account; // moves on at every change of the signed-in account
};

} // namespace tovrel
