#pragma once

#include "publishing/PublishJob.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace tovrel {

class ClampedLabel;
class WholeText;

// One task row: the scheduled time of day, the title, a line of four badges
// (state, platform, phone, "by the agent") and, for a failed job, the
// failure detail. The whole row speaks as one summary.
class JobRowView : public QWidget {
    Q_OBJECT
public:
    JobRowView(const PublishJob &job, const std::optional<QString> &phone, const std::optional<QString> &platform,
               QWidget *parent = nullptr);

    const PublishJob &job() const { return m_job; }

    // "—" without a time.
    static QString timeText(const PublishJob &job);
    // The chip words in order: platform, phone, agent.
    static QString platformText(const std::optional<QString> &platform);
    static QString phoneText(const std::optional<QString> &phone);
    static inline const QString agentText = QStringLiteral("by the agent");
    // Shown only for a failed job that has one.
    static std::optional<QString> failureDetail(const PublishJob &job);
    static QString accessibilitySummary(const PublishJob &job, const std::optional<QString> &phone,
                                        const std::optional<QString> &platform);

    QString accessibilitySummary() const;
    QLabel *timeLabel() const { return m_time; }
    ClampedLabel *titleLabel() const { return m_title; }
    QWidget *badges() const { return m_badges; }
    // Null unless the detail is shown: whole, three lines tall, scrolling
    // past them.
    WholeText *detailText() const { return m_detail; }

private:
    PublishJob m_job;
    std::optional<QString> m_phone;
    std::optional<QString> m_platform;
    QLabel *m_time;
    ClampedLabel *m_title;
    QWidget *m_badges;
    WholeText *m_detail = nullptr;
};

} // namespace tovrel
