#pragma once

#include <QStringView>

struct UBreakIterator;

// The user-perceived characters of a text (extended grapheme clusters), as
// ICU's character break iterator finds them by Unicode's rules (UAX #29): a
// letter and its marks, a Thai letter and its SARA AM, a flag, a Hangul
// syllable of jamo and an emoji sequence joined by zero-width joiners are
// one character each. Every count of characters and every cut of text
// between them goes through here.
namespace tovrel::Characters {

// The characters of a text, one after another.
class Walk {
public:
    // `text` must outlive the walk.
    explicit Walk(QStringView text);
    ~Walk();
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    // The end of the next character, or -1 once the text is walked.
    qsizetype next();

private:
    QStringView m_text;
    qsizetype m_at = 0;
    // Taken from the thread's own only once a character needs the rules.
    UBreakIterator *m_breaks = nullptr;
    bool m_opened = false;
    qsizetype m_breaksAt = -1; // where m_breaks stands, -1 when elsewhere
};

// The number of characters of `text`.
qsizetype count(QStringView text);

// Where the first `characters` characters of `text` end; its size when it
// has fewer, 0 for none.
qsizetype endOfFirst(QStringView text, qsizetype characters);

// Where the last `characters` characters of `text` begin; 0 when it has
// fewer, its size for none.
qsizetype startOfLast(QStringView text, qsizetype characters);

// Whether `at` lies between two characters of `text` (its start and end do;
// a place outside it does not).
bool isBoundary(QStringView text, qsizetype at);

// The place between two characters at or before `at` (clamped to the text).
qsizetype boundaryAtOrBefore(QStringView text, qsizetype at);

// The place between two characters after `at`, or the text's size.
qsizetype boundaryAfter(QStringView text, qsizetype at);

// While one lives, how many units of text ICU reads on this thread to find
// characters: for the tests and benchmarks that tell work growing with a
// text from work growing with its square by counting rather than timing.
// ICU reads a text a few dozen units at a time meanwhile (more slowly), and
// a unit read again counts again.
class Tally {
public:
    Tally();
    ~Tally();
    Tally(const Tally &) = delete;
    Tally &operator=(const Tally &) = delete;

    qint64 unitsRead() const;

private:
    qint64 m_start;
};

} // namespace tovrel::Characters
