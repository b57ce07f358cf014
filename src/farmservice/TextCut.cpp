#include "TextCut.h"

#include "core/CodePoints.h"

#include <QList>

namespace tovrel::TextCut {

QString first(const QString &text, int characters) {
    if (text.size() <= characters)
        return text; // fewer code units than characters wanted: nothing to cut
    CodePoints::Characters walk(text);
    qsizetype end = 0;
    for (int n = 0; n < characters; ++n) {
        const qsizetype next = walk.next();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

QString last(const QString &text, int characters) {
    if (text.size() <= characters)
        return text;
    // The characters are found from the front: where each one ends, the
    // last `characters` of them kept.
    QList<qsizetype> ends;
    CodePoints::Characters walk(text);
    for (qsizetype next = walk.next(); next >= 0; next = walk.next())
        ends.append(next);
    if (ends.size() <= characters)
        return text;
    return text.mid(ends.at(ends.size() - characters - 1));
}

int length(const QString &text) {
    return int(CodePoints::characters(text));
}

} // namespace tovrel::TextCut
