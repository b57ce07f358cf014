#pragma once

#include <QString>
#include <QStringView>

#include <functional>

class QDragMoveEvent;
class QDropEvent;
class QEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMimeData;

namespace tovrel {

// How much text a field takes from the operator, and what a field says when
// it takes less than it was given. The bounded fields of several lines
// (BoundedTextEdit) and of one (BoundedLineEdit) cut what comes in, typed or
// pasted or dropped, through the same reckoning, so that they cut alike and
// word their notes alike.
//
// A field holds at most `characters` characters, `units` UTF-16 units (a
// character of many code points, a letter under dozens of marks, costs its
// layout what they do) and `emoji` characters drawn as colour emoji, which
// Qt lays out a thousand times slower than letters.
struct TextBound {
    qsizetype characters;
    qsizetype units;
    qsizetype emoji;

    // The colour emoji a field takes unless told otherwise: each costs Qt
    // about a millisecond at every layout of its line, so these keep a paste
    // and each key after it to a fraction of a second.
    static constexpr qsizetype defaultMostEmoji = 300;

    // The one of the three that stopped an insertion.
    enum class Limit { characters, units, emoji };

    // How many units of an insertion fit, and, when not all of it did, which
    // of the bounds stopped it.
    struct Fit {
        qsizetype units;
        Limit by;
    };

    // How much of `inserted`, put between `before` and `after`, fits: all of
    // it, or as much as ends where a character of the text it makes ends.
    // The insertion is read no further than the bound reaches.
    //
    // `held` is what the field holds before the edit (what `before` and
    // `after` are taken from, and what the insertion replaces). A field may
    // hold more than its bound, set by the program from a copy kept whole
    // elsewhere; it then takes any edit that leaves it no longer than it
    // was: each bound it holds more of counts to what it holds.
    Fit fitting(QStringView before, QStringView inserted, QStringView after, QStringView held = {}) const;

    // What the field says after a paste (or a drop) of `inserted` that went
    // in as far as `fit`: empty when it went in whole.
    QString pasteNote(QStringView inserted, const Fit &fit, bool drop) const;
    // What the field says after text typed or composed did not fit.
    QString typingNote(const Fit &fit) const;

    // Takes a drop that a field cut as a copy, so that the editor it was
    // dragged from keeps what did not go in: Qt's editors delete the whole
    // of what they dragged when its drop is taken as a move. A drop that
    // may only be a move is refused instead: the field keeps what went in,
    // and the source keeps all of it. A target that takes nothing from the
    // program a drag came from (a file it reads) takes its drags so too.
    static void takeAsCopy(QDropEvent *event);

    // While a drag is over a field that would cut its drop where the pointer
    // is, the field offers only a copy (takeAsCopy): a program the text was
    // dragged from acts on the action offered while the pointer moved, not
    // on the one the drop is taken as, and would delete the whole of what
    // it dragged. Called after the field's own handling, with how much of
    // the dragged text fits there; one that fits whole keeps what the drag
    // offered.
    static void offerCopyWhereCut(QDragMoveEvent *event, qsizetype draggedUnits, const Fit &fit);

    // The text of the drag over a field, read once as the drag comes in and
    // kept until it leaves or is dropped: a field weighs it at every move of
    // the pointer, and a drag from another program hands its text over anew
    // at each reading. A text that holds nothing (a file a file manager
    // drags, a program that did not hand its text over in time) is none a
    // field can take: a field that took its drop would tell the program it
    // came from that it was taken, moved where a move was offered.
    //
    // A drag may end with neither a leave nor a drop (its program went
    // away), and the next one come over the field with no entry. What was read
    // goes once the field hears the pointer itself (it comes, moves or goes,
    // a button is pressed or let go), which it does only while no drag
    // holds the pointer, or sees a drag that carries other data; a drag that
    // came with no entry is read as it moves. So a drop never puts in the
    // text of a drag before it.
    class DragText {
    public:
        // Reads the text of a drag that comes in, in place of any read before.
        void enter(const QDropEvent *event);
        // The text of the drag that `event` is part of: as read before, or
        // read now.
        const QString &of(const QDropEvent *event);
        // The text of the drag that carries `mime` as read before; none when
        // it was not read.
        const QString *readOf(const QMimeData *mime) const;
        // The text of the drag dropped with `mime`: as read before, or read
        // now.
        QString dropped(const QMimeData *mime) const;
        void leave();
        // Forgets what was read when `event`, heard by the field, shows that
        // no drag holds the pointer: whether it does.
        bool seen(const QEvent *event);

    private:
        const QMimeData *m_mime = nullptr; // the data of the drag read, if one was
        QString m_text;
    };

    // How much of a text fits at a field's cursor, over its selection; none
    // for a field that takes no text (read only), which is left to itself.
    using Room = std::function<Fit(QStringView)>;

    // Hands a key press to `take` (the field's own handling) unless it would
    // put in more than fits, which the field then refuses. What the field
    // says when it refused it; empty otherwise.
    QString key(QKeyEvent *event, bool lines, const Room &room, const std::function<void(QKeyEvent *)> &take) const;
    // Whether an input method's `event` puts text in (a commit, a
    // composition begun or changed, a range replaced): Qt's editors take
    // the selection away first then.
    static bool putsTextIn(const QInputMethodEvent *event);
    // Hands an input method's `event` to `take` (the field's own handling),
    // its commit string cut to what fits. What the field says when it was
    // cut; empty otherwise.
    QString commit(QInputMethodEvent *event, const Room &room,
                   const std::function<void(QInputMethodEvent *)> &take) const;

private:
    // fitting() for a field that holds no more than its bound.
    Fit within(QStringView before, QStringView inserted, QStringView after) const;
    // The bound an edit of a field that holds `held` is measured against:
    // this one, each of its three raised to what `held` holds of it where
    // that is more.
    TextBound raisedTo(QStringView held) const;
    // The bound that stopped an insertion, as the end of a sentence.
    QString held(const Fit &fit) const;
    // What a key press puts into a field as Qt's editors decide it: the key's
    // text where it is one they take (never with Control held alone, which
    // is a shortcut), and for a field of several `lines` a tab and a line
    // break for Return and Shift-Return too.
    static QString typedBy(const QKeyEvent *event, bool lines);
};

} // namespace tovrel
