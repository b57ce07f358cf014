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
