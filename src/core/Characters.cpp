#include "core/Characters.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tovrel::Characters {

namespace {

// Opening a break iterator reads its rules and takes microseconds, which a
// name counted at every poll would pay each time: each thread keeps one and
// only sets its text. A walk that starts while another holds it (one walk
// inside another) opens one of its own.
struct Spare {
    UBreakIterator *iterator = nullptr;
    ~Spare() {
        if (iterator)
            ubrk_close(iterator);
    }
};
thread_local Spare spare;

// While a Tally lives: ICU reads the thread's texts a chunk at a time through
// a UText that counts what it hands over.
thread_local int tallies = 0;
thread_local qint64 tallied = 0; // units read while one lived

constexpr int64_t kTallyChunk = 64;

// Sets the chunk of `ut` to the one that holds `index` (the unit at it when
// `forward`, else the one before it), 0 <= index < length (forward) or
// 0 < index <= length, on a grid of kTallyChunk units moved so that no chunk
// parts a pair of surrogates.
void placeChunk(UText *ut, int64_t index, bool forward) {
    const auto *text = static_cast<const UChar *>(ut->context);
    const int64_t length = ut->a;
    const auto edge = [text, length](int64_t at) {
        at = std::min(at, length);
        return at > 0 && at < length && U16_IS_LEAD(text[at - 1]) && U16_IS_TRAIL(text[at]) ? at + 1 : at;
    };
    int64_t chunk = (forward ? index : index - 1) / kTallyChunk;
    int64_t start = edge(chunk * kTallyChunk);
    if (forward ? index < start : index <= start)
        start = edge(--chunk * kTallyChunk);
    const int64_t limit = edge((chunk + 1) * kTallyChunk);
    ut->chunkContents = text + start;
    ut->chunkNativeStart = start;
    ut->chunkNativeLimit = limit;
    ut->chunkLength = int32_t(limit - start);
    ut->nativeIndexingLimit = ut->chunkLength;
    ut->chunkOffset = int32_t(index - start);
    tallied += limit - start;
}

UBool tallyAccess(UText *ut, int64_t index, UBool forward) {
    if (forward ? index >= ut->chunkNativeStart && index < ut->chunkNativeLimit
                : index > ut->chunkNativeStart && index <= ut->chunkNativeLimit) {
        ut->chunkOffset = int32_t(index - ut->chunkNativeStart);
        return true;
    }
    const int64_t length = ut->a;
    if (forward ? index < length && index >= 0 : index > 0 && index <= length) {
        placeChunk(ut, index, forward);
        return true;
    }
    // Out of the text: left at its start or its end.
    const bool atEnd = forward ? index >= length : index > length;
    if (length == 0) {
        ut->chunkNativeStart = ut->chunkNativeLimit = 0;
        ut->chunkLength = ut->nativeIndexingLimit = ut->chunkOffset = 0;
    } else if (atEnd) {
        placeChunk(ut, length, false);
    } else {
        placeChunk(ut, 0, true);
    }
    return false;
}

int64_t tallyLength(UText *ut) {
    return ut->a;
}

UText *tallyClone(UText *dest, const UText *src, UBool deep, UErrorCode *status) {
    if (U_FAILURE(*status))
        return dest;
    if (deep) {
        *status = U_UNSUPPORTED_ERROR;
        return dest;
    }
    dest = utext_setup(dest, 0, status);
    if (U_FAILURE(*status))
        return dest;
    const int32_t flags = dest->flags;
    void *extra = dest->pExtra;
    std::memcpy(static_cast<void *>(dest), src, size_t(std::min(src->sizeOfStruct, dest->sizeOfStruct)));
    dest->flags = flags;
    dest->pExtra = extra;
    return dest;
}

int32_t tallyExtract(UText *ut, int64_t start, int64_t limit, UChar *dest, int32_t capacity, UErrorCode *status) {
    if (U_FAILURE(*status))
        return 0;
    if (capacity < 0 || (!dest && capacity > 0) || start > limit) {
        *status = U_ILLEGAL_ARGUMENT_ERROR;
        return 0;
    }
    start = std::clamp<int64_t>(start, 0, ut->a);
    limit = std::clamp<int64_t>(limit, 0, ut->a);
    const auto length = int32_t(limit - start);
    std::copy_n(static_cast<const UChar *>(ut->context) + start, std::min(length, capacity), dest);
    if (length < capacity)
        dest[length] = 0;
    else
        *status = length == capacity ? U_STRING_NOT_TERMINATED_WARNING : U_BUFFER_OVERFLOW_ERROR;
    return length;
}

const UTextFuncs tallyFuncs = {
    sizeof(UTextFuncs), 0, 0, 0, tallyClone, tallyLength, tallyAccess, tallyExtract,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Sets `text` on `it` as a UText that counts what ICU reads of it.
void setTallied(UBreakIterator *it, QStringView text, UErrorCode *status) {
    UText ut = UTEXT_INITIALIZER;
    utext_setup(&ut, 0, status);
    if (U_FAILURE(*status))
        return;
    ut.pFuncs = &tallyFuncs;
    ut.providerProperties = 1 << UTEXT_PROVIDER_STABLE_CHUNKS;
    ut.context = text.utf16();
    ut.a = text.size();
    ut.chunkContents = reinterpret_cast<const UChar *>(text.utf16());
    // The iterator keeps a copy of its own.
    ubrk_setUText(it, &ut, status);
    utext_close(&ut);
}

// The thread's iterator on `text`, or null where ICU cannot give one (its
// data missing, a text past what it indexes): the text is then taken one code
// point a character.
UBreakIterator *breaksOf(QStringView text) {
    if (text.size() > INT32_MAX)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator *it = std::exchange(spare.iterator, nullptr);
    if (!it)
        it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status) && tallies > 0)
        setTallied(it, text, &status);
    else if (U_SUCCESS(status))
        ubrk_setText(it, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    if (U_FAILURE(status)) {
        ubrk_close(it);
        return nullptr;
    }
    return it;
}

void giveBack(UBreakIterator *it) {
    if (!it)
        return;
    if (spare.iterator)
        ubrk_close(it);
    else
        spare.iterator = it;
}

// The thread's iterator for one call, opened at its first use.
class Breaks {
public:
    explicit Breaks(QStringView text) : m_text(text) {}
    ~Breaks() { giveBack(m_it); }
    Breaks(const Breaks &) = delete;
    Breaks &operator=(const Breaks &) = delete;

    UBreakIterator *get() {
        if (!m_opened) {
            m_opened = true;
            m_it = breaksOf(m_text);
        }
        return m_it;
    }

private:
    QStringView m_text;
    UBreakIterator *m_it = nullptr;
    bool m_opened = false;
};

// Below U+0300 no code point joins the one after it, but a carriage return
// its line feed, and none joins the one before it: no mark, joiner, jamo,
// regional indicator or prepended sign is among them. So between two such
// units there is always a break, and most names and captions are walked
// without asking ICU.
bool plain(char16_t unit) {
    return unit < 0x300;
}

bool plainBreak(QStringView text, qsizetype at) {
    const char16_t before = text.at(at - 1).unicode();
    const char16_t after = text.at(at).unicode();
    return plain(before) && plain(after) && !(before == u'\r' && after == u'\n');
}

qsizetype nextCodePoint(QStringView text, qsizetype at) {
    return at + (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1);
}

qsizetype previousCodePoint(QStringView text, qsizetype at) {
    return at - (text.at(at - 1).isLowSurrogate() && at >= 2 && text.at(at - 2).isHighSurrogate() ? 2 : 1);
}

qsizetype orEnd(int32_t at, QStringView text) {
    return at == UBRK_DONE ? text.size() : qsizetype(at);
}

} // namespace

Walk::Walk(QStringView text) : m_text(text) {}

Walk::~Walk() {
    giveBack(m_breaks);
}

qsizetype Walk::next() {
    const qsizetype size = m_text.size();
    if (m_at >= size)
        return -1;
    // m_at is a break: the last unit, or one followed by a plain break, is
    // a character.
    if (m_at + 1 == size || plainBreak(m_text, m_at + 1))
        return ++m_at;
    if (!m_opened) {
        m_opened = true;
        m_breaks = breaksOf(m_text);
    }
    if (!m_breaks) {
        m_at = nextCodePoint(m_text, m_at);
    } else {
        const int32_t end = m_breaksAt == m_at ? ubrk_next(m_breaks) : ubrk_following(m_breaks, int32_t(m_at));
        m_at = orEnd(end, m_text);
        m_breaksAt = m_at;
    }
    return m_at;
}

qsizetype count(QStringView text) {
    Walk walk(text);
    qsizetype n = 0;
    while (walk.next() >= 0)
        ++n;
    return n;
}

qsizetype endOfFirst(QStringView text, qsizetype characters) {
    Walk walk(text);
    qsizetype end = 0;
    for (qsizetype n = 0; n < characters; ++n) {
        const qsizetype next = walk.next();
        if (next < 0)
            break;
        end = next;
    }
    return end;
}

qsizetype startOfLast(QStringView text, qsizetype characters) {
    Breaks breaks(text);
    qsizetype at = text.size();
    for (qsizetype n = 0; n < characters && at > 0; ++n) {
        // `at` is a break: so is the place before a plain break.
        if (at == 1 || plainBreak(text, at - 1)) {
            --at;
            continue;
        }
        if (UBreakIterator *it = breaks.get())
            at = std::max<qsizetype>(ubrk_preceding(it, int32_t(at)), 0);
        else
            at = previousCodePoint(text, at);
    }
    return at;
}

bool isBoundary(QStringView text, qsizetype at) {
    if (at <= 0 || at >= text.size())
        return at == 0 || at == text.size();
    if (plainBreak(text, at))
        return true;
    Breaks breaks(text);
    if (UBreakIterator *it = breaks.get())
        return ubrk_isBoundary(it, int32_t(at));
    return !text.at(at).isLowSurrogate() || !text.at(at - 1).isHighSurrogate();
}

qsizetype boundaryAtOrBefore(QStringView text, qsizetype at) {
    if (at <= 0 || at >= text.size())
        return std::clamp<qsizetype>(at, 0, text.size());
    if (plainBreak(text, at))
        return at;
    // ICU takes a place inside a pair of surrogates for the pair's start.
    if (text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
        --at;
    Breaks breaks(text);
    if (UBreakIterator *it = breaks.get())
        return ubrk_isBoundary(it, int32_t(at)) ? at : std::max<qsizetype>(ubrk_preceding(it, int32_t(at)), 0);
    return at;
}

qsizetype boundaryAfter(QStringView text, qsizetype at) {
    if (at < 0)
        return 0;
    if (at + 1 >= text.size())
        return text.size();
    if (plainBreak(text, at + 1))
        return at + 1;
    Breaks breaks(text);
    if (UBreakIterator *it = breaks.get())
        return orEnd(ubrk_following(it, int32_t(at)), text);
    return nextCodePoint(text, at);
}

Tally::Tally() : m_start(tallied) {
    ++tallies;
}

Tally::~Tally() {
    --tallies;
}

qint64 Tally::unitsRead() const {
    return tallied - m_start;
}

} // namespace tovrel::Characters
