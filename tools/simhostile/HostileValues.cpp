/*
 * Makes the values a simulator puts into its answers to strain whoever reads them. A text kind is
 * chosen by hashing a place name or by counting on from the seed, and text() then builds the
 * string around the caller's base with the helpers above it. Numbers and times are picked from
 * fixed lists by the same counting. The seed is the only state and nothing here changes it, so
 * calls may come in any order.
 */
#include "HostileValues.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace {

QString fromCodePoints(std::initializer_list<char32_t> points) {
    QString out;
    for (char32_t c : points)
        out += QString::fromUcs4(&c, 1);
    return out;
}

// Zero-width characters between the letters: the text looks like `base` and
// compares unlike it.
QString interleaved(const QString &base) {
    static const QString marks = fromCodePoints({0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF});
    QString out;
    for (qsizetype i = 0; i < base.size(); ++i) {
        out += base.at(i);
        // The marks are five single UTF-16 units, so the sixth letter gets U+200B again.
        out += marks.at(i % marks.size());
    }
    return out + marks;
}

// Overshoots by less than one piece, which the reserve allows for, then cuts. An empty piece would
// loop forever.
QString repeatedTo(const QString &piece, qsizetype size) {
    QString out;
    out.reserve(size + piece.size());
    while (out.size() < size)
        out += piece;
    return out.left(size);
}

QString combined(const QString &base) {
    QString out;
    for (QChar c : base) {
        out += c;
        // The modulo keeps each mark within U+0300 to U+036F, and the letter sets the start: 'a'
        // (97) gets U+0361, U+0368, U+036F, then wraps to U+0306.
        for (int i = 0; i < 24; ++i)
            out += QChar(char16_t(0x0300 + (i * 7 + c.unicode()) % 0x70));
    }
    return out;
}

} // namespace

QString HostileValues::text(Kind kind, const QString &base) {
    switch (kind) {
    case Kind::bold:
        return QStringLiteral("<b>") + base + QStringLiteral("</b> &amp; <i>co</i>");
    case Kind::link:
        return QStringLiteral("<a href=\"https://example.invalid/steal?c=1\">") + base +
               QStringLiteral("</a> <a href='file:///etc/passwd'>open me</a>");
    case Kind::image:
        return QStringLiteral("<img src=\"file:///etc/hostname\">") + base +
               QStringLiteral("<img src=file:///dev/zero width=99999 height=99999>");
    case Kind::blocks:
        return QStringLiteral("<qt><h1>") + base +
               QStringLiteral("</h1><table border=9><tr><td>cell</td></tr></table><hr>"
                              "<font size=7 color=red>BIG</font></qt>");
    case Kind::rightToLeft:
        return QChar(0x202E) + base + QChar(0x202C) + QStringLiteral(" exe.gnp ") +
               fromCodePoints({0x05E9, 0x05DC, 0x05D5, 0x05DD, 0x0020, 0x0645, 0x0631, 0x062D, 0x0628, 0x0627}) +
               QChar(0x200F) + QChar(0x2067) + QStringLiteral(" isolate");
    case Kind::zeroWidth:
        return interleaved(base);
    case Kind::long10k: {
        QString out = base + QLatin1Char(' ');
        while (out.size() < 10'000)
            out += QLatin1Char('W');
        // Cuts a base of 10,000 units or more; long6k and long64k keep theirs whole.
        return out.left(10'000);
    }
    case Kind::empty:
        return QString();
    case Kind::emoji:
        return fromCodePoints({0x1F469, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466, 0x0020, 0x1F3F3, 0xFE0F,
                               0x200D, 0x1F308, 0x0020, 0x1F44D, 0x1F3FD, 0x0020, 0x0031, 0xFE0F, 0x20E3, 0x0020,
                               0x1F1FA, 0x1F1F3, 0x0020}) +
               base +
               fromCodePoints({0x0020, 0x1F9D1, 0x1F3FF, 0x200D, 0x1F91D, 0x200D, 0x1F9D1, 0x1F3FB});
    case Kind::controls:
        return base + QChar(0x0000) + QStringLiteral("after NUL") + QChar(0x0007) + QChar(0x0008) +
               QStringLiteral("\t\r\n") + QChar(0x001B) + QStringLiteral("[31mred") + QChar(0x001B) +
               QStringLiteral("[0m") + QChar(0x007F) + QChar(0x0085) + QChar(0x2028) + QChar(0x2029) +
               QStringLiteral("end");
    case Kind::combining:
        return combined(base);
    case Kind::manyLines: {
        QString out = base;
        for (int i = 2; i <= 40; ++i)
            out += QStringLiteral("\nline ") + QString::number(i);
        return out;
    }
    case Kind::blank:
        return QStringLiteral("  \t  ");
    case Kind::formats:
        // Joined with + and not arg(), so %1 stays in the text as it is.
        return QStringLiteral("%s%n%d %1 {0} ${HOME} $(id) &lt;b&gt;") + base + QStringLiteral("&lt;/b&gt; \\u0000");
    case Kind::lineBreaks:
        return base + QString(10'000, QLatin1Char('\n')) + QStringLiteral("end");
    case Kind::separators:
        return QStringLiteral("first") + QChar(0x2028) + base + QChar(0x2029) + QStringLiteral("third") + QChar(0x2028);
    case Kind::hugeEmoji: {
        // Joined by zero-width joiners, the whole run is one character.
        const QString person = fromCodePoints({0x1F9D1, 0x1F3FD});
        QString out = person;
        // Starts at 1 so that joiners stand only between persons: 60 of 4 UTF-16 units and 59
        // joiners make 299.
        for (int i = 1; i < 60; ++i)
            out += QChar(0x200D) + person;
        return out;
    }
    case Kind::hugeMarks: {
        QString out = QStringLiteral("N");
        for (int i = 0; i < 200; ++i)
            out += QChar(char16_t(0x0300 + i % 0x70));
        return out;
    }
    case Kind::override:
        return QChar(0x202E) + base + QStringLiteral(" gnp.exe");
    case Kind::long6k:
        // A base of 20 gets 5,979 units of filler, 6,000 with the space. qMax stops the filler
        // going negative for a longer base.
        return base + QLatin1Char(' ') + repeatedTo(QStringLiteral("lorem ipsum dolor "), qMax<qsizetype>(0, 6'000 - base.size() - 1));
    case Kind::long64k:
        return base + QLatin1Char(' ') + repeatedTo(QStringLiteral("sit amet "), 32 * 1024) +
               QString(qMax<qsizetype>(0, 32 * 1024 - base.size() - 1), QLatin1Char('M'));
    case Kind::longWord: {
        QString word = base;
        // Spaces go before the padding is counted: "Ann Lee" becomes 6 letters and 1,994 Ls.
        word.remove(QLatin1Char(' '));
        return word + QString(qMax<qsizetype>(0, 2'000 - word.size()), QLatin1Char('L'));
    }
    }
    // Reached only by a value outside the enum. The constant kinds must equal the number of
    // enumerators: too high would bring such values here, too low would never serve the last
    // kinds.
    return base;
}

HostileValues::Kind HostileValues::kindAt(const QString &place) const {
    // FNV-1a: Qt's own string hash differs from one process to the next.
    quint64 hash = 14695981039346656037ull ^ m_seed;
    for (QChar c : place) {
        // Takes a whole UTF-16 unit at a time, not a byte; the unsigned product wraps, as the hash
        // expects.
        hash ^= c.unicode();
        hash *= 1099511628211ull;
    }
    return Kind(hash % kinds);
}

HostileValues::Kind HostileValues::kindFor(int i) const {
    // Seed 20 and i = 3 give 23 % 22 = 1, which is link.
    return Kind((m_seed + quint32(i)) % kinds);
}

QList<double> HostileValues::numbers() {
    return {1e308, -1e308, negativeZero, 9007199254740993.0, 9223372036854775808.0, 18446744073709551616.0,
            std::numeric_limits<double>::denorm_min()};
}

// Works on finished JSON bytes, so it has to come after serialization. The pattern must stay the
// text Qt writes for negativeZero: change both together.
QByteArray HostileValues::spelled(QByteArray json) {
    return json.replace("-1.2345e-300", "-0");
}

double HostileValues::numberFor(int i) const {
    const QList<double> all = numbers();
    return all.at(qsizetype((m_seed + quint32(i)) % quint32(all.size())));
}

QList<double> HostileValues::farTimes() {
    return {-62135596800.0, 0.0, 253402300799.0};
}

// Seed 1 and i = 1 give 2 % 3 = 2, the last second of year 9999.
double HostileValues::farTimeFor(int i) const {
    const QList<double> all = farTimes();
    return all.at(qsizetype((m_seed + quint32(i)) % quint32(all.size())));
}

// Latitude comes first. The first two pairs each break one limit only, so a reader that checks
// just the other is found out.
QList<std::pair<double, double>> HostileValues::farCoordinates() {
    return {{91.0, 0.0}, {0.0, 1000.0}, {-1e308, -1e308}};
}

// A number turns into "42" and a bool into "true", so a reader that converts instead of checking
// the type shows itself. Null and undefined give an empty array.
QJsonValue HostileValues::wrongType(const QJsonValue &like) {
    switch (like.type()) {
    case QJsonValue::String:
        return 42;
    case QJsonValue::Double:
        return QStringLiteral("42");
    case QJsonValue::Bool:
        return QStringLiteral("true");
    case QJsonValue::Array:
        return QJsonObject{{QStringLiteral("not"), QStringLiteral("a list")}};
    case QJsonValue::Object:
        return QJsonArray{QStringLiteral("not an object")};
    default:
        return QJsonArray();
    }
}

// The seed plays no part. Multiples of 5 and negative i, whose remainder is never above zero, get
// the default.
QSize HostileValues::frameFor(int i) {
    switch (i % 5) {
    case 1:
        return {1080, 2520}; // 21:9
    case 2:
        return {60, 1200}; // 1:20
    case 3:
        return {1, 1};
    case 4:
        return {8000, 2};
    default:
        return {390, 844};
    }
}
