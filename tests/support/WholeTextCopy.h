#pragma once

#include "design/WholeText.h"
#include "support/Patience.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

namespace tovrel::test {

// What Select All and Copy in a WholeText put on the clipboard.
inline QString copiedWhole(const WholeText *text) {
    QApplication::clipboard()->clear();
    text->view()->selectAll();
    text->view()->copy();
    return QApplication::clipboard()->text();
}

// Whether a place's text is taller than its view.
enum class Scrolls { yes, either };

// What keeps `shown` from being the whole of `text` where the operator reads
// it; empty when nothing does. The view holds the text as it came, copies it
// as it came and, where the text is taller than the view (as it must be with
// Scrolls::yes), scrolled to the end shows the text's last line at its
// bottom: the end of a long reason is in reach, not cut off.
inline QString notShownWhole(WholeText *shown, const QString &text, Scrolls scrolls) {
    if (!shown)
        return QStringLiteral("no WholeText");
    if (shown->text() != text)
        return QStringLiteral("it holds other text, ending: ") + shown->text().right(80);
    if (copiedWhole(shown) != text)
        return QStringLiteral("it copies other text");
    QPlainTextEdit *view = shown->view();
    QScrollBar *bar = view->verticalScrollBar();
    // Its lines are laid out a moment after it shows.
    if (scrolls == Scrolls::yes && !QTest::qWaitFor([bar] { return bar->maximum() > 0; }, kPatienceMs))
        return QStringLiteral("it does not scroll to the rest");
    if (bar->maximum() == 0)
        return {};
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QTextCursor bottom = view->cursorForPosition(QPoint(4, view->viewport()->height() - 4));
    bottom.movePosition(QTextCursor::StartOfLine);
    QTextCursor last(view->document());
    last.movePosition(QTextCursor::End);
    last.movePosition(QTextCursor::StartOfLine);
    if (bottom.position() != last.position())
        return QStringLiteral("scrolled to the end, its bottom line is not the last but: ") + bottom.block().text();
    return {};
}

} // namespace tovrel::test
