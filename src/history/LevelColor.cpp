/*
 * Matches a level's exact text to a theme colour; "WARN" gets the secondary text colour.
 */
#include "history/LevelColor.h"

#include "design/Theme.h"

namespace tovrel::LevelColor {

QColor of(QStringView level) {
    if (level == u"error")
        return Theme::quarantined;
    if (level == u"warn")
        return Theme::restarting;
    return Theme::textSecondary;
}

} // namespace tovrel::LevelColor
