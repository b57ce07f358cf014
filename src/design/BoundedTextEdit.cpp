#include "design/BoundedTextEdit.h"

#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <utility>

namespace tovrel {

BoundedTextEdit::BoundedTextEdit(qsizetype mostCharacters, QWidget *parent)
    : QPlainTextEdit(parent), m_mostCharacters(std::max<qsizetype>(mostCharacters, 1)),
      m_mostEmoji(std::min(m_mostCharacters, defaultMostEmoji)) {
    // Whatever changes the text afterwards (a key, a deletion, the program)
    // takes the note about an earlier insertion away. A drop's insertion
    // reports its change only once the drop has ended, after its note is
    // set: the document's revision tells that change from a later one.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (removed == 0 && added == 0)
            return;
        // A composition laid out anew changes no text: the note about a
        // word it could not put in stays.
        if (followChange(removed != added) && document()->revision() != m_noteRevision)
            setNote(QString());
    });
    // Told before the change the record is of.
    connect(document(), &QTextDocument::undoCommandAdded, this, [this] { m_commandAdded = true; });
    // Qt tells of the selection an edit took away only after the change.
    // Undo and redo put the cursor where they changed the text, and take
    // the selection away without a word of it: the cursor's move tells.
    connect(this, &QPlainTextEdit::selectionChanged, this, [this] { m_allSelected = selectsAllShown(); });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { m_allSelected = selectsAllShown(); });
    // A word wider than the field breaks where it reaches the edge, as Qt
    // breaks it anyway, but found so: Qt looks for a word's end first and
    // lays out a long one two to three times slower.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Lines that wrap at the field's width never need it to scroll
    // sideways; Qt counts the widest line with a few pixels to spare and
    // then scrolled every line a few pixels left to show the cursor.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int most) {
        if (most > 0 && lineWrapMode() == QPlainTextEdit::WidgetWidth)
            horizontalScrollBar()->setRange(0, 0);
    });
}

QString BoundedTextEdit::value() const {
    return m_rest.holds() ? toPlainText() + m_rest.text() : toPlainText();
}

void BoundedTextEdit::setValue(const QString &value) {
    const qsizetype shown = std::max(mostShownCharacters, m_mostCharacters);
    const QString part = m_rest.take(value, {shown, 2 * shown, m_mostEmoji});
    m_takenAt.clear();
    // Qt empties the field and then fills it: neither is an edit.
    m_settingValue = true;
    setPlainText(part);
    m_settingValue = false;
    m_undoSteps = document()->availableUndoSteps();
    m_revision = document()->revision();
    m_wasEmpty = part.isEmpty();
    m_commandAdded = false;
    m_allSelected = selectsAllShown();
    showNote();
}

bool BoundedTextEdit::selectsAllShown() const {
    const QTextCursor selected = textCursor();
    return selected.hasSelection() && selected.selectionStart() == 0 &&
           selected.selectionEnd() >= document()->characterCount() - 1;
}

bool BoundedTextEdit::followChange(bool lengthChanged) {
    const bool recorded = std::exchange(m_commandAdded, false);
    QTextDocument *doc = document();
    if (m_settingValue || doc->revision() == m_revision)
        return true;
    m_revision = doc->revision();
    const int steps = doc->availableUndoSteps();
    const bool empty = doc->isEmpty();
    const bool held = m_rest.holds();
    const bool edit = recorded || (steps == m_undoSteps && lengthChanged);
    const bool changed = !doc->isUndoRedoEnabled() || edit || steps != m_undoSteps;
    if (!doc->isUndoRedoEnabled()) {
        // Text the program put in: Qt's setPlainText and clear(), and the
        // document's own, put it in with the history turned off (and begin
        // it again), which no edit, undo or redo ever does. A new value.
        m_rest = HiddenRest();
        m_takenAt.clear();
    } else if (edit) {
        // An edit of another kind ends what a composition took away.
        if (!m_inInputMethod)
            m_composedOver.clear();
        // An edit: a record of its own, or the last one grown (Qt grows the
        // record of letters typed or deleted in a row, and only such
        // records: the text is longer or shorter). Qt forgot what it had to
        // redo.
        while (!m_takenAt.isEmpty() && m_takenAt.constLast() >= m_undoSteps)
            m_takenAt.removeLast();
        if (m_allSelected || (empty && !m_wasEmpty))
            m_takenAt.append(steps - 1);
    }
    // Fewer records: an undo; more and none added: a redo. Neither, and the
    // text as long as it was, no edit at all: an input method's composition,
    // which Qt lays out in the line it is typed into but keeps out of the
    // document and its history, begun, changed or let go.
    m_undoSteps = steps;
    m_wasEmpty = empty;
    m_rest.setTaken(!m_takenAt.isEmpty() && m_takenAt.constFirst() < steps);
    if (held != m_rest.holds())
        showNote();
    return changed;
}

QLabel *BoundedTextEdit::makeNoteLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("boundNote"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Theme::sans(11));
    TextLabel::setColor(label, Theme::restarting);
    m_noteLabel = label;
    showNote();
    return label;
}

void BoundedTextEdit::showNote() {
    if (!m_noteLabel)
        return;
    const QString note = m_note.isEmpty() && m_rest.holds() ? HiddenRest::note() : m_note;
    m_noteLabel->setText(note);
    m_noteLabel->setVisible(!note.isEmpty());
}

QLabel *BoundedTextEdit::noteLabel() const { return m_noteLabel; }

TextBound BoundedTextEdit::bound() const { return {m_mostCharacters, mostUnits(), m_mostEmoji}; }

TextBound::Fit BoundedTextEdit::room(QStringView inserted, qsizetype from, qsizetype to) const {
    const qsizetype units = document()->characterCount() - 1;
    if (units - (to - from) + inserted.size() <= std::min(m_mostCharacters, m_mostEmoji))
        return {inserted.size(), TextBound::Limit::characters};
    const QString text = toPlainText();
    const QStringView all(text);
    // What the input method's composition took away as it began counts as
    // held: what it commits goes in its place.
    const QString before = m_inInputMethod && !m_composedOver.isEmpty() ? text + m_composedOver : QString();
    return bound().fitting(all.first(from), inserted, all.sliced(to), before.isEmpty() ? all : QStringView(before));
}

TextBound::Fit BoundedTextEdit::room(QStringView inserted) const {
    const QTextCursor cursor = textCursor();
    return room(inserted, cursor.selectionStart(), cursor.selectionEnd());
}

TextBound::Room BoundedTextEdit::editableRoom() const {
    if (isReadOnly())
        return {};
    return [this](QStringView inserted) { return room(inserted); };
}

bool BoundedTextEdit::canInsertFromMimeData(const QMimeData *source) const {
    // Qt's own check, that the text is not empty, reads the whole text at
    // every move of a drag: a drag's is read once, as it comes in. A field
    // at its bound still takes the drop, to say why nothing went in.
    if (const QString *dragged = m_dragged.readOf(source))
        return !dragged->isEmpty();
    return source && source->hasText() && !source->text().isEmpty();
}

bool BoundedTextEdit::selectsWholeValue() const { return m_rest.holds() && selectsAllShown(); }

QMimeData *BoundedTextEdit::createMimeDataFromSelection() const {
    if (!selectsWholeValue())
        return QPlainTextEdit::createMimeDataFromSelection();
    auto *whole = new QMimeData;
    whole->setText(value());
    return whole;
}

void BoundedTextEdit::insertFromMimeData(const QMimeData *source) {
    if (!source || isReadOnly())
        return;
    if (!m_dropping) {
        insertText(source->text());
        return;
    }
    // Inside the drop's edit step the cursor is not kept in view: Qt's own
    // insertion would, on a layout that is not yet the new text's. The
    // field's cursor follows the text put in at it, and Qt scrolls to it
    // once the step has ended.
    QTextCursor at = textCursor();
    if (m_moving) {
        // A move within the field puts back what Qt took out of it first,
        // which fits where it was.
        at.insertText(source->text());
        return;
    }
    const QString text = m_dragged.dropped(source);
    const TextBound::Fit fit = room(text);
    if (fit.units > 0)
        at.insertText(fit.units < text.size() ? text.first(fit.units) : text);
    if (fit.units < text.size()) {
        m_dropCut = true;
        setNote(bound().pasteNote(text, fit, true));
    }
}

void BoundedTextEdit::insertText(const QString &text) {
    // The one read of the text: QMimeData hands over what it holds (the
    // clipboard decodes it once), and only what fits is looked at further.
    if (text.isEmpty())
        return;
    const TextBound::Fit fit = room(text);
    if (fit.units > 0) {
        // Qt's editor would read the source's text again.
        QMimeData taken;
        taken.setText(fit.units < text.size() ? text.first(fit.units) : text);
        QPlainTextEdit::insertFromMimeData(&taken);
    }
    if (fit.units < text.size())
        setNote(bound().pasteNote(text, fit, false));
}

void BoundedTextEdit::takeAsPaste(QString text) {
    const TextBound::Fit fit = bound().fitting({}, text, {});
    // One edit, which undo takes back to what the field held before: of
    // all of it.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    m_allSelected = true;
    all.insertText(text.first(fit.units));
    setTextCursor(all);
    setNote(bound().pasteNote(text, fit, false));
}

bool BoundedTextEdit::movesWithin(const QDropEvent *event) const {
    return event->source() == viewport() && event->dropAction() == Qt::MoveAction;
}

void BoundedTextEdit::offerCopyWhereCut(QDragMoveEvent *event) {
    const QString *dragged = m_dragged.readOf(event->mimeData());
    if (!dragged || !event->isAccepted() || movesWithin(event))
        return;
    // A drop goes in where the pointer is, in place of nothing.
    const qsizetype at = cursorForPosition(event->position().toPoint()).position();
    TextBound::offerCopyWhereCut(event, dragged->size(), room(*dragged, at, at));
}

void BoundedTextEdit::dragEnterEvent(QDragEnterEvent *event) {
    // Read before Qt weighs it (canInsertFromMimeData).
    if (!isReadOnly())
        m_dragged.enter(event);
    QPlainTextEdit::dragEnterEvent(event);
    offerCopyWhereCut(event);
}

void BoundedTextEdit::dragMoveEvent(QDragMoveEvent *event) {
    if (!isReadOnly())
        m_dragged.of(event);
    QPlainTextEdit::dragMoveEvent(event);
    offerCopyWhereCut(event);
}

void BoundedTextEdit::dragLeaveEvent(QDragLeaveEvent *event) {
    m_dragged.leave();
    QPlainTextEdit::dragLeaveEvent(event);
}

void BoundedTextEdit::dropEvent(QDropEvent *event) {
    // All the field shows of a value it keeps in part, moved within it:
    // the drag carries the whole value, and put back it would be laid out
    // whole, its rest held twice. Moved onto itself, it changes nothing.
    if (movesWithin(event) && selectsWholeValue()) {
        m_dragged.leave();
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    if (!isReadOnly())
        m_dragged.of(event);
    // A drop goes in where it lands, in place of nothing; one moved within
    // the field takes away what it moves, never all it shows.
    m_allSelected = false;
    m_moving = movesWithin(event);
    m_dropping = true;
    m_dropCut = false;
    QPlainTextEdit::dropEvent(event);
    m_dropping = false;
    m_moving = false;
    m_dragged.leave();
    // What did not go in stays where it came from.
    if (m_dropCut)
        TextBound::takeAsCopy(event);
}

void BoundedTextEdit::keyPressEvent(QKeyEvent *event) {
    m_allSelected = selectsAllShown();
    const auto take = [this](QKeyEvent *e) { QPlainTextEdit::keyPressEvent(e); };
    if (const QString refused = bound().key(event, true, editableRoom(), take); !refused.isEmpty())
        setNote(refused);
}

void BoundedTextEdit::inputMethodEvent(QInputMethodEvent *event) {
    m_allSelected = selectsAllShown();
    // Qt takes the selection away as an input method begins to put text in;
    // a composition's commit comes with a later event. A field holding more
    // than it takes from the operator takes an edit that leaves it no
    // longer: the commit goes in the selection's place.
    const QString selected = textCursor().selectedText();
    const bool input = TextBound::putsTextIn(event);
    m_inInputMethod = true;
    const auto take = [this](QInputMethodEvent *e) { QPlainTextEdit::inputMethodEvent(e); };
    const QString cut = bound().commit(event, editableRoom(), take);
    m_inInputMethod = false;
    if (event->preeditString().isEmpty())
        m_composedOver.clear();
    else if (input && !selected.isEmpty())
        m_composedOver = selected;
    if (!cut.isEmpty())
        setNote(cut);
}

bool BoundedTextEdit::event(QEvent *event) {
    // A context menu asked for with the keys comes to the editor, one asked
    // for with the pointer to its viewport: what its entries find selected.
    if (event->type() == QEvent::ContextMenu)
        m_allSelected = selectsAllShown();
    return QPlainTextEdit::event(event);
}

bool BoundedTextEdit::viewportEvent(QEvent *event) {
    m_dragged.seen(event);
    // What an edit of the context menu's entries finds selected; the middle
    // button's paste goes in where it is let go, in place of nothing.
    if (event->type() == QEvent::ContextMenu)
        m_allSelected = selectsAllShown();
    else if (event->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton)
        m_allSelected = false;
    const bool handled = QPlainTextEdit::viewportEvent(event);
    // Qt lays the lines out again when the field is resized, not when a
    // scroll bar coming or going narrows or widens the part the lines are
    // drawn in: they stayed as wide as before the scroll bar came, their
    // right ends cut off, and the field scrolled sideways to the cursor,
    // every line's first characters out of sight. Its own resizing lays
    // them out at the width they are drawn in.
    if (event->type() == QEvent::Resize && lineWrapMode() == QPlainTextEdit::WidgetWidth && !m_relaying &&
        static_cast<QResizeEvent *>(event)->oldSize().width() != viewport()->width()) {
        m_relaying = true;
        QResizeEvent resized(size(), QSize(-1, -1));
        QPlainTextEdit::resizeEvent(&resized);
        m_relaying = false;
    }
    return handled;
}

void BoundedTextEdit::setMostEmoji(qsizetype most) {
    m_mostEmoji = std::clamp<qsizetype>(most, 0, m_mostCharacters);
}

void BoundedTextEdit::setNote(const QString &note) {
    m_noteRevision = note.isEmpty() ? -1 : document()->revision();
    if (note == m_note)
        return;
    m_note = note;
    showNote();
    Q_EMIT noteChanged(m_note);
}

} // namespace tovrel
