#include "design/BoundedTextEdit.h"

#include "core/Characters.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTextBlock>

#include <algorithm>

namespace tovrel {

namespace {

// The characters of `text`, counted no further than one past `most`.
qsizetype countUpTo(QStringView text, qsizetype most) {
    if (text.size() <= most)
        return Characters::count(text);
    Characters::Walk walk(text);
    qsizetype n = 0;
    while (n <= most && walk.next() >= 0)
        ++n;
    return n;
}

// What a key press puts into the text, as Qt's editor decides it: a line
// break for Return and Shift-Return, else the key's text where it is one
// the editor takes (never with Control held alone, which is a shortcut).
QString typedBy(const QKeyEvent *event) {
    if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator))
        return QStringLiteral("\n");
    const QString text = event->text();
    if (text.isEmpty())
        return {};
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return text;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return {};
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse || c == u'\t' ||
        (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()))
        return text;
    return {};
}

} // namespace

BoundedTextEdit::BoundedTextEdit(qsizetype mostCharacters, QWidget *parent)
    : QPlainTextEdit(parent), m_mostCharacters(std::max<qsizetype>(mostCharacters, 1)) {
    // Whatever changes the text afterwards (a key, a deletion, the program)
    // takes the note about an earlier insertion away. A drop's insertion
    // reports its change only once the drop has ended, after its note is
    // set: the document's revision tells that change from a later one.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if ((removed != 0 || added != 0) && document()->revision() != m_noteRevision)
            setNote(QString());
    });
}

QLabel *BoundedTextEdit::makeNoteLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("boundNote"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Theme::sans(11));
    TextLabel::setColor(label, Theme::restarting);
    label->setText(m_note);
    label->setVisible(!m_note.isEmpty());
    connect(this, &BoundedTextEdit::noteChanged, label, [label](const QString &note) {
        label->setText(note);
        label->setVisible(!note.isEmpty());
    });
    m_noteLabel = label;
    return label;
}

qsizetype BoundedTextEdit::fitting(QStringView before, QStringView inserted, QStringView after,
                                   qsizetype mostCharacters, qsizetype mostUnits) {
    const qsizetype held = before.size() + after.size();
    // A text has no more characters than units.
    if (held + inserted.size() <= std::min(mostCharacters, mostUnits))
        return inserted.size();
    const qsizetype unitRoom = mostUnits - held;
    if (unitRoom <= 0)
        return 0;
    // Two texts joined have no more characters than the two apart: the
    // joint can only merge the last character before it with the first
    // after it (a letter and a mark, two halves of a flag).
    const qsizetype room = mostCharacters - countUpTo(before, mostCharacters) - countUpTo(after, mostCharacters);
    if (room <= 0)
        return 0;
    const qsizetype end = std::min(Characters::endOfFirst(inserted, room), unitRoom);
    if (end >= inserted.size())
        return inserted.size();
    // The cut falls where a character ends in the text as it reads with
    // what comes before: the first units of the insertion may finish a
    // character begun before it, and flags pair from where their run begins.
    // A few units past the cut tell whether a character goes on across it.
    const qsizetype ahead = std::min<qsizetype>(inserted.size(), end + 8);
    QString read;
    read.reserve(before.size() + ahead);
    read.append(before).append(inserted.first(ahead));
    const qsizetype cut = Characters::boundaryAtOrBefore(read, before.size() + end) - before.size();
    return std::clamp<qsizetype>(cut, 0, end);
}

qsizetype BoundedTextEdit::room(QStringView inserted) const {
    const QTextCursor cursor = textCursor();
    const qsizetype units = document()->characterCount() - 1;
    const qsizetype selected = cursor.selectionEnd() - cursor.selectionStart();
    if (units - selected + inserted.size() <= m_mostCharacters)
        return inserted.size();
    const QString text = toPlainText();
    const QStringView all(text);
    return fitting(all.first(cursor.selectionStart()), inserted, all.sliced(cursor.selectionEnd()), m_mostCharacters,
                   mostUnits());
}

bool BoundedTextEdit::canInsertFromMimeData(const QMimeData *source) const {
    // Qt's own check reads the whole text to see that it is not empty, at
    // every move of a drag; the formats say enough. A field at its bound
    // still takes the drop, to say why nothing went in.
    return source && source->hasText();
}

void BoundedTextEdit::insertFromMimeData(const QMimeData *source) {
    if (!source || isReadOnly())
        return;
    // The one read of the text: QMimeData hands over what it holds (the
    // clipboard decodes it once), and only what fits is looked at further.
    const QString text = source->text();
    if (text.isEmpty())
        return;
    const qsizetype fit = room(text);
    const bool drop = m_dropping;
    if (fit > 0) {
        // Qt's editor would read the source's text again.
        QMimeData taken;
        taken.setText(fit < text.size() ? text.first(fit) : text);
        QPlainTextEdit::insertFromMimeData(&taken);
    }
    if (fit >= text.size())
        return;
    const QString most = QString::number(m_mostCharacters);
    if (fit == 0) {
        setNote(drop ? QStringLiteral("Nothing of the drop went in: this field holds at most %1 characters.").arg(most)
                     : QStringLiteral("Nothing was pasted: this field holds at most %1 characters.").arg(most));
        return;
    }
    const QString taken = QString::number(Characters::count(QStringView(text).first(fit)));
    setNote(drop ? QStringLiteral("Only the first %1 characters of the drop went in: this field holds at most %2.")
                       .arg(taken, most)
                 : QStringLiteral("Only the first %1 characters were pasted: this field holds at most %2.")
                       .arg(taken, most));
}

void BoundedTextEdit::dropEvent(QDropEvent *event) {
    m_dropping = true;
    QPlainTextEdit::dropEvent(event);
    m_dropping = false;
}

void BoundedTextEdit::keyPressEvent(QKeyEvent *event) {
    if (!isReadOnly()) {
        const QString typed = typedBy(event);
        if (!typed.isEmpty() && room(typed) < typed.size()) {
            event->accept();
            setNote(QStringLiteral("This field holds at most %1 characters.").arg(QString::number(m_mostCharacters)));
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void BoundedTextEdit::inputMethodEvent(QInputMethodEvent *event) {
    // Text the input method replaces around the cursor is counted as if it
    // stayed: the bound holds, if a few characters short.
    const QString commit = event->commitString();
    if (isReadOnly() || commit.isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const qsizetype fit = room(commit);
    if (fit >= commit.size()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(commit.first(fit), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
    setNote(QStringLiteral("This field holds at most %1 characters.").arg(QString::number(m_mostCharacters)));
}

void BoundedTextEdit::setNote(const QString &note) {
    m_noteRevision = note.isEmpty() ? -1 : document()->revision();
    if (note == m_note)
        return;
    m_note = note;
    Q_EMIT noteChanged(m_note);
}

} // namespace tovrel
