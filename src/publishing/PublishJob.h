#pragma once

#include <QString>

#include <optional>

namespace tovrel {

// One publish job as the backend's "jobs" table holds it. Times are seconds
// since 1970.
struct PublishJob {
    QString id;
    QString accountId;
    QString kind;
    std::optional<QString> caption;
    QString state; // free text: "draft", "pending_approval", ... pass through unchanged
    std::optional<double> scheduledAt;
    std::optional<QString> errorDetail;
    std::optional<QString> createdBy;
    std::optional<QString> platform;
    std::optional<QString> deviceName;
    std::optional<double> createdAt;

    // The trimmed caption, or "(<kind>, no caption)" when nothing is left.
    QString title() const {
        const QString trimmed = caption.value_or(QString()).trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
        return QStringLiteral("(") + kind + QStringLiteral(", no caption)");
    }

    bool operator==(const PublishJob &) const = default;
};

} // namespace tovrel
