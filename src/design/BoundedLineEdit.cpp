#include "design/BoundedLineEdit.h"

#include "design/Icons.h"
#include "design/Theme.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <limits>
#include <utility>

namespace tovrel {

namespace {

// The note as a tooltip shows it: as written, whatever it holds, on one
// line (a tooltip of markup wraps a sentence into a narrow column).
QString tipOf(const QString &note) {
    return note.isEmpty() ? QString()
                          : QStringLiteral("<p style='white-space:pre'>") + note.toHtmlEscaped() +
                                QStringLiteral("</p>");
}

// An entry of a line edit's standard context menu: "edit-paste", say, with
// the text "&Paste". Qt 6.4 names none of its entries, so it is known by its
// text, which Qt builds from the same translation followed by a tab and the
// shortcut; later Qt names them.
QAction *menuEntry(const QMenu *menu, QLatin1String name, const QString &text) {
    for (QAction *action : menu->actions())
        if (action->objectName() == name || action->text().section(u'\t', 0, 0) == text)
            return action;
    return nullptr;
}

} // namespace

BoundedLineEdit::BoundedLineEdit(QWidget *parent) : QLineEdit(parent) {
    // The field bounds what the operator puts in; what the program sets is
    // held whole.
    QLineEdit::setMaxLength(std::numeric_limits<int>::max());
    // Whatever changes the text afterwards (a key, a deletion, the program)
    // takes the note about an earlier insertion away.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!m_inserting)
            setNote(QString());
    });
    // Qt tells of the selection an edit took away only after the edit:
    // what is selected as an edit begins is known when it is told. (Undo
    // selects what the step it undid began with, and may tell nothing.)
    connect(this, &QLineEdit::selectionChanged, this, &BoundedLineEdit::noteSelection);
    // Qt tells of an edit, an undo or a redo (textEdited) before it tells of
    // the change (textChanged); of a change the program made, only the
    // latter.
    connect(this, &QLineEdit::textEdited, this, [this] {
        m_told = true;
        if (m_walk == Walk::none)
            followEdit(m_rangeEdit.value_or(m_selected));
        else
            followWalk();
        Q_EMIT valueEdited(value());
    });
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!std::exchange(m_told, false) && !m_settingValue)
            followProgram();
        Q_EMIT valueChanged(value());
    });
    beginRecord();
}

QString BoundedLineEdit::value() const {
    return m_rest.holds() ? QLineEdit::text() + m_rest.text() : QLineEdit::text();
}

void BoundedLineEdit::setValue(const QString &value) {
    const bool hadRest = m_rest.holds();
    const QString shown = m_rest.take(value, {mostShownCharacters, mostShownCharacters, m_mostEmoji});
    const bool sameShown = shown == QLineEdit::text();
    m_settingValue = true;
    QLineEdit::setText(shown);
    m_settingValue = false;
    beginRecord();
    // The shown part alike, Qt tells of no change: the rest may still be another.
    if (sameShown && (hadRest || m_rest.holds()))
        Q_EMIT valueChanged(this->value());
}

void BoundedLineEdit::beginRecord() {
    m_states = {{QLineEdit::text().size(), false, false}};
    m_at = 0;
    m_showedNothing = QLineEdit::text().isEmpty();
    noteSelection();
    showRestMark();
}

bool BoundedLineEdit::selectsAllShown() const {
    return hasSelectedText() && selectionStart() == 0 && selectionLength() == QLineEdit::text().size();
}

void BoundedLineEdit::noteSelection() {
    m_selected = hasSelectedText();
    m_allSelected = selectsAllShown();
}

void BoundedLineEdit::walk(Walk walk, const std::function<void()> &qt) {
    m_walk = walk;
    qt();
    m_walk = Walk::none;
    if (walk == Walk::redo) {
        // Qt 6.4's redo of a selection deleted with the cursor at its start
        // (Shift+Left, Delete) leaves a selection from before the text's
        // start, which the next letter typed replaces, and takes the text's
        // last letters with it. No selection is left but one within the text.
        if (!hasSelectedText() || selectionStart() < 0)
            setCursorPosition(cursorPosition());
        // Qt's redo may leave the cursor where it stood when the text was
        // longer, past its end, where the next letter would go in after
        // blanks Qt adds to reach it.
        if (cursorPosition() > QLineEdit::text().size())
            setCursorPosition(int(QLineEdit::text().size()));
    }
    noteSelection();
}

void BoundedLineEdit::undo() {
    // Qt undoes a field that hides what it holds by emptying it: an edit.
    if (echoMode() != QLineEdit::Normal) {
        QLineEdit::undo();
        return;
    }
    walk(Walk::undo, [this] { QLineEdit::undo(); });
}

void BoundedLineEdit::redo() {
    if (echoMode() != QLineEdit::Normal) {
        QLineEdit::redo();
        return;
    }
    walk(Walk::redo, [this] { QLineEdit::redo(); });
}

void BoundedLineEdit::followEdit(bool fromSelection) {
    // An edit of another kind ends what a composition took away.
    if (!m_inInputMethod)
        m_composedOver.clear();
    const qsizetype shown = QLineEdit::text().size();
    // One that left the field empty takes the rest; one that found it empty
    // and left it so changed nothing.
    const bool took = m_allSelected || (shown == 0 && !m_showedNothing);
    // Qt forgets what it had to redo.
    m_states.resize(m_at + 1);
    m_states.append({shown, fromSelection, m_states.at(m_at).taken || took});
    ++m_at;
    followState();
}

void BoundedLineEdit::followWalk() {
    // Undo goes back to where the step it undid began, redo on to where the
    // step it did again ended: to a state of the record. Within one step of
    // Qt's the text only grows (letters typed in a row, a paste) or only
    // shrinks (Backspace, Delete), but for its first edit, which may take a
    // selection away first; so a step's states differ in length from its
    // first and from one another after its first edit. A step that began by
    // taking a selection away, undone, selects it again, and only one edit
    // of a step takes a selection away: its first. (Qt begins a step before
    // every selection it takes away.)
    const qsizetype shown = QLineEdit::text().size();
    qsizetype to = -1;
    if (m_walk == Walk::undo) {
        const bool selected = hasSelectedText();
        for (qsizetype i = m_at - 1; i >= 0 && to < 0; --i)
            if (selected ? m_states.at(i + 1).fromSelection : m_states.at(i).length == shown)
                to = i;
    } else {
        for (qsizetype i = m_at + 1; i < m_states.size() && to < 0; ++i)
            if (m_states.at(i).length == shown)
                to = i;
    }
    if (to >= 0 && m_states.at(to).length == shown) {
        m_at = to;
    } else {
        // Qt went where no edit of the record went: begin the record there,
        // the rest kept as it stands.
        const bool taken = m_states.at(m_at).taken;
        m_states = {{shown, false, taken}};
        m_at = 0;
    }
    followState();
}

void BoundedLineEdit::followState() {
    m_showedNothing = QLineEdit::text().isEmpty();
    m_rest.setTaken(m_states.at(m_at).taken);
    noteSelection();
    showRestMark();
}

void BoundedLineEdit::followProgram() {
    if (isUndoAvailable() || isRedoAvailable()) {
        // Qt's clear(), which takes all the field shows away as a selection.
        followEdit(true);
        return;
    }
    // Qt's setText empties its history: nothing of the value before is
    // left to come back.
    m_rest = HiddenRest();
    beginRecord();
}

void BoundedLineEdit::showRestMark() {
    if (!m_rest.holds()) {
        if (m_restMark)
            m_restMark->setVisible(false);
        return;
    }
    if (!m_restMark) {
        m_restMark = addAction(Icons::icon(QStringLiteral(SYM("ellipsis")), Theme::textSecondary),
                               QLineEdit::TrailingPosition);
        m_restMark->setToolTip(HiddenRest::note());
    }
    m_restMark->setVisible(true);
}

QRect BoundedLineEdit::restMark() const {
    if (!m_restMark || !m_restMark->isVisible())
        return {};
    for (QObject *shown : m_restMark->associatedObjects()) {
        if (auto *w = qobject_cast<QWidget *>(shown); w && w->parentWidget() == this)
            return w->geometry();
    }
    return {};
}

void BoundedLineEdit::setMostCharacters(qsizetype most) { m_mostCharacters = std::max<qsizetype>(most, 0); }

void BoundedLineEdit::setMostEmoji(qsizetype most) { m_mostEmoji = std::max<qsizetype>(most, 0); }

TextBound BoundedLineEdit::bound() const {
    // As many units as characters, as Qt's own bound counts: no character
    // has fewer. A cap set on Qt's line edit (through QLineEdit, as this
    // field's type does not offer it) bounds it too: Qt would cut there
    // what the field takes.
    const qsizetype most = std::min<qsizetype>(m_mostCharacters, maxLength());
    return {most, most, std::min(m_mostEmoji, most)};
}

TextBound::Fit BoundedLineEdit::room(QStringView inserted, qsizetype from, qsizetype to) const {
    const QString all = text();
    const QStringView held(all);
    to = std::clamp<qsizetype>(to, 0, held.size());
    from = std::clamp<qsizetype>(from, 0, to);
    // What the input method's edit took away counts as held: what it puts
    // in goes in its place.
    const QString before = m_inInputMethod && !m_composedOver.isEmpty() ? all + m_composedOver : QString();
    return bound().fitting(held.first(from), inserted, held.sliced(to), before.isEmpty() ? held : QStringView(before));
}

TextBound::Fit BoundedLineEdit::room(QStringView inserted) const {
    if (!hasSelectedText())
        return room(inserted, cursorPosition(), cursorPosition());
    return room(inserted, selectionStart(), selectionEnd());
}

TextBound::Room BoundedLineEdit::editableRoom() const {
    if (isReadOnly())
        return {};
    return [this](QStringView inserted) { return room(inserted); };
}

void BoundedLineEdit::closeUndoStep() {
    // An empty field has no other place: Qt's clear() of nothing changes
    // nothing but ends the step, as Qt's own paste does.
    if (QLineEdit::text().isEmpty()) {
        QLineEdit::clear();
        return;
    }
    // QLineEdit ends the step whenever its cursor goes to another place: it
    // goes away and comes back, the selection as it was.
    const int cursor = cursorPosition();
    const int anchor = !hasSelectedText()             ? cursor
                       : selectionStart() == cursor ? selectionEnd()
                                                    : selectionStart();
    const int away = cursor > 0 ? 0 : int(text().size());
    if (away == cursor)
        return;
    setCursorPosition(away);
    setSelection(anchor, cursor - anchor);
}

void BoundedLineEdit::pasteBounded(QClipboard::Mode mode) {
    if (isReadOnly())
        return;
    // The one read of the clipboard; only what fits is looked at further.
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    if (pasted.isEmpty() && !hasSelectedText())
        return;
    const TextBound::Fit fit = room(pasted);
    // An empty paste takes the selection away, as Qt's does; one of which
    // nothing fits leaves the field as it was.
    if (fit.units > 0 || pasted.isEmpty()) {
        closeUndoStep();
        m_inserting = true;
        insert(pasted.first(fit.units));
        m_inserting = false;
        closeUndoStep();
    }
    setNote(bound().pasteNote(pasted, fit, false));
}

bool BoundedLineEdit::copiesValue() const {
    return m_rest.holds() && echoMode() == QLineEdit::Normal && hasSelectedText() && selectionStart() == 0 &&
           selectionLength() == QLineEdit::text().size();
}

void BoundedLineEdit::copyValue(bool cut) {
    QGuiApplication::clipboard()->setText(value());
    if (cut && !isReadOnly())
        del();
}

void BoundedLineEdit::claimSelection() {
    // Where the desktop keeps a selection (X11), Qt hands it what the field
    // selects, at each key and each click that ends: all it shows is the
    // whole value.
    if (copiesValue() && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(value(), QClipboard::Selection);
}

bool BoundedLineEdit::deletesAllShown(const QKeyEvent *event) const {
    if (isReadOnly() || QLineEdit::text().isEmpty())
        return false;
    // Qt selects from the start to the end and deletes the selection, with
    // a copy of it on the clipboard: the whole line (Control-U with X11's
    // keys), or from the cursor on (Control-K).
    if (event->matches(QKeySequence::DeleteCompleteLine))
        return true;
    return event->matches(QKeySequence::DeleteEndOfLine) && cursorPosition() == 0;
}

void BoundedLineEdit::keyPressEvent(QKeyEvent *event) {
    // Qt undoes a field that hides what it holds by emptying it: an edit.
    const bool undo = event->matches(QKeySequence::Undo);
    if ((undo || event->matches(QKeySequence::Redo)) && echoMode() == QLineEdit::Normal) {
        walk(undo ? Walk::undo : Walk::redo, [this, event] { QLineEdit::keyPressEvent(event); });
        return;
    }
    if (m_rest.holds() && echoMode() == QLineEdit::Normal && deletesAllShown(event)) {
        const QString whole = value();
        QLineEdit::keyPressEvent(event);
        QGuiApplication::clipboard()->setText(whole);
        return;
    }
    const bool cut = event->matches(QKeySequence::Cut);
    if ((cut || event->matches(QKeySequence::Copy)) && copiesValue()) {
        copyValue(cut);
        event->accept();
        return;
    }
    if (!isReadOnly() && event->matches(QKeySequence::Paste)) {
        // Control-Shift-Insert pastes X11's selection, as in Qt's field.
        const bool selection = event->key() == Qt::Key_Insert &&
                               event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                               QGuiApplication::clipboard()->supportsSelection();
        pasteBounded(selection ? QClipboard::Selection : QClipboard::Clipboard);
        event->accept();
        return;
    }
    const auto take = [this](QKeyEvent *e) { QLineEdit::keyPressEvent(e); };
    if (const QString refused = bound().key(event, false, editableRoom(), take); !refused.isEmpty())
        setNote(refused);
    // Qt hands X11's selection what is selected after a key it knows, not
    // after one it leaves alone (a modifier pressed on its own).
    if (event->isAccepted())
        claimSelection();
}

void BoundedLineEdit::mouseReleaseEvent(QMouseEvent *event) {
    // Where the desktop keeps a selection (X11), the middle button pastes it
    // at the place it was pressed.
    if (event->button() == Qt::MiddleButton && !isReadOnly() && QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        pasteBounded(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        claimSelection();
}

void BoundedLineEdit::contextMenuEvent(QContextMenuEvent *event) {
    // Qt's own menu, shown as Qt shows it (no loop of its own: the menu goes
    // when it closes), with its Paste taking the bounded way.
    QMenu *menu = createStandardContextMenu();
    if (!menu)
        return;
    if (QAction *paste = menuEntry(menu, QLatin1String("edit-paste"), QLineEdit::tr("&Paste"))) {
        paste->disconnect(this);
        connect(paste, &QAction::triggered, this, [this] { pasteBounded(QClipboard::Clipboard); });
    }
    if (echoMode() == QLineEdit::Normal) {
        if (QAction *undo = menuEntry(menu, QLatin1String("edit-undo"), QLineEdit::tr("&Undo"))) {
            undo->disconnect(this);
            connect(undo, &QAction::triggered, this, &BoundedLineEdit::undo);
        }
        if (QAction *redo = menuEntry(menu, QLatin1String("edit-redo"), QLineEdit::tr("&Redo"))) {
            redo->disconnect(this);
            connect(redo, &QAction::triggered, this, &BoundedLineEdit::redo);
        }
    }
    if (copiesValue()) {
        const auto take = [this, menu](QLatin1String name, const QString &text, bool cut) {
            if (QAction *entry = menuEntry(menu, name, text)) {
                entry->disconnect(this);
                connect(entry, &QAction::triggered, this, [this, cut] { copyValue(cut); });
            }
        };
        take(QLatin1String("edit-copy"), QLineEdit::tr("&Copy"), false);
        take(QLatin1String("edit-cut"), QLineEdit::tr("Cu&t"), true);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool BoundedLineEdit::movesWithin(const QDropEvent *event) const {
    return event->source() == this && event->dropAction() == Qt::MoveAction;
}

void BoundedLineEdit::dragEnterEvent(QDragEnterEvent *event) {
    if (!isReadOnly())
        m_dragged.enter(event);
    // Qt's line edit weighs an entry as a move, by its own dragMoveEvent:
    // this field weighs it by its own too.
    dragMoveEvent(event);
}

void BoundedLineEdit::dragMoveEvent(QDragMoveEvent *event) {
    if (isReadOnly()) {
        QLineEdit::dragMoveEvent(event);
        return;
    }
    // Text that holds nothing is none to take.
    const QString &dragged = m_dragged.of(event);
    if (dragged.isEmpty()) {
        event->ignore();
        return;
    }
    QLineEdit::dragMoveEvent(event);
    if (movesWithin(event))
        return;
    // A drop goes in where the pointer is, in place of nothing.
    const qsizetype at = cursorPositionAt(event->position().toPoint());
    TextBound::offerCopyWhereCut(event, dragged.size(), room(dragged, at, at));
}

void BoundedLineEdit::dragLeaveEvent(QDragLeaveEvent *event) {
    m_dragged.leave();
    QLineEdit::dragLeaveEvent(event);
}

void BoundedLineEdit::dropEvent(QDropEvent *event) {
    const QMimeData *mime = event->mimeData();
    // A move within the field adds nothing to it.
    if (isReadOnly() || !mime || !mime->hasText() || movesWithin(event)) {
        m_dragged.leave();
        QLineEdit::dropEvent(event);
        return;
    }
    const QString dropped = m_dragged.of(event);
    m_dragged.leave();
    if (dropped.isEmpty()) {
        event->ignore();
        return;
    }
    // Qt puts a drop where it lands, in place of nothing.
    const qsizetype at = cursorPositionAt(event->position().toPoint());
    const TextBound::Fit fit = room(dropped, at, at);
    // The drop Qt sees carries the text as read, cut to what fits: Qt would
    // read the other program's text again.
    QMimeData taken;
    taken.setText(dropped.first(fit.units));
    QDropEvent cut(event->position(), event->possibleActions(), &taken, event->buttons(), event->modifiers());
    cut.setDropAction(event->dropAction());
    if (fit.units >= dropped.size()) {
        QLineEdit::dropEvent(&cut);
        event->setDropAction(cut.dropAction());
        event->setAccepted(cut.isAccepted());
        return;
    }
    if (fit.units > 0) {
        m_inserting = true;
        QLineEdit::dropEvent(&cut);
        m_inserting = false;
    }
    // What did not go in stays where it came from.
    TextBound::takeAsCopy(event);
    setNote(bound().pasteNote(dropped, fit, true));
}

bool BoundedLineEdit::event(QEvent *event) {
    m_dragged.seen(event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // What an edit from here finds selected.
        noteSelection();
        break;
    case QEvent::Drop:
        // A drop goes in where it lands, in place of nothing.
        m_selected = false;
        m_allSelected = false;
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}

void BoundedLineEdit::inputMethodEvent(QInputMethodEvent *event) {
    // Qt takes a selection away as an input method begins to put text in
    // (a commit, a composition begun, a range replaced) and the range the
    // input method replaces after it, as two steps of its undo history,
    // though it tells of one change: the field takes the selection away
    // first, as Qt would, and each is a change of its own.
    const bool input = TextBound::putsTextIn(event);
    m_inInputMethod = true;
    if (input && hasSelectedText() && !isReadOnly()) {
        // A field holding more than it takes from the operator takes an
        // edit that leaves it no longer: what goes in, now or as the
        // composition is committed, goes in the selection's place.
        m_composedOver = selectedText();
        del();
    }
    // The range replaced is the input method's, around the cursor, as a
    // field holding the whole value replaces it: never the rest. Qt takes
    // it away only where it lies within the text (and starts it at the
    // text's start where it would begin before), and a range reaching past
    // the end is left selected, under what is put in, in Qt's history, and
    // then grouped with the step before: only what lies within the text is
    // replaced here.
    const qsizetype from = std::max<qsizetype>(0, cursorPosition() + event->replacementStart());
    const qsizetype replaced =
        std::clamp<qsizetype>(event->replacementLength(), 0, std::max<qsizetype>(0, QLineEdit::text().size() - from));
    QInputMethodEvent within(event->preeditString(), event->attributes());
    within.setCommitString(event->commitString(), event->replacementStart(), int(replaced));
    m_rangeEdit = replaced > 0;
    const auto take = [this](QInputMethodEvent *e) { QLineEdit::inputMethodEvent(e); };
    const QString cut = bound().commit(&within, editableRoom(), take);
    m_rangeEdit.reset();
    m_inInputMethod = false;
    if (event->preeditString().isEmpty())
        m_composedOver.clear();
    event->setAccepted(within.isAccepted());
    if (!cut.isEmpty())
        setNote(cut);
}

void BoundedLineEdit::setNote(const QString &note) {
    if (note != m_note) {
        // The tooltip of a note gone goes with it.
        if (QToolTip::isVisible() && QToolTip::text() == tipOf(m_note))
            QToolTip::hideText();
        m_note = note;
        Q_EMIT noteChanged(m_note);
    }
    if (!m_note.isEmpty())
        showNote();
}

void BoundedLineEdit::showNote() {
    // Shown once the event that cut the text is over: a menu that closes, a
    // click that ends, takes a tooltip away as it goes.
    QTimer::singleShot(0, this, [this] {
        if (m_note.isEmpty() || !isVisible())
            return;
        // Qt puts a tooltip a mouse cursor's height below the place given:
        // this one comes just under the field.
        QToolTip::showText(mapToGlobal(QPoint(0, height() - 12)), tipOf(m_note), this);
    });
}

} // namespace tovrel
