/*
 * Decides whether two project addresses share a host, ignoring scheme, port and path.
 */
#include "OwnerBindingPlan.h"

#include <QUrl>

namespace tovrel {

OwnerBindingPlan OwnerBindingPlan::decide(const std::optional<QString> &farmSupabaseURL, const QString &builtInURL) {
    if (!farmSupabaseURL)
        return OwnerBindingPlan(noFarmProject);
    const QUrl farm(*farmSupabaseURL, QUrl::StrictMode);
    // Text without a usable host counts as another project, never as the same one, and is kept as
    // written so it can still be shown.
    if (!farm.isValid() || farm.host().isEmpty())
        return OwnerBindingPlan(otherProject, *farmSupabaseURL);
    const QString farmHost = farm.host().toLower();
    const QUrl builtIn(builtInURL, QUrl::StrictMode);
    if (!builtIn.isValid() || builtIn.host().isEmpty())
        return OwnerBindingPlan(otherProject, farmHost);
    if (builtIn.host().toLower() == farmHost)
        return OwnerBindingPlan(sameProject);
    return OwnerBindingPlan(otherProject, farmHost);
}

} // namespace tovrel
