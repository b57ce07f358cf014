/*
 * Maps a job's raw state string to the colour and text of a capsule. Matching is exact and
 * case-sensitive, so a state spelled otherwise takes the last colour.
 */
#include "publishing/StatePill.h"

#include "design/Theme.h"

namespace tovrel {

QColor StatePill::color(const QString &state) {
    if (state == QLatin1String("published"))
        return Theme::ready;
    if (state == QLatin1String("failed"))
        return Theme::quarantined;
    if (state == QLatin1String("publishing") || state == QLatin1String("container_created") ||
        state == QLatin1String("queued"))
        return Theme::busy;
    if (state == QLatin1String("approved"))
        return Theme::bone;
    return Theme::textSecondary;
}

QString StatePill::label(const QString &state) {
    QString out = state;
    return out.replace(QLatin1Char('_'), QLatin1Char(' '));
}

// The raw state is kept beside the label, because a space in the label no longer tells whether it
// was an underscore.
StatePill::StatePill(const QString &state, QWidget *parent)
    : Capsule(label(state), Theme::sans(10, QFont::Medium), color(state), Theme::faded(color(state), 0.20), 6, 1, parent),
      m_state(state) {}

} // namespace tovrel
