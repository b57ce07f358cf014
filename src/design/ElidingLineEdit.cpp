#include "design/ElidingLineEdit.h"

#include "core/ShownText.h"
#include "design/TextLabel.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace tovrel {

namespace {

// The line edit's own margins around its text, inside its contents rect.
constexpr int kHorizontalMargin = 2;
// Wider than any screen: a text past it asks for this much, and its field is
// squeezed as a longer one would be.
constexpr qreal kMostHintedWidth = 16'384;

} // namespace

ElidingLineEdit::ElidingLineEdit(QWidget *parent) : BoundedLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] {
        updateGeometry();
        showTip();
    });
}

QRect ElidingLineEdit::lineRect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    // The mark of a value kept in part sits at the end, over no text.
    if (const QRect mark = restMark(); !mark.isNull())
        r.setRight(std::min(r.right(), mark.left() - 1));
    return r.adjusted(kHorizontalMargin, 0, -kHorizontalMargin, 0);
}

bool ElidingLineEdit::isElided() const {
    if (m_editing || echoMode() != QLineEdit::Normal || text().isEmpty())
        return false;
    // Asked at every paint: only as much of the text is measured as it
    // takes to know.
    const qreal room = lineRect().width();
    return TextLabel::widthUpTo(text(), font(), room) > room;
}

QSize ElidingLineEdit::sizeHint() const {
    // The whole text (rounded up, never a fraction short) and what the line
    // edit puts around it; at least what a line edit asks for.
    const QSize base = BoundedLineEdit::sizeHint();
    const int around = width() - lineRect().width();
    const int whole = int(std::ceil(TextLabel::widthUpTo(text(), font(), kMostHintedWidth))) + around;
    return {std::max(base.width(), whole), base.height()};
}

void ElidingLineEdit::paintEvent(QPaintEvent *event) {
    if (!isElided()) {
        BoundedLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
    const QRect line = lineRect();
    p.setClipRect(line);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const QString shown = TextLabel::elided(text(), font(), line.width());
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void ElidingLineEdit::focusInEvent(QFocusEvent *event) {
    BoundedLineEdit::focusInEvent(event);
    m_editing = true;
    showTip();
    update();
}

void ElidingLineEdit::focusOutEvent(QFocusEvent *event) {
    BoundedLineEdit::focusOutEvent(event);
    // Focus that goes to a menu of the field's (its context menu, whose Cut
    // and Delete act on the selection) comes back to the field as it was:
    // Qt keeps the selection then too. Left alone again, the field reads
    // from its start.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    m_editing = false;
    setCursorPosition(0);
    showTip();
    update();
}

void ElidingLineEdit::resizeEvent(QResizeEvent *event) {
    BoundedLineEdit::resizeEvent(event);
    showTip();
}

void ElidingLineEdit::changeEvent(QEvent *event) {
    BoundedLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        showTip();
    }
}

void ElidingLineEdit::showTip() {
    // Outside text, made into markup that shows it as written.
    setToolTip(isElided() ? Qt::convertFromPlainText(ShownText::capped(text()), Qt::WhiteSpaceNormal) : QString());
}

} // namespace tovrel
