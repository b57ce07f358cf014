#pragma once

#include <QColor>
#include <QStringView>

namespace tovrel::LevelColor {

// The colour of a log or alert level, alike on every farm screen: "error"
// and "warn" stand out, any other text (other spellings included) does not.
// Compared exactly, as the daemon writes it.
QColor of(QStringView level);

} // namespace tovrel::LevelColor
