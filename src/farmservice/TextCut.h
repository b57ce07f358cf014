#pragma once

#include <QString>

namespace tovrel::TextCut {

// Excerpts counted in characters as people see them (grapheme clusters), so a
// cut never splits an accented letter, an emoji or a surrogate pair.
QString first(const QString &text, int characters);
QString last(const QString &text, int characters);
int length(const QString &text);

} // namespace tovrel::TextCut
