#include "CodePoints.h"

#include <algorithm>

namespace tovrel::CodePoints {

namespace {

// UTF-16 units remapped so that their order is the code-point order: the
// surrogates move above everything else in the basic plane. Comparing at the
// first differing unit is enough, as a pair's high half decides its order.
char32_t rank(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return char32_t(unit) + 0x2000;
    if (unit >= 0xE000)
        return char32_t(unit) - 0x800;
    return unit;
}

} // namespace

int compare(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return rank(x) < rank(y) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {

// What a code point is to the rules that join code points into characters
// (Unicode's grapheme cluster rules, without the Indic conjunct and the
// prepend rules).
enum class Kind { other, cr, lf, control, extend, joiner, spacingMark, regional, l, v, t, lv, lvt, pictograph };

Kind kindOf(char32_t c) {
    // Below the combining marks: letters, digits, signs, blanks and controls.
    if (c < 0x300) {
        if (c == u'\r')
            return Kind::cr;
        if (c == u'\n')
            return Kind::lf;
        return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD ? Kind::control : Kind::other;
    }
    if (c == 0x200D)
        return Kind::joiner;
    if (c == 0x200C || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F))
        return Kind::extend;
    if (c >= 0x1F1E6 && c <= 0x1F1FF)
        return Kind::regional;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C))
        return Kind::l;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6))
        return Kind::v;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB))
        return Kind::t;
    if (c >= 0xAC00 && c <= 0xD7A3)
        return (c - 0xAC00) % 28 == 0 ? Kind::lv : Kind::lvt;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return Kind::extend;
    case QChar::Mark_SpacingCombining:
        return Kind::spacingMark;
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return Kind::control;
    case QChar::Symbol_Other:
        return Kind::pictograph;
    default:
        return Kind::other;
    }
}

bool endsLine(Kind k) {
    return k == Kind::cr || k == Kind::lf || k == Kind::control;
}

} // namespace

bool joinsPrevious(char32_t c) {
    const Kind k = kindOf(c);
    return k == Kind::extend || k == Kind::joiner || k == Kind::spacingMark;
}

Characters::Characters(QStringView text) : m_text(text) {}

qsizetype Characters::next() {
    const qsizetype size = m_text.size();
    if (m_at >= size)
        return -1;
    // Most text: a character below the combining marks, followed by another
    // (nothing joins two of them but a carriage return and its line feed).
    const char16_t first = m_text.at(m_at).unicode();
    if (first < 0x300 && first != u'\r' && (m_at + 1 == size || m_text.at(m_at + 1).unicode() < 0x300))
        return ++m_at;
    // One code point at a time: a pair of surrogates is one, a lone one
    // stands for itself.
    qsizetype i = m_at;
    const auto take = [&]() {
        const QChar c = m_text.at(i);
        if (c.isHighSurrogate() && i + 1 < size && m_text.at(i + 1).isLowSurrogate()) {
            i += 2;
            return QChar::surrogateToUcs4(c, m_text.at(i - 1));
        }
        i += 1;
        return char32_t(c.unicode());
    };
    Kind before = kindOf(take());
    bool pictograph = before == Kind::pictograph; // an emoji and its marks so far
    int regionals = before == Kind::regional ? 1 : 0;
    while (i < size) {
        const qsizetype here = i;
        const Kind after = kindOf(take());
        bool joins;
        if (before == Kind::cr && after == Kind::lf)
            joins = true;
        else if (endsLine(before) || endsLine(after))
            joins = false;
        else if (before == Kind::l)
            joins = after == Kind::l || after == Kind::v || after == Kind::lv || after == Kind::lvt ||
                    after == Kind::extend || after == Kind::joiner || after == Kind::spacingMark;
        else if ((before == Kind::lv || before == Kind::v) && (after == Kind::v || after == Kind::t))
            joins = true;
        else if ((before == Kind::lvt || before == Kind::t) && after == Kind::t)
            joins = true;
        else if (after == Kind::extend || after == Kind::joiner || after == Kind::spacingMark)
            joins = true;
        else if (before == Kind::joiner && after == Kind::pictograph)
            joins = pictograph;
        else if (before == Kind::regional && after == Kind::regional)
            joins = regionals % 2 == 1;
        else
            joins = false;
        if (!joins) {
            i = here;
            break;
        }
        if (after == Kind::regional)
            ++regionals;
        pictograph = pictograph && (after == Kind::extend || after == Kind::joiner || after == Kind::pictograph);
        before = after;
    }
    m_at = i;
    return i;
}

qsizetype characters(QStringView text) {
    Characters walk(text);
    qsizetype n = 0;
    while (walk.next() >= 0)
        ++n;
    return n;
}

qsizetype count(QStringView text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text.at(i).isLowSurrogate() || i == 0 || !text.at(i - 1).isHighSurrogate())
            ++n;
    return n;
}

qsizetype endOfFirst(QStringView text, qsizetype points) {
    qsizetype end = 0;
    for (qsizetype n = 0; n < points && end < text.size(); ++n)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return end;
}

} // namespace tovrel::CodePoints
