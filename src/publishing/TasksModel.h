#pragma once

#include "core/Fence.h"
#include "core/Result.h"
#include "publishing/EmptyText.h"
#include "publishing/PublishJob.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <QCoroTask>

#include <optional>

namespace tovrel {

class PublishClient;

// What the tasks page shows and does: the jobs that need attention, every job
// by calendar day, then the jobs without a time; rescheduling by a drop on a
// day, submitting a draft and handing off an approved job. Each action is one
// client request; the lists change only when the client reads them again.
// Its own state: the "New task" sheet, a move waiting for confirmation, one
// request in flight and the last failure's sentence. The last three belong to
// the signed-in account and go when it changes.
class TasksModel : public QObject {
    Q_OBJECT
public:
    explicit TasksModel(PublishClient &client, QObject *parent = nullptr);

    // One section of days. `day` (the first instant of the day) tells
    // sections apart: two days years apart share a label.
    struct DayGroup {
        QString key;
        std::optional<double> day; // none: "Unscheduled"
        QList<PublishJob> jobs;
        bool operator==(const DayGroup &) const = default;
    };
    // The client's jobs by day in the current zone, earliest day first, each
    // day's jobs by time (ties in the client's order), then "Unscheduled",
    // always present. A day of another year than `today` (by default today
    // in the zone) is labelled with its year.
    QList<DayGroup> groups() const;
    static QList<DayGroup> groups(const QList<PublishJob> &jobs, const QTimeZone &zone = QTimeZone::systemTimeZone(),
                                  const QLocale &locale = QLocale(), std::optional<QDate> today = std::nullopt);

    // A move of an approved job, waiting for the operator to confirm it.
    struct PendingMove {
        QString id;
        PublishJob job;
        std::optional<double> to;
        bool operator==(const PendingMove &) const = default;
    };

    bool composing() const { return m_composing; }
    void setComposing(bool composing);
    const std::optional<PendingMove> &pendingReset() const { return m_pendingReset; }
    bool moving() const { return m_moving; }
    const std::optional<QString> &error() const { return m_error; }

    // Dropped text on a day (none: "Unscheduled"); whether it was taken.
    // Only the first string counts, as a job id among the client's jobs.
    bool drop(const QStringList &strings, std::optional<double> day);
    // The requests; move() is reached only through an accepted drop or the
    // confirmation, which checked `moving` already.
    void move(const PublishJob &job, std::optional<double> to);
    void submit(const PublishJob &job);
    void handoff(const PublishJob &job);
    // The confirmation's two answers; closing it any other way is a cancel.
    void confirmPendingMove();
    void cancelPendingMove();

    // The job's hour and minute (9:00 without a time) on `day`, seconds
    // dropped, at the next time that exists on that day and the first of a
    // repeated one.
    static double newInstant(const PublishJob &job, double day,
                             const QTimeZone &zone = QTimeZone::systemTimeZone());
    // Both missing, or less than a second apart.
    static bool sameInstant(std::optional<double> a, std::optional<double> b);

    enum class Action { submit, handoff };
    // The context menu of a job, in order; empty when nothing is offered.
    QList<Action> menu(const PublishJob &job) const;
    static QString actionLabel(Action action);
    void trigger(Action action, const PublishJob &job);

    // Everything the page draws, in order; equal pages draw the same.
    struct Page {
        std::optional<EmptyText> empty; // when set, the page shows only this
        std::optional<QString> error;
        QList<PublishJob> queue;
        bool queueTruncated = false;
        QList<DayGroup> groups;
        bool hint = false; // writing is not configured

        QString queueHeader() const;
        QString queueFooter() const;
        bool operator==(const Page &) const = default;
    };
    Page page() const;

    static QString refusal(const QString &state);
    static inline const QString confirmTitle = QStringLiteral("Move this approved post?");
    static inline const QString confirmMessage = QStringLiteral(
        "It is approved for the time it has now. Moving it returns it to pending approval and clears who approved it "
        "— an approval is a statement about content at a time, so it cannot survive the time changing.");
    static inline const QString confirmLabel = QStringLiteral("Move and re-request approval");
    static inline const QString hintText =
        QStringLiteral("Dragging to reschedule needs the publishing API URL (Settings). Reading works without it.");
    static inline const QString unscheduledKey = QStringLiteral("Unscheduled");

Q_SIGNALS:
    void changed();
    void composingChanged();
    void pendingResetChanged();

private:
    void begin();
    QCoro::Task<void> finish(QCoro::Task<Status> request);
    void forgetAccount();

    QPointer<PublishClient> m_client;
    bool m_composing = false;
    std::optional<PendingMove> m_pendingReset;
    bool m_moving = false;
    std::optional<QString> m_error;
    Fence m_account; // moves on at every change of the signed-in account
};

} // namespace tovrel
