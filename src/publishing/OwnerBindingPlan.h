#pragma once

#include <QString>

#include <optional>

namespace tovrel {

// Whether the signed-in account may own this farm's portal, from the backend
// project the farm's portal is configured with.
class OwnerBindingPlan {
public:
    enum Kind { noFarmProject, sameProject, otherProject };

    // Hosts compared in lower case.
    static OwnerBindingPlan decide(const std::optional<QString> &farmSupabaseURL, const QString &builtInURL);

    Kind kind() const { return m_kind; }
    // otherProject: that project's host in lower case, or the configured
    // text unchanged when it has no host.
    const QString &otherHost() const { return m_other; }

    bool operator==(const OwnerBindingPlan &) const = default;

private:
    OwnerBindingPlan(Kind kind, QString other = {}) : m_kind(kind), m_other(std::move(other)) {}
    Kind m_kind;
    QString m_other;
};

} // namespace tovrel
