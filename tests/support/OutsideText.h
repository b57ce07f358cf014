#pragma once

#include "core/Characters.h"
#include "core/ShownText.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>

// Checks for the app's own sentences around outside text.
namespace tovrel::test::OutsideText {

// Whether every mark that reorders text (an override, an embedding, an
// isolate of the text's own) and every right-to-left letter of `sentence`
// stands inside an isolate that closes again: the words around it keep their
// order whatever the outside text holds.
inline bool fenced(const QString &sentence) {
    int depth = 0;
    for (const QChar c : sentence) {
        const char16_t u = c.unicode();
        if (u == 0x2068 || u == 0x2066 || u == 0x2067) {
            ++depth;
            continue;
        }
        if (u == 0x2069) {
            if (depth == 0)
                return false;
            --depth;
            continue;
        }
        const bool reorders = (u >= 0x202A && u <= 0x202E) || c.direction() == QChar::DirR ||
                              c.direction() == QChar::DirAL;
        if (reorders && depth == 0)
            return false;
    }
    return depth == 0;
}

// Whether `text` draws as one line.
inline bool oneLine(const QString &text) {
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) { return ShownText::breaksLine(c.unicode()); });
}

// Whether two widgets of one kind draw the same pixels at one size: a text
// with line and paragraph separators drawn like the same text with spaces is
// drawn on one line.
inline bool drawnAlike(QWidget &a, QWidget &b, QSize size) {
    a.resize(size);
    b.resize(size);
    return a.grab().toImage() == b.grab().toImage();
}

// Whether `shown` reads as `text` (on one line, as a label of outside text
// has it) cut between characters: each line of it a run of the text, in
// order, that begins and ends between two characters as Unicode has them,
// blanks where a line was broken left out; the last line may end in "…"
// after such a run, where the rest is cut off.
inline bool cutBetweenCharacters(const QString &text, const QString &shown) {
    const QString line = ShownText::oneLine(text);
    qsizetype at = 0;
    const QStringList parts = shown.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        while (at < line.size() && line.at(at).isSpace())
            ++at;
        QStringView run = parts.at(i);
        if (!QStringView(line).mid(at).startsWith(run)) {
            if (i + 1 < parts.size() || !run.endsWith(QChar(0x2026)))
                return false;
            run.chop(1);
            if (!QStringView(line).mid(at).startsWith(run))
                return false;
        }
        if (!Characters::isBoundary(line, at) || !Characters::isBoundary(line, at + run.size()))
            return false;
        at += run.size();
    }
    return true;
}

} // namespace tovrel::test::OutsideText
