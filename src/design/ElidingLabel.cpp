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
    setAccessibleName(text);
    elide();
    updateGeometry();
}

// Sized, measured and cut by the exact advance: the whole-pixel one is
// rounded to the nearest pixel and can be a fraction short of what the
// painter draws, which would cut the text at the label's own size.
QSize ElidingLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(fm.horizontalAdvance(m_line))) + m.left() + m.right() + 2 * margin(),
                 fontMetrics().height() + m.top() + m.bottom() + 2 * margin());
}

QSize ElidingLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    const QFontMetricsF fm(font());
    // Never narrower than its first letter and the ellipsis: a name is never
    // cut to a bare "…".
    const qreal least =
        std::min(fm.horizontalAdvance(m_line), fm.horizontalAdvance(TextLabel::elided(m_line, font(), 0)));
    return QSize(int(std::ceil(least)) + m.left() + m.right() + 2 * margin(), sizeHint().height());
}

void ElidingLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide() {
    const int room = contentsRect().width() - 2 * margin();
    const QFontMetricsF fm(font());
    // Laid out or not, a label never shows less than it can: before its
    // first size it holds the whole text.
    const QString shown =
        room <= 0 || fm.horizontalAdvance(m_line) <= room ? m_line : TextLabel::elided(m_line, font(), room);
    if (shown != text())
        QLabel::setText(shown);
    // Outside text, made into markup that shows it as written: a tooltip
    // reads markup in whatever looks like it, and escaping alone shows the
    // escapes when nothing does.
    setToolTip(shown == m_full ? QString()
                               : Qt::convertFromPlainText(ShownText::capped(m_full), Qt::WhiteSpaceNormal));
}

} // namespace tovrel
