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

// Whether `c` joins the character before it rather than start one of its
// own: a combining mark of any kind, or a zero-width joiner or non-joiner.
bool joinsPrevious(char32_t c);

// The user-perceived characters of a text (grapheme clusters), one after
// another, by Unicode's rules for them. Qt's grapheme finder (6.4) is not
// used: once a text holds a letter of Indic scripts, Thai, Myanmar, Khmer
// and a few others anywhere, it ends a character before each mark and even
// inside a pair of surrogates, so a letter under 2,000 marks was 2,000
// characters, and what a text counted depended on what else it held.
class Characters {
public:
    // `text` must outlive the walk.
    explicit Characters(QStringView text);
    // The end of the next character, or -1 once the text is walked.
    qsizetype next();

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

// The number of user-perceived characters of `text`.
qsizetype characters(QStringView text);

// The number of code points of `text`: a pair of surrogates is one.
qsizetype count(QStringView text);

// Where the first `points` code points of `text` end; its size when it has
// fewer.
qsizetype endOfFirst(QStringView text, qsizetype points);

} // namespace tovrel::CodePoints
