#pragma once

#include <QList>
#include <QString>

#include <algorithm>

namespace tovrel {

// One in-app alert. Farm alerts use a fresh upper-case UUID as id and the
// phone's key as source. No equality: every write of an alert list is news.
struct Alert {
    QString id;
    double ts = 0; // seconds since 1970
    QString level; // "error", "warn" or "info"
    QString source;
    QString message;

    // The one rule of the alerts feed, shared by the alerts page and the
    // sidebar badge so both always count the same: farm alerts then publish
    // alerts, only those stamped strictly after the watermark (a NaN stamp
    // never is), newest first. The sort is stable so equal stamps keep the
    // farm-before-publish order.
    static QList<Alert> merge(const QList<Alert> &farm, const QList<Alert> &publish, double clearedBefore) {
        QList<Alert> out;
        out.reserve(farm.size() + publish.size());
        for (const QList<Alert> *list : {&farm, &publish})
            for (const Alert &a : *list)
                if (clearedBefore < a.ts)
                    out.append(a);
        std::stable_sort(out.begin(), out.end(), [](const Alert &a, const Alert &b) { return a.ts > b.ts; });
        return out;
    }
};

} // namespace tovrel
