#pragma once

#include <QChar>
#include <QString>

// Spaces and tabs as typed text and farm lines carry them: the tab and every
// Unicode space separator, but no line end.
namespace tovrel::Blanks {

inline bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

inline QString trimmed(const QString &text) {
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace tovrel::Blanks
