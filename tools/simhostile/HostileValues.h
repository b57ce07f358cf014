#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSize>
#include <QString>

#include <utility>

// The values a simulator serves in its --hostile mode: what a broken, newer or
// malicious peer could put into well-formed JSON. Every text kind below comes
// round; which value a field gets follows only from the seed and the place it
// is asked for, so a run serves the same values every time.
class HostileValues {
public:
    enum class Kind {
        bold,        // <b>…</b> and an entity
        link,        // <a href=…>
        image,       // <img src=file:…> and a huge one
        blocks,      // <h1>, <table>, <hr>, <font size=7>, <qt>
        rightToLeft, // a right-to-left override, Hebrew and Arabic
        zeroWidth,   // zero-width spaces, joiners and no-break spaces between the letters
        long10k,     // 10,000 characters, most of it one unbroken word
        empty,       // ""
        emoji,       // joined, flag, skin-tone and keycap sequences
        controls,    // NUL, bell, backspace, escape sequences, DEL, NEL, line and paragraph separators
        combining,   // dozens of combining marks on each letter
        manyLines,   // forty lines
        blank,       // white space only
        formats,     // printf and shell look-alikes, escaped markup
        lineBreaks,  // 10,000 line breaks after the text
        separators,  // line and paragraph separators (U+2028, U+2029) inside one line
        hugeEmoji,   // one character: a sequence of 60 joined emoji
        hugeMarks,   // one character: a letter under 200 combining marks
        override,    // a right-to-left override that is never closed
        long6k,      // 6,000 characters in words
        long64k,     // 64 KiB, words and one long run
        longWord,    // 2,000 letters without a space
    };
    static constexpr int kinds = 22;

    explicit HostileValues(quint32 seed) : m_seed(seed) {}
    quint32 seed() const { return m_seed; }

    // The text of one kind around `base` (a name or a sentence the field
    // would otherwise hold), so that records stay told apart; `empty`,
    // `blank`, `hugeEmoji` and `hugeMarks` leave it out.
    static QString text(Kind kind, const QString &base);
    // The kind the field at `place` gets: the same for the same place and seed.
    Kind kindAt(const QString &place) const;
    QString textAt(const QString &place, const QString &base) const { return text(kindAt(place), base); }
    // The i-th kind after the seed's starting point, so that a list of n
    // records shows n different kinds.
    Kind kindFor(int i) const;
    QString textFor(int i, const QString &base) const { return text(kindFor(i), base); }

    // Numbers at the edge of what JSON carries: 1e308, -1e308, -0, 2^53 + 1,
    // 2^63, 2^64 and the smallest subnormal.
    static QList<double> numbers();
    // Qt writes a negative zero as 0: the values carry this stand-in for it,
    // and spelled() turns its text into -0 in a written answer.
    static constexpr double negativeZero = -1.2345e-300;
    static QByteArray spelled(QByteArray json);
    double numberFor(int i) const;

    // Times far off, as Unix seconds: the first second of year 1, 1970's
    // first and the last of year 9999. A span from the first to the last is
    // 10,000 years.
    static QList<double> farTimes();
    double farTimeFor(int i) const;

    // Coordinates no place has: a latitude of 91, a longitude of 1000 and
    // -1e308 for either.
    static QList<std::pair<double, double>> farCoordinates();

    // A value of the wrong JSON type for one that has `like`'s type: what a
    // strict reader must refuse.
    static QJsonValue wrongType(const QJsonValue &like);

    // Stream frames of odd shapes: 21:9, 1:20, 1×1 and 8000×2 (and an
    // ordinary phone for every fifth).
    static QSize frameFor(int i);

private:
    quint32 m_seed;
};
