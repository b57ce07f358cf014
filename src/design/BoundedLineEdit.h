#pragma once

#include "design/TextBound.h"

#include <QClipboard>
#include <QLineEdit>

namespace tovrel {

// A one-line field that takes a bounded text from the operator, however it
// arrives: typed, from an input method, pasted with the keys, the middle
// button (X11's selection) or the context menu's Paste, or dropped. Qt keeps
// maxLength() units of a paste itself (32,767 unless set), but lays out
// that many colour emoji for seconds at each change and may cut between
// the halves of one; this field cuts what comes in where a character ends
// (TextBound, as the bounded fields of several lines do), at most
// maxLength() characters and units and mostEmoji() colour emoji.
//
// When a paste or a drop was cut, or a key had no room, note() says so, and
// the field shows the note as a tooltip at its lower edge: it needs no room
// of its own in any form, and goes at the next key or click.
//
// Text set by the program (setText) is taken as Qt takes it (no more than
// maxLength() units). Where it holds more colour emoji than the field
// takes, the operator can still change it, by any edit that leaves it no
// more of them.
//
// A drop that is cut is taken as a copy: the editor it was dragged from
// keeps what did not go in.
class BoundedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit BoundedLineEdit(QWidget *parent = nullptr);

    qsizetype mostEmoji() const { return m_mostEmoji; }
    void setMostEmoji(qsizetype most);

    // The sentence about the last insertion that was cut, until the text
    // changes again; empty otherwise.
    QString note() const { return m_note; }

    // Pastes what the clipboard's `mode` holds at the cursor, over the
    // selection, cut to the bound: what the paste keys, the middle button and
    // the context menu's Paste do here.
    void pasteBounded(QClipboard::Mode mode = QClipboard::Clipboard);

Q_SIGNALS:
    void noteChanged(const QString &note);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    TextBound bound() const;
    // How much of `inserted` fits at `from`, over the text up to `to`.
    TextBound::Fit room(QStringView inserted, qsizetype from, qsizetype to) const;
    // How much of `inserted` fits at the cursor, over its selection.
    TextBound::Fit room(QStringView inserted) const;
    // room(), while the operator can edit the text.
    TextBound::Room editableRoom() const;
    // Ends the step that undo takes back, as Qt's own paste does before and
    // after what it puts in.
    void closeUndoStep();
    void setNote(const QString &note);
    void showNote();

    qsizetype m_mostEmoji = TextBound::defaultMostEmoji;
    QString m_note;
    // While the field puts in what it cut: that change keeps the note.
    bool m_inserting = false;
};

} // namespace tovrel
