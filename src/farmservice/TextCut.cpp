/*
 * Cuts by visible character although QString indexes by code unit, so Characters supplies the
 * code-unit position of each cut.
 */
#include "TextCut.h"

#include "core/Characters.h"

#include <algorithm>

namespace tovrel::TextCut {

QString first(const QString &text, int characters) {
    if (text.size() <= characters)
        return text; // fewer code units than characters wanted: nothing to cut
    // A negative count is raised to zero before it reaches Characters.
    return text.left(Characters::endOfFirst(text, std::max(characters, 0)));
}

QString last(const QString &text, int characters) {
    if (text.size() <= characters)
        return text;
    return text.mid(Characters::startOfLast(text, std::max(characters, 0)));
}

int length(const QString &text) {
    return int(Characters::count(text));
}

} // namespace tovrel::TextCut
