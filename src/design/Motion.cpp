/*
 * Holds one shared reduced-motion flag and signals its changes, whether set directly or taken from
 * a followed source.
 */
#include "design/Motion.h"

#include "platform/DesktopAnimations.h"

namespace tovrel {

Motion &Motion::shared() {
    static Motion motion;
    return motion;
}

void Motion::setReduced(bool reduced) {
    if (reduced == m_reduced)
        return;
    m_reduced = reduced;
    Q_EMIT reducedChanged(reduced);
}

void Motion::follow(DesktopAnimations *source) {
    // Dropped first, so an earlier source can no longer change the flag.
    disconnect(m_watch);
    if (!source)
        return;
    m_watch = connect(source, &DesktopAnimations::enabledChanged, this, [this](bool enabled) { setReduced(!enabled); });
    setReduced(!source->enabled());
}

} // namespace tovrel
