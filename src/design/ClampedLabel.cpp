#include "design/ClampedLabel.h"

#include "core/Characters.h"
#include "core/ShownText.h"
#include "design/TextLabel.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QList>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tovrel {

namespace {

constexpr int kPreferredWidth = 480;
// How many characters of a line are laid out first.
constexpr qsizetype kFirstTry = 8;

// Where the most whole characters at the start of `part` that fit in `width`
// end: at least one, so a line always takes something.
qsizetype fittingHead(QStringView part, const QFontMetricsF &fm, int width) {
    QList<qsizetype> ends;
    Characters::Walk walk(part);
    for (qsizetype end = walk.next(); end >= 0; end = walk.next())
        ends.append(end);
    qsizetype most = 1;
    for (qsizetype fewest = ends.size(); most < fewest;) {
        const qsizetype tried = (most + fewest + 1) / 2;
        if (fm.horizontalAdvance(part.first(ends.at(tried - 1)).toString()) <= width)
            most = tried;
        else
            fewest = tried - 1;
    }
    return ends.value(most - 1, part.size());
}

} // namespace

ClampedLabel::ClampedLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(parent), m_full(ShownText::capped(text)), m_maxLines(std::max(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setText(clamped(kPreferredWidth));
    setAccessibleName(text);
}

void ClampedLabel::setFullText(const QString &text) {
    setAccessibleName(text);
    const QString full = ShownText::capped(text);
    if (full == m_full)
        return;
    m_full = full;
    forgetLayouts();
    // Until a layout has given it a width, it shows what the width it asks
    // for would; the first resize then breaks the lines at its own.
    setText(clamped(testAttribute(Qt::WA_Resized) ? innerWidth(width()) : kPreferredWidth));
    updateGeometry();
}

void ClampedLabel::forgetLayouts() {
    m_laid.fill(Laid{});
    m_widest = -1;
}

const QStringList &ClampedLabel::linesAt(int width) const {
    for (const Laid &laid : m_laid) {
        if (laid.width == width)
            return laid.lines;
    }
    Laid &laid = m_laid[m_nextLaid];
    m_nextLaid = (m_nextLaid + 1) % m_laid.size();
    laid = Laid{width, lines(width)};
    return laid.lines;
}

// Where the line that begins at `start` ends: where Qt wraps it, at a word
// boundary or inside a word wider than the line, then moved to a place
// between two characters as Unicode has them. Only enough of the paragraph is
// laid out to know: a few characters first, then as many as the width they
// took says a line holds and a quarter more, until the line ends before the
// part laid out does (what follows cannot move it then).
qsizetype ClampedLabel::lineEnd(qsizetype start, qsizetype paragraphEnd, int width) const {
    const QStringView paragraph = QStringView(m_full).mid(start, paragraphEnd - start);
    if (paragraph.isEmpty())
        return start;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qsizetype part = 0;
    qsizetype end = 0;
    bool tooWide = false;
    for (qsizetype n = kFirstTry;;) {
        part = Characters::endOfFirst(paragraph, n);
        QTextLayout layout(paragraph.first(part).toString(), font());
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        end = line.textLength();
        const qreal natural = line.naturalTextWidth();
        layout.endLayout();
        m_laidOut += part;
        // A line wider than the label is one Qt found no place to break in:
        // it is broken below, whatever follows.
        tooWide = natural > width;
        if (end < part || part == paragraph.size() || tooWide)
            break;
        n = std::max(2 * n, qsizetype(1.25 * n * width / std::max(natural, 1.0)) + 1);
    }
    if (tooWide)
        end = fittingHead(paragraph.first(end), QFontMetricsF(font()), width);
    else if (!Characters::isBoundary(paragraph, end))
        end = std::max(Characters::boundaryAtOrBefore(paragraph, end), Characters::boundaryAfter(paragraph, 0));
    return start + end;
}

QStringList ClampedLabel::lines(int width) const {
    ++m_layouts;
    width = std::max(width, QFontMetrics(font()).averageCharWidth());
    QStringList out;
    qsizetype start = 0;
    for (;;) {
        if (out.size() + 1 == m_maxLines) {
            // The last line allowed takes the rest of the text, on one line,
            // cut to fit.
            out.append(TextLabel::elided(m_full.mid(start), font(), width).trimmed());
            break;
        }
        qsizetype paragraphEnd = m_full.indexOf(QLatin1Char('\n'), start);
        if (paragraphEnd < 0)
            paragraphEnd = m_full.size();
        const qsizetype end = lineEnd(start, paragraphEnd, width);
        out.append(m_full.mid(start, end - start).trimmed());
        start = end == paragraphEnd ? end + 1 : end;
        if (start > m_full.size())
            break;
    }
    return out;
}

QString ClampedLabel::clamped(int width) const {
    return linesAt(width).join(QLatin1Char('\n'));
}

int ClampedLabel::innerWidth(int width) const {
    const QMargins m = contentsMargins();
    return width - m.left() - m.right() - 2 * margin();
}

int ClampedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const QFontMetrics fm(font());
    return int(linesAt(innerWidth(width)).size()) * fm.lineSpacing() + m.top() + m.bottom() + 2 * margin();
}

QSize ClampedLabel::sizeHint() const {
    if (m_widest < 0) {
        // Measured only as far as the width it asks for at most.
        m_widest = 0;
        for (const QString &line : m_full.split(QLatin1Char('\n')))
            m_widest = std::max(m_widest, int(std::ceil(TextLabel::widthUpTo(line, font(), kPreferredWidth))));
    }
    const QMargins m = contentsMargins();
    const int width = std::min(m_widest + 2, kPreferredWidth) + m.left() + m.right() + 2 * margin();
    return QSize(width, heightForWidth(width));
}

QSize ClampedLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.averageCharWidth() * 4, fm.lineSpacing());
}

void ClampedLabel::resizeEvent(QResizeEvent *event) {
    const QString shown = clamped(innerWidth(event->size().width()));
    if (shown != text())
        setText(shown);
    QLabel::resizeEvent(event);
}

void ClampedLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    // Lines broken and measured in the old font say nothing of the new one.
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
        setText(clamped(testAttribute(Qt::WA_Resized) ? innerWidth(width()) : kPreferredWidth));
    }
}

} // namespace tovrel
