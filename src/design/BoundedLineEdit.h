#pragma once

#include "design/HiddenRest.h"
#include "design/TextBound.h"

#include <QClipboard>
#include <QLineEdit>
#include <QRect>

#include <functional>
#include <optional>

class QAction;

namespace tovrel {

// A one-line field that takes a bounded text from the operator, however it
// arrives: typed, from an input method, pasted with the keys, the middle
// button (X11's selection) or the context menu's Paste, or dropped. Qt would
// keep maxLength() units of a paste itself, but lays out that many colour
// emoji for seconds at each change and may cut between the halves of one;
// this field cuts what comes in where a character ends (TextBound, as the
// bounded fields of several lines do), at most mostCharacters() characters
// and units and mostEmoji() colour emoji.
//
// When a paste or a drop was cut, or a key had no room, note() says so, and
// the field shows the note as a tooltip at its lower edge: it needs no room
// of its own in any form, and goes at the next key or click.
//
// Text set by the program (setText) is kept whole, however long: a value
// from the farm, the portal or a settings file that the app saves back must
// reach them as it was, but for what the operator changed. (Qt's line edit
// cuts what it is given to its maxLength(), 32,767 units unless set, so
// the field holds any length and bounds the operator's input itself.) Where
// the text is longer than the field's bounds, the operator can still change
// it, by any edit that leaves it no longer.
//
// A value from outside goes in with setValue() and comes back with value()
// and the value signals: a value longer than mostShownCharacters is shown in
// part, its start, and the rest is kept unshown (HiddenRest), so the field
// lays out no more at each key and each blink of its cursor than that; a
// mark at its end says so. Qt's text() and its signals carry only what the
// field shows. All it shows, selected, is the value: copied or cut, the
// whole value goes; replaced or deleted, the rest goes with it, as it does
// when the field is left showing nothing, and undo brings it back.
//
// A drop that is cut is taken as a copy, and while a drag that would be cut
// is over the field the field offers only a copy: the editor it was dragged
// from, in this app or another program, keeps all of it.
class BoundedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit BoundedLineEdit(QWidget *parent = nullptr);

    // The most characters (and units) the operator may put in: Qt's own
    // default bound of a line edit unless set.
    static constexpr qsizetype defaultMostCharacters = 32'767;
    qsizetype mostCharacters() const { return m_mostCharacters; }
    void setMostCharacters(qsizetype most);
    // Qt's own cap is none of this field's: it cuts what the program sets,
    // and what a drop the field takes whole puts in, so the program the
    // drop came from loses the rest. The field's bound is set with
    // setMostCharacters(). A cap set through QLineEdit all the same bounds
    // the field as its own bound does.
    void setMaxLength(int) = delete;

    qsizetype mostEmoji() const { return m_mostEmoji; }
    void setMostEmoji(qsizetype most);

    // The most of a value from outside the field shows: Qt's line edit lays
    // out and paints the whole of its text at every key and every blink of
    // its cursor, a third of a microsecond or so a character, and 40,000
    // keep each of those to about 15 ms.
    static constexpr qsizetype mostShownCharacters = 40'000;

    // The value as the operator sees it edited: what the field shows and,
    // after it, the rest it keeps unshown.
    QString value() const;
    // Puts a value from outside in, whole however long it is: shown whole
    // within mostShownCharacters (and the field's emoji), otherwise its
    // start, cut where a character ends.
    void setValue(const QString &value);
    // Whether the field keeps part of its value unshown.
    bool holdsRest() const { return m_rest.holds(); }

    // The sentence about the last insertion that was cut, until the text
    // changes again; empty otherwise.
    QString note() const { return m_note; }

    // Pastes what the clipboard's `mode` holds at the cursor, over the
    // selection, cut to the bound: what the paste keys, the middle button and
    // the context menu's Paste do here.
    void pasteBounded(QClipboard::Mode mode = QClipboard::Clipboard);

    // Qt's undo and redo of the field's last edit, with the rest it took or
    // gave back: what the keys and the context menu's entries do here.
    // Qt's own, called through QLineEdit, would leave the rest as it was.
    void undo();
    void redo();

Q_SIGNALS:
    void noteChanged(const QString &note);
    // The whole value, after an edit of the operator's (as textEdited) and
    // after any change (as textChanged).
    void valueEdited(const QString &value);
    void valueChanged(const QString &value);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

    // Where the mark that the field keeps a rest is drawn; none while it
    // keeps none.
    QRect restMark() const;

private:
    TextBound bound() const;
    // How much of `inserted` fits at `from`, over the text up to `to`.
    TextBound::Fit room(QStringView inserted, qsizetype from, qsizetype to) const;
    // How much of `inserted` fits at the cursor, over its selection.
    TextBound::Fit room(QStringView inserted) const;
    // Whether `event` moves text within the field.
    bool movesWithin(const QDropEvent *event) const;
    // room(), while the operator can edit the text.
    TextBound::Room editableRoom() const;
    // Ends the step that undo takes back, as Qt's own paste does before and
    // after what it puts in.
    void closeUndoStep();
    void setNote(const QString &note);
    void showNote();
    // Undo or redo of Qt's history, on the way.
    enum class Walk { none, undo, redo };
    // Runs Qt's own undo or redo (`qt`) as the field's.
    void walk(Walk walk, const std::function<void()> &qt);
    // What the field shows changed by an edit: whether the edit took the
    // rest. `fromSelection`: whether it began by taking a selected range
    // away.
    void followEdit(bool fromSelection);
    // What the field shows changed by an undo or a redo: the state of the
    // record it went to.
    void followWalk();
    // The rest, the mark and what is selected, as the record stands now.
    void followState();
    // What the field shows changed by the program: Qt's setText is a new
    // value, with a history of its own; Qt's clear() an edit.
    void followProgram();
    // Begins the record again at what the field shows.
    void beginRecord();
    // What is selected, as the next edit finds it.
    void noteSelection();
    // Whether all the field shows, and something, is selected.
    bool selectsAllShown() const;
    // Whether `event` is a key that deletes all the field shows, with a
    // copy of it on the clipboard.
    bool deletesAllShown(const QKeyEvent *event) const;
    // Hands X11's selection the whole value where all the field shows is
    // selected.
    void claimSelection();
    void showRestMark();
    // Whether a copy or a cut takes the whole value: all the field shows is
    // selected, and it keeps a rest.
    bool copiesValue() const;
    // Puts the whole value on the clipboard, and with `cut` takes it out.
    void copyValue(bool cut);

    qsizetype m_mostCharacters = defaultMostCharacters;
    qsizetype m_mostEmoji = TextBound::defaultMostEmoji;
    TextBound::DragText m_dragged;
    QString m_note;
    // While the field puts in what it cut: that change keeps the note.
    bool m_inserting = false;

    HiddenRest m_rest;
    // The field's own record of the states its edits left, since the value
    // was set, which Qt's undo and redo walk back and forth over: undo or
    // redo walks exactly one step of Qt's history, which holds one edit or
    // several in a row, and goes to the state where that step began or
    // ended (followWalk() tells which). Each state says whether the rest is
    // taken there: an edit that began with all the field shows selected, or
    // left it showing nothing, took it, and so did every one after it.
    struct State {
        qsizetype length;   // of what the field shows
        bool fromSelection; // the edit that left it began by taking a selected range away
        bool taken;         // the rest is taken here
    };
    QList<State> m_states;
    qsizetype m_at = 0; // the state the field is in
    Walk m_walk = Walk::none;
    bool m_told = false; // Qt told of the change as an edit (textEdited)
    bool m_settingValue = false;
    // Whether the field showed nothing after the last change, and what is
    // selected as the next edit finds it.
    bool m_showedNothing = true;
    bool m_selected = false;
    bool m_allSelected = false;
    // While Qt puts in what an input method sends: whether it takes the
    // range the input method replaces away first.
    std::optional<bool> m_rangeEdit;
    bool m_inInputMethod = false;
    // The selection the input method's text goes in place of, taken away
    // as its composition began (or its commit came), until it ends.
    QString m_composedOver;
    QAction *m_restMark = nullptr;
};

} // namespace tovrel
