#include "design/ElidingLabel.h"

#include "core/ShownText.h"
#include "design/TextLabel.h"

#include <QFontMetricsF>
#include <QResizeEvent>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace tovrel {

ElidingLabel::ElidingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QLabel(parent), m_full(text), m_line(ShownText::oneLine(text)) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    TextLabel::setColor(this, color);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleName(text);
    elide();
}

void ElidingLabel::setFullText(const QString &text) {
    if (text == m_full)
        return;
    m_full = text;
    m_line = ShownText::oneLine(text);
    forgetWidths();
    setAccessibleName(text);
    elide();
    updateGeometry();
}

// Sized, measured and cut by the exact advance: the whole-pixel one is
// rounded to the nearest pixel and can be a fraction short of what the
// painter draws, which would cut the text at the label's own size.
QSize ElidingLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const qreal natural = sizePolicy().horizontalPolicy() == QSizePolicy::Ignored ? widthAsShown() : naturalWidth();
    return QSize(int(std::ceil(natural)) + m.left() + m.right() + 2 * margin(),
                 fontMetrics().height() + m.top() + m.bottom() + 2 * margin());
}

QSize ElidingLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    if (m_least < 0) {
        // Never narrower than its first letter and the ellipsis: a name is
        // never cut to a bare "…".
        const qreal cut = QFontMetricsF(font()).horizontalAdvance(TextLabel::elided(m_line, font(), 0));
        m_least = std::min(cut, TextLabel::widthUpTo(m_line, font(), cut));
    }
    return QSize(int(std::ceil(m_least)) + m.left() + m.right() + 2 * margin(), sizeHint().height());
}

qreal ElidingLabel::naturalWidth() const {
    if (m_natural < 0)
        m_natural = QFontMetricsF(font()).horizontalAdvance(m_line);
    return m_natural;
}

qreal ElidingLabel::widthAsShown() const {
    // A row that ignores the width a label asks for (a card's name) learns
    // it only as far as the label shows: its whole width where it fits, else
    // some more than it has. The line is not shaped whole for nothing, which
    // for a name of thousands of emoji is hundreds of them.
    const int room = std::max(contentsRect().width() - 2 * margin(), 0);
    if (m_shownFor != room) {
        m_shownFor = room;
        m_shown = TextLabel::widthUpTo(m_line, font(), room);
    }
    return m_shown;
}

void ElidingLabel::forgetWidths() {
    m_natural = -1;
    m_least = -1;
    m_shownFor = -1;
}

void ElidingLabel::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange)
        forgetWidths();
    QLabel::changeEvent(event);
}

void ElidingLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide() {
    const int room = contentsRect().width() - 2 * margin();
    // Laid out or not, a label never shows less than it can: before its
    // first size it holds the whole text.
    const QString shown = room <= 0 ? m_line : TextLabel::elided(m_line, font(), room);
    if (shown != text())
        QLabel::setText(shown);
    // Outside text, made into markup that shows it as written: a tooltip
    // reads markup in whatever looks like it, and escaping alone shows the
    // escapes when nothing does.
    setToolTip(shown == m_full ? QString()
                               : Qt::convertFromPlainText(ShownText::capped(m_full), Qt::WhiteSpaceNormal));
}

} // namespace tovrel
