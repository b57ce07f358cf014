#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tovrel {

class Preferences;

// The base address of the control plane's tunnel calls: the stored
// "publishAPIBase" preference itself, read afresh for every tunnel pass and
// not through the publishing client, so a base typed in Settings reaches the
// tunnel without Apply. Only a usable base (APIBase::checked) makes one.
struct TunnelBase {
    QUrl url;

    // From a preference text.
    static std::optional<TunnelBase> make(const QString &preference);
    static std::optional<TunnelBase> make(const Preferences &preferences);
    // From the preferences file as it is on disk now.
    static std::optional<TunnelBase> stored();

    bool operator==(const TunnelBase &) const = default;
};

} // namespace tovrel
