#pragma once

#include "design/HiddenRest.h"
#include "design/TextBound.h"

#include <QPlainTextEdit>
#include <QPointer>

class QLabel;

namespace tovrel {

// A text editor of several lines that takes at most a bound of characters
// from the operator, however the text arrives: typed, from an input method,
// pasted or dropped. Qt lays out a long line of text without blanks in time
// that grows faster than its length (a paste of 100,000 such characters held
// the window for seconds, of 4 MB for minutes), so a paste or a drop is cut
// before the editor sees it, where a character ends (TextBound), and the
// note under the field says what was left out. Nothing already in the
// field is touched: the cut text goes in at the cursor, over the selection,
// as any paste does, and a field at its bound takes nothing.
//
// Text set by the program (setPlainText) is not cut: what it holds comes
// from somewhere that keeps it whole. Where it is longer than the bound, the
// operator can still change it, by any edit that leaves it no longer.
//
// A drop that is cut is taken as a copy, and while a drag that would be cut
// is over the field the field offers only a copy: the editor it was dragged
// from, in this app or another program, keeps all of it.
//
// A value from outside goes in with setValue() and comes back with value():
// one longer than mostShownCharacters is shown in part, its start, and the
// rest is kept unshown (HiddenRest), said so under the field; Qt lays out a
// long paragraph in time that grows with the square of its length (a role
// of a million characters from the farm held the window for a minute).
// toPlainText() and Qt's signals see only what the field shows. All it shows,
// selected, is the value: copied, cut or dragged away, the whole value goes;
// replaced or deleted, the rest goes with it, as it does when the field is
// left showing nothing, and undo brings it back.
//
// A drop goes in without Qt's editor scrolling to it halfway: Qt 6.4's
// editor kept the cursor in view inside the drop's edit step, while the
// layout still held the text before the drop, and a drop onto a field
// scrolled down whose text reached past the old end read a line that was
// not there and crashed. The field scrolls to the drop once it is in.
class BoundedTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    // At most `mostCharacters` characters and twice as many UTF-16 units (a
    // character of many code points, a letter under dozens of marks, costs
    // its layout what they do), and at most mostEmoji() of them drawn as
    // colour emoji, which Qt lays out a thousand times slower than letters.
    explicit BoundedTextEdit(qsizetype mostCharacters, QWidget *parent = nullptr);

    // The colour emoji a field takes unless told otherwise (no more than its
    // characters).
    static constexpr qsizetype defaultMostEmoji = TextBound::defaultMostEmoji;

    qsizetype mostCharacters() const { return m_mostCharacters; }
    qsizetype mostUnits() const { return 2 * m_mostCharacters; }
    qsizetype mostEmoji() const { return m_mostEmoji; }
    void setMostEmoji(qsizetype most);

    // Puts `text` in place of the whole text as a paste over all of it would
    // go in: cut to the bound, with the note, the cursor at its end. For text
    // the program hands the operator to edit, such as a reply loaded into a
    // prompt, which may be longer than any the operator could paste. The
    // text is its own copy: the field's change may change where it came from.
    void takeAsPaste(QString text);

    // The most characters of a value from outside the field shows, when it
    // takes fewer from the operator: a paragraph of 20,000 letters without a
    // blank takes Qt about 20 ms to lay out at each key.
    static constexpr qsizetype mostShownCharacters = 20'000;

    // The value as the operator sees it edited: what the field shows and,
    // after it, the rest it keeps unshown.
    QString value() const;
    // Puts a value from outside in, whole however long it is: shown whole
    // within the shown bound (and the field's emoji), otherwise its start,
    // cut where a character ends.
    void setValue(const QString &value);
    // Whether the field keeps part of its value unshown.
    bool holdsRest() const { return m_rest.holds(); }

    // The sentence about the last insertion that was cut, until the text
    // changes again; empty otherwise.
    QString note() const { return m_note; }
    // A label that shows note(), or while there is none and the field keeps
    // a rest unshown, says so; it hides while it has nothing to say. For the
    // host to place under the field. One per field.
    QLabel *makeNoteLabel(QWidget *parent);
    QLabel *noteLabel() const;

Q_SIGNALS:
    void noteChanged(const QString &note);

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    TextBound bound() const;
    // How much of `inserted` fits at `from`, over the text up to `to`.
    TextBound::Fit room(QStringView inserted, qsizetype from, qsizetype to) const;
    // How much of `inserted` fits at the cursor, over its selection.
    TextBound::Fit room(QStringView inserted) const;
    // Offers only a copy while the drag over the field would be cut where
    // it is.
    void offerCopyWhereCut(QDragMoveEvent *event);
    // Whether `event` moves text within the field.
    bool movesWithin(const QDropEvent *event) const;
    // Whether all the field shows is selected while it keeps a rest: what
    // is selected is the whole value.
    bool selectsWholeValue() const;
    // room(), while the operator can edit the text.
    TextBound::Room editableRoom() const;
    // Puts in as much of `text` as fits at the cursor, over its selection,
    // as a paste; the note says what did not.
    void insertText(const QString &text);
    void setNote(const QString &note);
    // What the note label says now.
    void showNote();
    // The document changed, by an edit, an undo or a redo, the program's
    // setPlainText, or only in how a line is laid out (an input method's
    // composition): whether the rest is taken where the document's undo
    // history stands now. `lengthChanged`: whether the text is longer or
    // shorter than before. Whether the text changed: not when a composition
    // was only laid out anew.
    bool followChange(bool lengthChanged);
    // Whether all the field shows, and something, is selected.
    bool selectsAllShown() const;

    qsizetype m_mostCharacters;
    qsizetype m_mostEmoji;
    QString m_note;
    QPointer<QLabel> m_noteLabel;
    TextBound::DragText m_dragged;
    bool m_dropping = false;
    bool m_moving = false;  // while a drop moves text within the field
    bool m_dropCut = false; // whether the drop under way was cut
    int m_noteRevision = -1; // the document's revision when the note was set
    HiddenRest m_rest;
    // Where in the document's undo history each edit that took the rest
    // lies: it is done while the document has more undo steps than that
    // (QTextDocument::availableUndoSteps counts Qt's own records, which undo
    // and redo walk; an edit adds records or grows the last). So the rest
    // comes and goes with the very step of Qt's that took it, and a change
    // tells what it was by the count: fewer, an undo; a record added (Qt
    // says so: undoCommandAdded), or the last grown (the text longer or
    // shorter), an edit; more and none added, a redo; the same count and
    // the same length, no edit (a composition, which Qt keeps out of the
    // document). Text the program sets comes with the history off.
    QList<int> m_takenAt;
    int m_undoSteps = 0; // the document's count after the last change
    int m_revision = -1; // the document's revision after the last change
    bool m_wasEmpty = true;
    bool m_commandAdded = false; // the change made a record of its own
    // Whether all the field shows is selected, as the next edit finds it.
    bool m_allSelected = false;
    bool m_settingValue = false;
    bool m_inInputMethod = false;
    // The selection an input method's composition took away as it began,
    // which its commit goes in place of, until the composition ends.
    QString m_composedOver;
    bool m_relaying = false; // while the lines are laid out again at the viewport's width
};

} // namespace tovrel
