// Outside text counted and cut as it is shown: any UTF-16 (lone surrogates
// and all), cut to any number of characters, negative ones too, and lines.
// The first byte is the characters, signed; the second the lines; the rest
// the text, two bytes a unit, low byte first.
#include "FuzzTarget.h"

#include "core/Characters.h"
#include "core/ShownText.h"

#include <QList>

#include <algorithm>
#include <cstring>

using namespace tovrel;

namespace {

constexpr const char *kName = "shown_text";

// The walk, the count and every question about a place agree.
void charactersAgree(const QString &text) {
    QList<qsizetype> breaks{0};
    Characters::Walk walk(text);
    for (qsizetype end = walk.next(); end >= 0; end = walk.next()) {
        TOVREL_FUZZ_CHECK(kName, end > breaks.last() && end <= text.size(), "a walk that does not go forward");
        const bool insidePair =
            text.at(end - 1).isHighSurrogate() && end < text.size() && text.at(end).isLowSurrogate();
        TOVREL_FUZZ_CHECK(kName, !insidePair, "a character ends inside a pair of surrogates");
        breaks.append(end);
    }
    TOVREL_FUZZ_CHECK(kName, breaks.last() == text.size(), "a walk that stops short");
    const qsizetype n = breaks.size() - 1;
    TOVREL_FUZZ_CHECK(kName, Characters::count(text) == n, "a count unlike the walk");
    for (qsizetype k = 0; k <= n; ++k) {
        TOVREL_FUZZ_CHECK(kName, Characters::endOfFirst(text, k) == breaks.at(k), "endOfFirst unlike the walk");
        TOVREL_FUZZ_CHECK(kName, Characters::startOfLast(text, k) == breaks.at(n - k), "startOfLast unlike the walk");
    }
    qsizetype i = 0; // breaks.at(i) is the last break at or before `at`
    for (qsizetype at = 0; at <= text.size(); ++at) {
        while (i + 1 <= n && breaks.at(i + 1) <= at)
            ++i;
        TOVREL_FUZZ_CHECK(kName, Characters::isBoundary(text, at) == (breaks.at(i) == at),
                          "isBoundary unlike the walk");
        TOVREL_FUZZ_CHECK(kName, Characters::boundaryAtOrBefore(text, at) == breaks.at(i),
                          "boundaryAtOrBefore unlike the walk");
        const qsizetype after = i + 1 <= n ? breaks.at(i + 1) : text.size();
        TOVREL_FUZZ_CHECK(kName, Characters::boundaryAfter(text, at) == after, "boundaryAfter unlike the walk");
    }
}

} // namespace

TOVREL_FUZZ_TARGET(shown_text) {
    if (size < 2)
        return 0;
    const int characters = int(static_cast<int8_t>(data[0]));
    const int lines = int(data[1] % 8);
    QString text(qsizetype((size - 2) / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data + 2, size_t(text.size()) * 2);

    charactersAgree(text);

    const QString capped = ShownText::capped(text, characters, lines);
    TOVREL_FUZZ_CHECK(kName, ShownText::capped(capped, characters, lines) == capped, "capped twice unlike once");
    TOVREL_FUZZ_CHECK(kName, Characters::count(capped) <= std::max(characters, 0) + 1, "capped past its characters");

    const QString line = ShownText::oneLine(text, characters);
    const bool breaks =
        std::any_of(line.cbegin(), line.cend(), [](QChar c) { return ShownText::breaksLine(c.unicode()); });
    TOVREL_FUZZ_CHECK(kName, !breaks, "oneLine of several lines");
    TOVREL_FUZZ_CHECK(kName, ShownText::oneLine(line, characters) == line, "oneLine twice unlike once");
    TOVREL_FUZZ_CHECK(kName, Characters::count(line) <= std::max(characters, 0) + 1, "oneLine past its characters");

    const ShownText::Whole whole = ShownText::whole(text);
    TOVREL_FUZZ_CHECK(kName, ShownText::whole(whole.text).text == whole.text, "whole twice unlike once");
    return 0;
}
