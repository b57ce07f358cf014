#pragma once

#include "farm/FarmClient.h"
#include "farm/RoamStatus.h"

#include <QObject>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace tovrel::test {

// A phone's roam state as the farm reports it, labelled "SoHo · NYC".
inline RoamStatus roamState(const QString &mode, bool active, bool paused, std::optional<double> lat,
                            std::optional<double> lon, double speedKmh = 0) {
    RoamStatus r;
    r.mode = mode;
    r.active = active;
    r.paused = paused;
    r.lat = lat;
    r.lon = lon;
    r.label = QStringLiteral("SoHo · NYC");
    r.speedKmh = speedKmh;
    return r;
}

// Every line the farm client shows in lastError while this lives. The refresh
// that follows another request, or a poll, writes over the line moments
// later, however busy the machine: what a test asks is whether the line was
// shown, not whether it is still there when the test looks.
class ShownErrors {
public:
    explicit ShownErrors(FarmClient &farm) {
        // From no line: one still there from before is shown again when written again.
        farm.setLastError(std::nullopt);
        m_connection = QObject::connect(&farm, &FarmClient::lastErrorChanged, [this, &farm] {
            if (farm.lastError())
                m_lines.append(*farm.lastError());
        });
    }
    ~ShownErrors() { QObject::disconnect(m_connection); }
    ShownErrors(const ShownErrors &) = delete;
    ShownErrors &operator=(const ShownErrors &) = delete;

    bool contains(const QString &line) const { return m_lines.contains(line); }
    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
    QMetaObject::Connection m_connection;
};

// Whether `w` is drawn whole: no widget it sits in, up to `stop`, cuts any of
// it off. Across only: `stop` may scroll up and down to bring it in sight.
inline bool wholeInSight(const QWidget *w, const QWidget *stop, bool acrossOnly = false) {
    if (!w->isVisible())
        return false;
    const QRect r(w->mapTo(stop, QPoint(0, 0)), w->size());
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        const QRect outer(p->mapTo(stop, QPoint(0, 0)), p->size());
        const bool across = outer.left() <= r.left() && r.right() <= outer.right();
        const bool down = outer.top() <= r.top() && r.bottom() <= outer.bottom();
        if (!across || (!down && !(acrossOnly && p == stop)))
            return false;
        if (p == stop)
            return true;
    }
    return false;
}

} // namespace tovrel::test
