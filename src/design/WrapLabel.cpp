#include "design/WrapLabel.h"

#include "core/Characters.h"
#include "core/ShownText.h"
#include "design/TextLabel.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <climits>

namespace tovrel {

namespace {

bool breaksLine(QChar c) {
    return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Where a line of the layout runs past `width` (Qt's own finder takes a run
// of Tamil conjuncts or of emoji joined twice for one character, and finds
// no place to break it): breaks between characters inside it, each part as
// many whole characters as fit, at least one.
void breakWithin(const QString &laid, qsizetype start, qsizetype end, const QFontMetricsF &fm, int width,
                 QList<qsizetype> &cuts) {
    qsizetype from = start;
    while (fm.horizontalAdvance(laid.mid(from, end - from)) > width) {
        QList<qsizetype> ends;
        Characters::Walk walk(QStringView(laid).mid(from, end - from));
        for (qsizetype e = walk.next(); e >= 0; e = walk.next())
            ends.append(from + e);
        if (ends.size() < 2)
            return;
        qsizetype most = 1; // characters of the part: at least one
        for (qsizetype fewest = ends.size() - 1; most < fewest;) {
            const qsizetype tried = (most + fewest + 1) / 2;
            if (fm.horizontalAdvance(laid.mid(from, ends.at(tried - 1) - from)) <= width)
                most = tried;
            else
                fewest = tried - 1;
        }
        from = ends.at(most - 1);
        if (cuts.isEmpty() || from > cuts.last())
            cuts.append(from);
    }
}

} // namespace

WrapLabel::WrapLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    TextLabel::setColor(this, color);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFullText(text);
}

void WrapLabel::setFullText(const QString &text) {
    // Outside text is cut by characters and lines before it is laid out:
    // breaking a text of kilobytes into lines would hold the page.
    m_full = ShownText::capped(text);
    forgetLayouts();
    // A label not shown yet has no width of its own: the breaks come with
    // the first resize it gets when it is.
    setText(isVisible() ? laidAt(innerWidth(width())).shown : m_full);
    updateGeometry();
}

void WrapLabel::forgetLayouts() {
    m_laid.fill(Laid{});
    m_widest = -1;
}

WrapLabel::Laid &WrapLabel::laidAt(int width) const {
    for (Laid &laid : m_laid) {
        if (laid.width == width)
            return laid;
    }
    Laid &laid = m_laid[m_nextLaid];
    m_nextLaid = (m_nextLaid + 1) % m_laid.size();
    laid = Laid{width, shownAt(width), -1};
    return laid;
}

void WrapLabel::setPreferredWidth(int width) {
    m_preferred = width;
    updateGeometry();
}

int WrapLabel::innerWidth(int width) const {
    const QMargins m = contentsMargins();
    return width - m.left() - m.right() - 2 * margin();
}

QString WrapLabel::shownAt(int width) const {
    if (m_full.isEmpty())
        return m_full;
    ++m_layouts;
    width = std::max(width, QFontMetrics(font()).averageCharWidth());
    // The layout's own line breaks, one character each, so its positions
    // are those of the text.
    QString laid = m_full;
    for (QChar &c : laid) {
        if (c == QLatin1Char('\n'))
            c = QChar::LineSeparator;
    }
    QTextLayout layout(laid, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, laid);
    QList<qsizetype> cuts;
    const QFontMetricsF fm(font());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        if (line.naturalTextWidth() > width)
            breakWithin(laid, line.textStart(), end, fm, width, cuts);
        if (end <= 0 || end >= laid.size())
            continue;
        // Where the words themselves allow a break (a space, a hyphen, a
        // break of the text's own) the label's word wrap breaks too; inside
        // a word it needs one put there, between two characters: Qt's own
        // finder can end a line inside one (between a letter and its marks).
        breaks.setPosition(end);
        if (breaks.isAtBoundary() || breaksLine(laid.at(end - 1)))
            continue;
        qsizetype cut = Characters::boundaryAtOrBefore(laid, end);
        if (cut <= line.textStart())
            cut = Characters::boundaryAfter(laid, end - 1); // one character wider than the line
        if (cut < laid.size() && (cuts.isEmpty() || cut > cuts.last()))
            cuts.append(cut);
    }
    layout.endLayout();
    QString shown = m_full;
    for (auto it = cuts.crbegin(); it != cuts.crend(); ++it)
        shown.insert(*it, QLatin1Char('\n'));
    return shown;
}

int WrapLabel::heightForWidth(int width) const {
    const int inner = innerWidth(width);
    const QMargins m = contentsMargins();
    Laid &laid = laidAt(inner);
    if (laid.height < 0) {
        const QFontMetrics fm(font());
        // The measure QLabel itself takes of a wrapped text, on the text it
        // would show at that width. Its lines, and so its height, are the
        // same whatever the alignment.
        const QRect need = fm.boundingRect(QRect(0, 0, std::max(inner, 1), INT_MAX / 4),
                                           int(alignment()) | Qt::TextWordWrap, laid.shown);
        laid.height = std::max(need.height(), fm.height());
    }
    return laid.height + m.top() + m.bottom() + 2 * margin();
}

QSize WrapLabel::sizeHint() const {
    if (m_widest < 0) {
        const QFontMetrics fm(font());
        m_widest = 0;
        for (const QString &line : m_full.split(QLatin1Char('\n')))
            m_widest = std::max(m_widest, fm.horizontalAdvance(line));
    }
    const QMargins m = contentsMargins();
    const int width = std::min(m_widest + 2, m_preferred) + m.left() + m.right() + 2 * margin();
    return {width, heightForWidth(width)};
}

QSize WrapLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    const int width = std::min(sizeHint().width(), fm.averageCharWidth() * 4 + m.left() + m.right() + 2 * margin());
    return {width, fm.height() + m.top() + m.bottom() + 2 * margin()};
}

void WrapLabel::resizeEvent(QResizeEvent *event) {
    const QString shown = laidAt(innerWidth(event->size().width())).shown;
    if (shown != text())
        setText(shown);
    QLabel::resizeEvent(event);
}

void WrapLabel::changeEvent(QEvent *event) {
    // Lines broken and measured in the old font say nothing of the new one.
    if (event->type() == QEvent::FontChange)
        forgetLayouts();
    QLabel::changeEvent(event);
}

} // namespace tovrel
