#include "design/TextBound.h"

#include "core/Characters.h"

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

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

} // namespace

TextBound::Fit TextBound::fitting(QStringView before, QStringView inserted, QStringView after,
                                  QStringView held) const {
    const Fit fit = within(before, inserted, after);
    // A field holding no more units than the least of its bounds holds no
    // more characters or emoji than they allow either.
    if (fit.units >= inserted.size() || held.size() <= std::min({characters, emoji, units}))
        return fit;
    return raisedTo(held).within(before, inserted, after);
}

TextBound TextBound::raisedTo(QStringView held) const {
    const Amount all = amountOf(held, held.size());
    return {std::max(characters, all.characters), std::max(units, held.size()), std::max(emoji, all.emoji)};
}

TextBound::Fit TextBound::within(QStringView before, QStringView inserted, QStringView after) const {
    const qsizetype kept = before.size() + after.size();
    // A text has no more characters, or emoji, than units.
    if (kept + inserted.size() <= std::min({characters, emoji, units}))
        return {inserted.size(), Limit::characters};
    // Two texts joined have no more characters than the two apart: the
    // joint can only merge the last character before it with the first
    // after it (a letter and a mark, two halves of a flag).
    const Amount first = amountOf(before, characters);
    const Amount last = amountOf(after, characters);
    const qsizetype room = characters - first.characters - last.characters;
    const qsizetype emojiRoom = emoji - first.emoji - last.emoji;
    const qsizetype unitRoom = units - kept;
    if (emojiRoom < 0)
        return {0, Limit::emoji};
    if (room <= 0)
        return {0, Limit::characters};
    if (unitRoom <= 0)
        return {0, Limit::units};
    // The characters of the insertion that fit, one after another.
    Characters::Walk walk(inserted);
    qsizetype end = 0;
    qsizetype taken = 0;
    qsizetype emojiTaken = 0;
    Limit by = Limit::characters;
    for (;;) {
        const qsizetype next = walk.next();
        if (next < 0)
            return {inserted.size(), Limit::characters};
        if (taken == room)
            break;
        if (next > unitRoom) {
            by = Limit::units;
            break;
        }
        if (inColour(inserted.sliced(end, next - end)) && ++emojiTaken > emojiRoom) {
            by = Limit::emoji;
            break;
        }
        ++taken;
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
    return {std::clamp<qsizetype>(cut, 0, end), by};
}

QString TextBound::held(const Fit &fit) const {
    switch (fit.by) {
    case Limit::emoji:
        return QStringLiteral("this field holds at most %1 emoji.").arg(QString::number(emoji));
    case Limit::units:
        return QStringLiteral("this field holds at most %1 units of text, and some characters, such as letters "
                              "with marks, take several each.")
            .arg(QString::number(units));
    case Limit::characters:
        break;
    }
    return QStringLiteral("this field holds at most %1 characters.").arg(QString::number(characters));
}

QString TextBound::pasteNote(QStringView inserted, const Fit &fit, bool drop) const {
    if (fit.units >= inserted.size())
        return {};
    if (fit.units == 0)
        return (drop ? QStringLiteral("Nothing of the drop went in: ") : QStringLiteral("Nothing was pasted: ")) +
               held(fit);
    const QString taken = QString::number(Characters::count(inserted.first(fit.units)));
    return (drop ? QStringLiteral("Only the first %1 characters of the drop went in: ")
                 : QStringLiteral("Only the first %1 characters were pasted: "))
               .arg(taken) +
           held(fit);
}

QString TextBound::typingNote(const Fit &fit) const { return capitalised(held(fit)); }

QString TextBound::key(QKeyEvent *event, bool lines, const Room &room,
                       const std::function<void(QKeyEvent *)> &take) const {
    const QString typed = room ? typedBy(event, lines) : QString();
    if (!typed.isEmpty()) {
        if (const Fit fit = room(typed); fit.units < typed.size()) {
            event->accept();
            return typingNote(fit);
        }
    }
    take(event);
    return {};
}

bool TextBound::putsTextIn(const QInputMethodEvent *event) {
    return !event->commitString().isEmpty() || !event->preeditString().isEmpty() || event->replacementLength() > 0;
}

QString TextBound::commit(QInputMethodEvent *event, const Room &room,
                          const std::function<void(QInputMethodEvent *)> &take) const {
    // Text the input method replaces around the cursor is counted as if it
    // stayed: the bound holds, if a few characters short.
    const QString commit = event->commitString();
    const Fit fit = room && !commit.isEmpty() ? room(commit) : Fit{commit.size(), Limit::characters};
    if (fit.units >= commit.size()) {
        take(event);
        return {};
    }
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(commit.first(fit.units), event->replacementStart(), event->replacementLength());
    take(&cut);
    return typingNote(fit);
}

void TextBound::takeAsCopy(QDropEvent *event) {
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

void TextBound::offerCopyWhereCut(QDragMoveEvent *event, qsizetype draggedUnits, const Fit &fit) {
    if (event->isAccepted() && fit.units < draggedUnits)
        takeAsCopy(event);
}

void TextBound::DragText::enter(const QDropEvent *event) {
    m_mime = event->mimeData();
    m_text = m_mime && m_mime->hasText() ? m_mime->text() : QString();
}

const QString &TextBound::DragText::of(const QDropEvent *event) {
    if (!m_mime || m_mime != event->mimeData())
        enter(event);
    return m_text;
}

const QString *TextBound::DragText::readOf(const QMimeData *mime) const {
    return m_mime && m_mime == mime ? &m_text : nullptr;
}

QString TextBound::DragText::dropped(const QMimeData *mime) const {
    if (const QString *read = readOf(mime))
        return *read;
    return mime ? mime->text() : QString();
}

void TextBound::DragText::leave() {
    m_mime = nullptr;
    m_text.clear();
}

bool TextBound::DragText::seen(const QEvent *event) {
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        leave();
        return true;
    default:
        return false;
    }
}

QString TextBound::typedBy(const QKeyEvent *event, bool lines) {
    if (lines &&
        (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator)))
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
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse || (lines && c == u'\t') ||
        (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()))
        return text;
    return {};
}

} // namespace tovrel
