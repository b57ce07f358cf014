#include "design/WrapLabel.h"

#include "core/ShownText.h"
#include "design/TextLabel.h"

#include <QFontMetrics>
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
    QList<int> cuts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        if (end <= 0 || end >= laid.size())
            continue;
        // Where the words themselves allow a break (a space, a hyphen, a
        // break of the text's own) the label's word wrap breaks too; inside
        // a word it needs one put there.
        breaks.setPosition(end);
        if (!breaks.isAtBoundary() && !breaksLine(laid.at(end - 1)))
            cuts.append(end);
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
