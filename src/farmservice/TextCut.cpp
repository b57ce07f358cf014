#include "TextCut.h"

#include <QTextBoundaryFinder>

namespace tovrel::TextCut {

QString first(const QString &text, int characters) {
    if (text.size() <= characters)
        return text; // fewer code units than characters wanted: nothing to cut
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int n = 0; n < characters; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

QString last(const QString &text, int characters) {
    if (text.size() <= characters)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (int n = 0; n < characters; ++n) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return text;
        start = previous;
    }
    return text.mid(start);
}

int length(const QString &text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() >= 0)
        ++n;
    return n;
}

} // namespace tovrel::TextCut
