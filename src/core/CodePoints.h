#pragma once

#include <QStringView>

namespace tovrel::CodePoints {

// Compares two texts by Unicode code points, case-sensitively and whatever
// the user's locale: negative, zero or positive. QString::compare orders
// UTF-16 units, which puts U+10000 and above (stored as surrogates,
// D800-DFFF) before U+E000-U+FFFF; here they come after, as in UTF-8 and
// UTF-32 order.
int compare(QStringView a, QStringView b);

inline bool less(QStringView a, QStringView b) {
    return compare(a, b) < 0;
}

// The number of code points of `text`: a pair of surrogates is one.
qsizetype count(QStringView text);

// Where the first `points` code points of `text` end; its size when it has
// fewer.
qsizetype endOfFirst(QStringView text, qsizetype points);

} // namespace tovrel::CodePoints
