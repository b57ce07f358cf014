#include "design/TextLabel.h"

#include "core/Characters.h"
#include "core/ShownText.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QList>

#include <algorithm>

namespace tovrel::TextLabel {

namespace {

constexpr QChar kEllipsis(0x2026);
// How many characters of a line are shaped first to learn whether it is
// wider than a room; each further try shapes twice as many.
constexpr qsizetype kFirstTry = 8;
// Shaping rounds differently from one length to another: a part counts as
// wider than a room only past this much more.
constexpr qreal kSlack = 1;
// A line this short (a name of a few words, most names) is shaped whole at
// once: one shaping tells whether it fits, where trying its first
// characters first would shape it two or three times. Not one with Qt's
// separator of length variants (U+009C), which Qt measures and elides as
// several texts.
constexpr qsizetype kShortLine = 64;
bool shortLine(const QString &line) {
    return line.size() <= kShortLine && !line.contains(QChar(0x9C));
}

// Where the first characters of `line` that are together wider than `width`
// end, or the line's size where it is not wider. Each glyph shaped costs
// (a colour emoji's picture is decoded for every one), so a name of
// thousands of emoji costs what its first few that show do.
qsizetype headWiderThan(const QString &line, const QFontMetricsF &fm, qreal width) {
    if (shortLine(line) && fm.horizontalAdvance(line) <= width + kSlack)
        return line.size();
    for (qsizetype n = kFirstTry;; n *= 2) {
        const qsizetype end = Characters::endOfFirst(line, n);
        if (end == line.size() || fm.horizontalAdvance(line.left(end)) > width + kSlack)
            return end;
    }
}

// The same from the line's end: where its last characters that are wider
// than `width` begin, or 0.
qsizetype tailWiderThan(const QString &line, const QFontMetricsF &fm, qreal width) {
    for (qsizetype n = kFirstTry;; n *= 2) {
        const qsizetype start = Characters::startOfLast(line, n);
        if (start == 0 || fm.horizontalAdvance(line.mid(start)) > width + kSlack)
            return start;
    }
}

// What of `line` can show when it is elided to `width` in `mode`: the line,
// or where it is wider, the characters at the end or ends it keeps, each
// part alone wider than the room.
QString enoughOf(const QString &line, const QFontMetricsF &fm, qreal width, Qt::TextElideMode mode) {
    switch (mode) {
    case Qt::ElideRight:
        return line.left(headWiderThan(line, fm, width));
    case Qt::ElideLeft:
        return line.mid(tailWiderThan(line, fm, width));
    case Qt::ElideMiddle: {
        const qsizetype head = headWiderThan(line, fm, width);
        const qsizetype tail = head == line.size() ? 0 : tailWiderThan(line, fm, width);
        return head < tail ? line.left(head) + line.mid(tail) : line;
    }
    case Qt::ElideNone:
        break;
    }
    return line;
}

// Where `elided` (Qt's elision of `line`, or of the part of it enoughOf()
// kept) puts its ellipsis, as it reads: a start of the line, "…" and an end
// of it. -1 where it does not read so.
qsizetype ellipsisIn(const QString &elided, const QString &line, Qt::TextElideMode mode) {
    const auto reads = [&](qsizetype at) {
        return elided.at(at) == kEllipsis && line.startsWith(QStringView(elided).first(at)) &&
               line.endsWith(QStringView(elided).mid(at + 1)) && elided.size() - 1 <= line.size();
    };
    if (elided.isEmpty())
        return -1;
    if (mode == Qt::ElideRight)
        return reads(elided.size() - 1) ? elided.size() - 1 : -1;
    if (mode == Qt::ElideLeft)
        return reads(0) ? 0 : -1;
    // In the middle: at most as far in as the two agree.
    qsizetype at = std::mismatch(elided.cbegin(), elided.cend(), line.cbegin(), line.cend()).first - elided.cbegin();
    for (at = std::min(at, elided.size() - 1); at >= 0; --at)
        if (reads(at))
            return at;
    return -1;
}

// Qt elides where its own finder puts characters apart, which is at times
// inside a character (between a Devanagari letter and its marks, inside an
// emoji sequence): the kept start is made to end, and the kept end to begin,
// where a character does by Unicode's rules. A character Qt cut into (most
// often before a mark, which takes no room) is kept whole where it still
// fits, and else left out.
QString onCharacters(const QString &elided, const QString &line, const QFontMetricsF &fm, qreal width,
                     Qt::TextElideMode mode) {
    if (mode == Qt::ElideNone || elided == line)
        return elided;
    const qsizetype at = ellipsisIn(elided, line, mode);
    if (at < 0)
        return elided;
    qsizetype head = at;
    qsizetype tail = line.size() - (elided.size() - at - 1);
    const auto shown = [&](qsizetype h, qsizetype t) { return line.left(h) + kEllipsis + line.mid(t); };
    const auto fits = [&](qsizetype h, qsizetype t) { return fm.horizontalAdvance(shown(h, t)) <= width; };
    if (!Characters::isBoundary(line, head)) {
        const qsizetype whole = Characters::boundaryAfter(line, head);
        head = whole <= tail && fits(whole, tail) ? whole : Characters::boundaryAtOrBefore(line, head);
    }
    if (!Characters::isBoundary(line, tail)) {
        const qsizetype whole = Characters::boundaryAtOrBefore(line, tail);
        tail = whole >= head && fits(head, whole) ? whole : Characters::boundaryAfter(line, tail);
    }
    return shown(head, tail);
}

// Elided by whole characters where Qt's elision kept none or does not fit
// (its own finder can take a line of emoji sequences for one character and
// then keeps nothing, or all): as many as fit with the ellipsis, at the end
// `mode` keeps, half on each side in the middle. Where not one fits, the
// first code points of the first, at least one, so the text still shows
// what it begins with.
QString byCharacters(const QString &line, const QFontMetricsF &fm, qreal width, Qt::TextElideMode mode) {
    // Where a kept start may end and a kept end may begin, one more character
    // at each step: only among the characters that alone are wider than the
    // room.
    QList<qsizetype> heads{0};
    if (mode != Qt::ElideLeft) {
        Characters::Walk walk(QStringView(line).first(headWiderThan(line, fm, width)));
        for (qsizetype end = walk.next(); end >= 0; end = walk.next())
            heads.append(end);
    }
    QList<qsizetype> tails{line.size()};
    if (mode == Qt::ElideLeft || mode == Qt::ElideMiddle) {
        const qsizetype from = tailWiderThan(line, fm, width);
        QList<qsizetype> starts{from};
        Characters::Walk walk(QStringView(line).mid(from));
        for (qsizetype end = walk.next(); end >= 0; end = walk.next())
            starts.append(from + end);
        starts.removeLast();
        std::reverse(starts.begin(), starts.end());
        tails += starts;
    }
    // The start and end that keep `k` characters, -1 where there are not so many.
    const auto kept = [&](qsizetype k) -> std::pair<qsizetype, qsizetype> {
        const qsizetype front = mode == Qt::ElideLeft ? 0 : mode == Qt::ElideMiddle ? (k + 1) / 2 : k;
        const qsizetype back = k - front;
        if (front >= heads.size() || back >= tails.size() || heads.at(front) > tails.at(back))
            return {-1, -1};
        return {heads.at(front), tails.at(back)};
    };
    const auto shown = [&](std::pair<qsizetype, qsizetype> at) {
        return line.left(at.first) + kEllipsis + line.mid(at.second);
    };
    qsizetype most = 0; // characters known to fit
    for (qsizetype fewest = heads.size() + tails.size() - 2; most < fewest;) {
        const qsizetype tried = (most + fewest + 1) / 2;
        const auto at = kept(tried);
        if (at.first >= 0 && fm.horizontalAdvance(shown(at)) <= width)
            most = tried;
        else
            fewest = tried - 1;
    }
    if (most > 0)
        return shown(kept(most));
    const qsizetype first = Characters::endOfFirst(line, 1);
    const auto pointEnd = [&line](qsizetype at) {
        return at + (line.at(at).isHighSurrogate() && at + 1 < line.size() ? 2 : 1);
    };
    const auto fits = [&](qsizetype end) { return fm.horizontalAdvance(line.left(end) + kEllipsis) <= width; };
    qsizetype end = pointEnd(0);
    for (int n = 1; n < ShownText::kClusterCodePoints && end < first && fits(pointEnd(end)); ++n)
        end = pointEnd(end);
    return line.left(end) + kEllipsis;
}

} // namespace

void setColor(QWidget *widget, const QColor &color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

void fitToRow(QLabel *label) {
    // A minimum of its own overrides the label's minimum size hint, which is
    // the text's width (a wrapped label's longest word): kept while it is
    // one a real name can have, so the row shows it whole, and bounded
    // beyond, so no text can widen the row without end.
    constexpr int widest = 320;
    label->setMinimumWidth(0);
    label->setMinimumWidth(std::min(label->minimumSizeHint().width(), widest));
}

void setShown(QLabel *label, const QString &text) {
    label->setText(label->wordWrap() ? ShownText::capped(text) : ShownText::oneLine(text));
}

QLabel *make(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(ShownText::capped(text));
    label->setFont(font);
    setColor(label, color);
    return label;
}

qreal widthUpTo(const QString &line, const QFont &font, qreal most) {
    const QFontMetricsF fm(font);
    const qsizetype end = headWiderThan(line, fm, most);
    return end == line.size() ? fm.horizontalAdvance(line) : most + 1;
}

QString elided(const QString &text, const QFont &font, qreal width, Qt::TextElideMode mode) {
    const QString line = ShownText::oneLine(text);
    const QFontMetricsF fm(font);
    if (shortLine(line) && fm.horizontalAdvance(line) <= width)
        return line;
    const QString out =
        onCharacters(fm.elidedText(enoughOf(line, fm, width, mode), mode, width), line, fm, width, mode);
    if (line.isEmpty() || line == QString(kEllipsis) || out == line)
        return out;
    if (!out.isEmpty() && out != QString(kEllipsis) && fm.horizontalAdvance(out) <= width + kSlack)
        return out;
    return byCharacters(line, fm, width, mode);
}

} // namespace tovrel::TextLabel
