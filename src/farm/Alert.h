#pragma once

#include <QString>

namespace tovrel {

// One in-app alert. Farm alerts use a fresh upper-case UUID as id and the
// phone's key as source. No equality: every write of an alert list is news.
struct Alert {
    QString id;
    double ts = 0; // seconds since 1970
    QString level; // "error", "warn" or "info"
    QString source;
    QString message;
};

} // namespace tovrel
