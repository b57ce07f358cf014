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

#include <unicode/uchar.h>

#include <algorithm>

namespace tovrel {

namespace {

// Below U+231A no code point is drawn as an emoji by itself.
constexpr char16_t kFirstEmoji = 0x231A;

// Whether Qt draws `character` from a colour emoji font: one that shows as
// an emoji by default, a flag, or any asked to show as one (U+FE0F). Qt 6.4
// unpacks such a glyph's PNG each time a line holding it is laid out, about
// a millisecond each: a field of a few thousand of them holds the window
// for seconds at every key.
bool inColour(QStringView character) {
    for (qsizetype i = 0; i < character.size(); ++i) {
        char32_t point = character[i].unicode();
        if (point < kFirstEmoji)
            continue;
        if (point == 0xFE0F)
            return true;
        if (QChar::isHighSurrogate(point) && i + 1 < character.size() && character[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(character[i], character[i + 1]);
            ++i;
        }
        if (u_hasBinaryProperty(UChar32(point), UCHAR_EMOJI_PRESENTATION) ||
            u_hasBinaryProperty(UChar32(point), UCHAR_REGIONAL_INDICATOR))
            return true;
    }
    return false;
}

// What a text holds, or may hold, of each bound.
struct Amount {
    qsizetype characters = 0;
    qsizetype emoji = 0;
};

// The characters and emoji of `text`, counted no further than one past
// `most` characters.
Amount amountOf(QStringView text, qsizetype most) {
    Amount amount;
    Characters::Walk walk(text);
    qsizetype at = 0;
    while (amount.characters <= most) {
        const qsizetype end = walk.next();
        if (end < 0)
            break;
        ++amount.characters;
        if (inColour(text.sliced(at, end - at)))
            ++amount.emoji;
        at = end;
    }
    return amount;
}

// A sentence's ending as a sentence of its own.
QString capitalised(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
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
    : QPlainTextEdit(parent), m_mostCharacters(std::max<qsizetype>(mostCharacters, 1)),
      m_mostEmoji(std::min(m_mostCharacters, defaultMostEmoji)) {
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

BoundedTextEdit::Fit BoundedTextEdit::fitting(QStringView before, QStringView inserted, QStringView after,
                                              const Bound &most) {
    const qsizetype held = before.size() + after.size();
    // A text has no more characters, or emoji, than units.
    if (held + inserted.size() <= std::min({most.characters, most.emoji, most.units}))
        return {inserted.size(), false};
    const qsizetype unitRoom = most.units - held;
    if (unitRoom <= 0)
        return {0, false};
    // Two texts joined have no more characters than the two apart: the
    // joint can only merge the last character before it with the first
    // after it (a letter and a mark, two halves of a flag).
    const Amount first = amountOf(before, most.characters);
    const Amount last = amountOf(after, most.characters);
    const qsizetype room = most.characters - first.characters - last.characters;
    const qsizetype emojiRoom = most.emoji - first.emoji - last.emoji;
    if (room <= 0 || emojiRoom < 0)
        return {0, emojiRoom < 0};
    // The characters of the insertion that fit, one after another.
    Characters::Walk walk(inserted);
    qsizetype end = 0;
    qsizetype characters = 0;
    qsizetype emoji = 0;
    bool byEmoji = false;
    for (;;) {
        const qsizetype next = walk.next();
        if (next < 0)
            return {inserted.size(), false};
        if (characters == room || next > unitRoom)
            break;
        if (inColour(inserted.sliced(end, next - end)) && ++emoji > emojiRoom) {
            byEmoji = true;
            break;
        }
        ++characters;
        end = next;
    }
    // The cut falls where a character ends in the text as it reads with
    // what comes before: the first units of the insertion may finish a
    // character begun before it, and flags pair from where their run begins.
    // A few units past the cut tell whether a character goes on across it.
    const qsizetype ahead = std::min<qsizetype>(inserted.size(), end + 8);
    QString read;
    read.reserve(before.size() + ahead);
    read.append(before).append(inserted.first(ahead));
    const qsizetype cut = Characters::boundaryAtOrBefore(read, before.size() + end) - before.size();
    return {std::clamp<qsizetype>(cut, 0, end), byEmoji};
}

BoundedTextEdit::Fit BoundedTextEdit::room(QStringView inserted) const {
    const QTextCursor cursor = textCursor();
    const qsizetype units = document()->characterCount() - 1;
    const qsizetype selected = cursor.selectionEnd() - cursor.selectionStart();
    if (units - selected + inserted.size() <= std::min(m_mostCharacters, m_mostEmoji))
        return {inserted.size(), false};
    const QString text = toPlainText();
    const QStringView all(text);
    return fitting(all.first(cursor.selectionStart()), inserted, all.sliced(cursor.selectionEnd()),
                   {m_mostCharacters, mostUnits(), m_mostEmoji});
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
    const Fit fit = room(text);
    const bool drop = m_dropping;
    if (fit.units > 0) {
        // Qt's editor would read the source's text again.
        QMimeData taken;
        taken.setText(fit.units < text.size() ? text.first(fit.units) : text);
        QPlainTextEdit::insertFromMimeData(&taken);
    }
    if (fit.units >= text.size())
        return;
    const QString holds = heldText(fit);
    if (fit.units == 0) {
        setNote((drop ? QStringLiteral("Nothing of the drop went in: ") : QStringLiteral("Nothing was pasted: ")) +
                holds);
        return;
    }
    const QString taken = QString::number(Characters::count(QStringView(text).first(fit.units)));
    setNote((drop ? QStringLiteral("Only the first %1 characters of the drop went in: ")
                  : QStringLiteral("Only the first %1 characters were pasted: "))
                .arg(taken) +
            holds);
}

QString BoundedTextEdit::heldText(const Fit &fit) const {
    return fit.byEmoji
               ? QStringLiteral("this field holds at most %1 emoji.").arg(QString::number(m_mostEmoji))
               : QStringLiteral("this field holds at most %1 characters.").arg(QString::number(m_mostCharacters));
}

void BoundedTextEdit::dropEvent(QDropEvent *event) {
    m_dropping = true;
    QPlainTextEdit::dropEvent(event);
    m_dropping = false;
}

void BoundedTextEdit::keyPressEvent(QKeyEvent *event) {
    if (!isReadOnly()) {
        const QString typed = typedBy(event);
        if (!typed.isEmpty()) {
            if (const Fit fit = room(typed); fit.units < typed.size()) {
                event->accept();
                setNote(capitalised(heldText(fit)));
                return;
            }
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
    const Fit fit = room(commit);
    if (fit.units >= commit.size()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(commit.first(fit.units), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
    setNote(capitalised(heldText(fit)));
}

void BoundedTextEdit::setMostEmoji(qsizetype most) {
    m_mostEmoji = std::clamp<qsizetype>(most, 0, m_mostCharacters);
}

void BoundedTextEdit::setNote(const QString &note) {
    m_noteRevision = note.isEmpty() ? -1 : document()->revision();
    if (note == m_note)
        return;
    m_note = note;
    Q_EMIT noteChanged(m_note);
}

} // namespace tovrel
