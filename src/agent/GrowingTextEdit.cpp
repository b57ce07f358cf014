/*
 * Sizes a plain text field to its own wrapped text. A change of the document's size or of the
 * widget's size leads to fit(), which takes a line count in pixels from wantedHeight() and fixes
 * the height; past the maximum the scroll bar takes over. Both size hints use the same figure, so
 * layouts agree with the fixed height.
 */
#include "agent/GrowingTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

namespace tovrel {

GrowingTextEdit::GrowingTextEdit(int minLines, int maxLines, bool submitsOnReturn, qsizetype mostCharacters,
                                 QWidget *parent)
    : BoundedTextEdit(mostCharacters, parent), m_minLines(minLines), m_maxLines(maxLines),
      m_submitsOnReturn(submitsOnReturn) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &GrowingTextEdit::fit);
    fit();
}

void GrowingTextEdit::setText(const QString &text) {
    if (text == value())
        return;
    setValue(text);
    moveCursor(QTextCursor::End);
}

int GrowingTextEdit::wantedHeight() const {
    // QPlainTextEdit's document layout counts wrapped lines per block.
    int lines = 0;
    // A block that has not been laid out can report no lines, so each block counts as at least
    // one.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    // std::clamp needs minLines to be no greater than maxLines. With bounds 1 and 5, line spacing
    // 16 and zero margins, eight wrapped lines give 5 * 16 + 4 = 84 pixels.
    lines = std::clamp(lines, m_minLines, m_maxLines);
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    const QMargins vm = viewportMargins();
    return lines * fm.lineSpacing() + m.top() + m.bottom() + vm.top() + vm.bottom() +
           2 * int(std::ceil(document()->documentMargin())) + 4;
}

void GrowingTextEdit::fit() {
    const int h = wantedHeight();
    // Fixing the height causes another resizeEvent() and so another fit(); this test ends the
    // round once the height is right.
    if (h != height() || minimumHeight() != h)
        setFixedHeight(h);
}

QSize GrowingTextEdit::sizeHint() const { return {BoundedTextEdit::sizeHint().width(), wantedHeight()}; }

QSize GrowingTextEdit::minimumSizeHint() const { return {40, wantedHeight()}; }

void GrowingTextEdit::resizeEvent(QResizeEvent *event) {
    BoundedTextEdit::resizeEvent(event);
    fit();
}

void GrowingTextEdit::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Control is not among these, so Control-Return submits, as does the keypad's Enter.
    const bool breaks = event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier);
    if (m_submitsOnReturn && enter && !breaks) {
        event->accept();
        Q_EMIT submitted();
        return;
    }
    BoundedTextEdit::keyPressEvent(event);
}

} // namespace tovrel
