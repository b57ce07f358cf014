#pragma once

#include "design/BoundedTextEdit.h"
#include "support/Patience.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>
#include <QTextCursor>
#include <QUrl>

#include <algorithm>

namespace tovrel::test {

// One line of `units` letters without a blank: what Qt's editor lays out
// the slowest.
inline QString oneWord(qsizetype units) {
    return QString(units, QLatin1Char('w'));
}

// `units` letters in words of six, which an editor wraps into many lines.
inline QString words(int units) {
    QString text;
    text.reserve(units);
    for (int i = 0; i < units; ++i)
        text += i % 7 == 6 ? QChar(u' ') : QChar(u'a' + i % 26);
    return text;
}

// Puts `text` on the clipboard and presses the paste keys in `field`, as the
// operator does: the editor's own paste reads the clipboard.
inline void pasteInto(QWidget *field, const QString &text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// Drags `mime` in from another program over `target` and drops it at
// `point`, offered as `actions`: the enter, move and drop events a drag
// brings. Whether the target took the drop.
inline bool dropAt(QWidget *target, const QMimeData &mime, QPoint point, Qt::DropActions actions = Qt::CopyAction) {
    QDragEnterEvent enter(point, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(point, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(point, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Drags `data` from another program over `target` and drops it at `at`,
// offered as `offered` with Shift held (which proposes a move): what the
// target took it as at the enter, the move and the drop ("copy", "move",
// "link"), or "ignore" where it refused it; a drag refused goes no further.
inline QStringList takenAs(QWidget *target, const QMimeData &data, Qt::DropActions offered,
                           QPoint at = QPoint(4, 4)) {
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QStringList taken;
    for (QDropEvent *event : {static_cast<QDropEvent *>(&enter), static_cast<QDropEvent *>(&move), &drop}) {
        QCoreApplication::sendEvent(target, event);
        const Qt::DropAction action = event->isAccepted() ? event->dropAction() : Qt::IgnoreAction;
        taken.append(action == Qt::CopyAction   ? QStringLiteral("copy")
                     : action == Qt::MoveAction ? QStringLiteral("move")
                     : action == Qt::LinkAction ? QStringLiteral("link")
                                                : QStringLiteral("ignore"));
        if (action == Qt::IgnoreAction)
            break;
    }
    return taken;
}

// What a file manager drags: a file's address as a list of URLs, with a
// text that holds nothing.
inline void carryFile(QMimeData &data, const QUrl &file) {
    data.setUrls({file});
    data.setData(QStringLiteral("text/plain"), QByteArray());
}

// Drops `mime` on `field`'s text at `position` in the text, the end when -1.
inline bool dropInto(QPlainTextEdit *field, const QMimeData &mime, int position = -1) {
    QTextCursor at(field->document());
    at.movePosition(QTextCursor::End);
    if (position >= 0)
        at.setPosition(position);
    return dropAt(field->viewport(), mime, field->cursorRect(at).center());
}

inline bool dropInto(QPlainTextEdit *field, const QString &text, int position = -1) {
    QMimeData mime;
    mime.setText(text);
    return dropInto(field, mime, position);
}

// Drops `text` on a one-line `field` at `point`.
inline bool dropInto(QLineEdit *field, const QString &text, QPoint point) {
    QMimeData mime;
    mime.setText(text);
    return dropAt(field, mime, point);
}

// What is wrong with how `field` takes megabytes of one word, pasted after
// text typed into it and dropped before that text, and megabytes of emoji
// pasted after it; empty when nothing is. Each goes in cut to the field's
// bound, what was typed kept whole, and the note under the field says so.
inline QString megabytesFault(BoundedTextEdit *field) {
    const qsizetype most = field->mostCharacters();
    const QString typed = QStringLiteral("Typed first: ");
    const QString kept = oneWord(most - typed.size());
    const QString taken = QString::number(kept.size());
    const auto noteFault = [field](const QString &expected) -> QString {
        QLabel *note = field->noteLabel();
        if (!note)
            return QStringLiteral("the field has no note");
        if (!note->isVisible() || note->text() != expected)
            return QStringLiteral("the note reads \"%1\"%2").arg(note->text(), note->isVisible() ? "" : " (hidden)");
        // Under the field, within a line's reach of it, once the layouts
        // have followed the field's new height.
        const auto under = [field, note] {
            const QRect f(field->mapTo(field->window(), QPoint()), field->size());
            const QRect n(note->mapTo(note->window(), QPoint()), note->size());
            return n.top() > f.bottom() && n.top() <= f.bottom() + 40 && n.right() >= f.left() && n.left() <= f.right();
        };
        if (!QTest::qWaitFor(under, test::kPatienceMs))
            return QStringLiteral("the note is not under the field");
        return {};
    };

    field->setPlainText(QString());
    field->setFocus();
    QTest::keyClicks(field, typed);
    if (field->toPlainText() != typed)
        return QStringLiteral("typing gave \"%1\"").arg(field->toPlainText());
    pasteInto(field, oneWord(4'000'000));
    if (field->toPlainText() != typed + kept)
        return QStringLiteral("the paste left %1 characters").arg(field->toPlainText().size());
    if (QString fault = noteFault(
            QStringLiteral("Only the first %1 characters were pasted: this field holds at most %2 characters.")
                .arg(taken)
                .arg(most));
        !fault.isEmpty())
        return QStringLiteral("after the paste, ") + fault;

    field->setPlainText(typed);
    if (!dropInto(field, oneWord(3'000'000), 0))
        return QStringLiteral("the drop was refused");
    if (field->toPlainText() != kept + typed)
        return QStringLiteral("the drop left %1 characters").arg(field->toPlainText().size());
    if (QString fault = noteFault(
            QStringLiteral("Only the first %1 characters of the drop went in: this field holds at most %2 characters.")
                .arg(taken)
                .arg(most));
        !fault.isEmpty())
        return QStringLiteral("after the drop, ") + fault;

    // Emoji, which Qt lays out a thousand times slower, stop at a bound of
    // their own.
    const QString thumb = QString::fromUcs4(U"\U0001F44D");
    field->setPlainText(typed);
    field->moveCursor(QTextCursor::End);
    pasteInto(field, thumb.repeated(2'000'000));
    const qsizetype thumbs =
        std::min({field->mostEmoji(), most - typed.size(), (field->mostUnits() - typed.size()) / 2});
    if (field->toPlainText() != typed + thumb.repeated(thumbs))
        return QStringLiteral("the paste of emoji left %1 units").arg(field->toPlainText().size());
    const QString bound = thumbs == field->mostEmoji() ? QStringLiteral("%1 emoji").arg(thumbs)
                                                       : QStringLiteral("%1 characters").arg(most);
    if (QString fault =
            noteFault(QStringLiteral("Only the first %1 characters were pasted: this field holds at most %2.")
                          .arg(thumbs)
                          .arg(bound));
        !fault.isEmpty())
        return QStringLiteral("after the paste of emoji, ") + fault;
    return {};
}

} // namespace tovrel::test
