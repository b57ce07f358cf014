/*
 * Reads systemd unit text into a flat list of section, key and value entries, and interprets those
 * values on request. parse() settles encoding, comments, continued lines and headers but leaves
 * the values raw. values() picks entries by section and key, and environment() passes each
 * Environment value through splitWords(), which replaces specifiers first and then handles quotes
 * and escapes. Failures come back as an Error in the Result, so a caller must test it before using
 * the value.
 */
#include "SystemdUnitFile.h"

#include <QDir>
#include <QStringDecoder>

#include <unistd.h>

namespace tovrel {

namespace {

Error unitError(const QString &why) { return Error(why, QStringLiteral("SystemdUnit")); }

bool isWordSpace(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'); }

int hexValue(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// Decodes the escape that starts after the backslash at text[i]; advances i
// past it. Fails on an escape systemd would refuse.
Result<QString> unescape(const QString &text, qsizetype &i) {
    // The caller has already stepped over the backslash, so i points at the letter that names the
    // escape.
    if (i >= text.size())
        return unitError(QStringLiteral("a backslash ends the value"));
    const QChar c = text.at(i++);
    switch (c.unicode()) {
    case 'a': return QString(QChar(0x07));
    case 'b': return QString(QChar(0x08));
    case 'f': return QString(QChar(0x0C));
    case 'n': return QStringLiteral("\n");
    case 'r': return QStringLiteral("\r");
    case 't': return QStringLiteral("\t");
    case 'v': return QString(QChar(0x0B));
    case 's': return QStringLiteral(" ");
    case '\\': case '"': case '\'': return QString(c);
    case 'x': case 'u': case 'U': {
        const int digits = c == QLatin1Char('x') ? 2 : c == QLatin1Char('u') ? 4 : 8;
        // Checked up front so that the loop can index text without a bounds test of its own.
        if (i + digits > text.size())
            return unitError(QStringLiteral("a \\%1 escape is cut short").arg(c));
        char32_t value = 0;
        for (int k = 0; k < digits; ++k) {
            const int h = hexValue(text.at(i + k));
            if (h < 0)
                return unitError(QStringLiteral("a \\%1 escape holds a non-hexadecimal digit").arg(c));
            // Each digit shifts the value by four bits: \x41 gives 4, then 4 * 16 + 1 = 65, the
            // letter A. Eight digits fill the 32 bits exactly, so nothing overflows before the
            // range check below.
            value = value * 16 + char32_t(h);
        }
        i += digits;
        // Surrogate halves are not characters on their own, and Unicode ends at 0x10FFFF.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return unitError(QStringLiteral("an escape names an invalid character"));
        return QString::fromUcs4(&value, 1);
    }
    default:
        // An octal escape has exactly three digits, the first of which is already in c. \101 gives
        // 1, then 8, then 65, the letter A.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('7')) {
            if (i + 2 > text.size())
                return unitError(QStringLiteral("an octal escape is cut short"));
            char32_t value = char32_t(c.unicode() - '0');
            for (int k = 0; k < 2; ++k) {
                const QChar d = text.at(i + k);
                if (d < QLatin1Char('0') || d > QLatin1Char('7'))
                    return unitError(QStringLiteral("an octal escape holds a non-octal digit"));
                value = value * 8 + char32_t(d.unicode() - '0');
            }
            i += 2;
            if (value == 0)
                return unitError(QStringLiteral("an escape names the NUL character"));
            return QString::fromUcs4(&value, 1);
        }
        return unitError(QStringLiteral("the escape \\%1 is not known").arg(c));
    }
}

// A single pass: replaced text is not scanned again. "%%h" therefore yields a literal "%h" and not
// the home folder.
Result<QString> expandSpecifiers(const QString &value, const SystemdUnitFile::Specifiers &specifiers) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('%')) {
            out.append(c);
            continue;
        }
        // Steps onto the character after the percent sign. A value such as "50%" has none and is
        // refused; a literal percent sign is written "%%".
        if (++i >= value.size())
            return unitError(QStringLiteral("a %-specifier is cut short"));
        switch (value.at(i).unicode()) {
        case '%': out.append(QLatin1Char('%')); break;
        case 'h': out.append(specifiers.home); break;
        case 'u': out.append(specifiers.user); break;
        case 'U': out.append(specifiers.uid); break;
        default: return unitError(QStringLiteral("the specifier %%1 is not known here").arg(value.at(i)));
        }
    }
    return out;
}

// ASCII letters, digits and underscores, not starting with a digit: "A1" is valid, "1A" and "A-B"
// are not.
bool validVariableName(const QString &name) {
    if (name.isEmpty() || name.at(0).isDigit())
        return false;
    for (const QChar c : name) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

SystemdUnitFile::Specifiers SystemdUnitFile::Specifiers::current() {
    Specifiers s;
    s.home = QDir::homePath();
    // Empty when USER is not set; %u then expands to nothing.
    s.user = qEnvironmentVariable("USER");
    s.uid = QString::number(::getuid());
    return s;
}

Result<SystemdUnitFile> SystemdUnitFile::parse(const QByteArray &bytes) {
    // NUL is valid UTF-8, so the decoder below would let it through.
    if (bytes.contains('\0'))
        return unitError(QStringLiteral("the file holds a NUL byte"));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return unitError(QStringLiteral("the file is not UTF-8 text"));

    SystemdUnitFile unit;
    QString section;
    QString pending; // a line continued by a trailing backslash
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line = line.trimmed();
        // Tested before the join, so a comment between two parts of a continued line does not end
        // the continuation.
        if (!pending.isEmpty() && (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))))
            continue; // comments inside a continued line are dropped
        // Only a line with another one after it can continue. On the last line the backslash stays
        // in the value, where splitWords() refuses it as an escape with nothing behind it.
        if (line.endsWith(QLatin1Char('\\')) && n + 1 < lines.size()) {
            line.chop(1);
            pending += line + QLatin1Char(' ');
            continue;
        }
        // Joins the parts: "ExecStart=/bin/a \" followed by "b" becomes "ExecStart=/bin/a  b",
        // which splitWords() cuts into two words however many spaces lie between. A blank line
        // also ends a continuation.
        line = (pending + line).trimmed();
        pending.clear();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // The size test refuses "[]", a header without a name.
            if (!line.endsWith(QLatin1Char(']')) || line.size() < 3)
                return unitError(QStringLiteral("line %1 opens a section header it does not close").arg(n + 1));
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Refuses a line without "=" as well as one with an empty key. The first "=" divides the
        // line, so "Environment=A=b" has the value "A=b".
        if (eq <= 0)
            return unitError(QStringLiteral("line %1 is not a key=value assignment").arg(n + 1));
        // An empty value is stored too, since environment() needs it as a reset. Entries before
        // the first header get an empty section name.
        unit.m_entries.append(Entry{section, line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return unit;
}

QStringList SystemdUnitFile::values(const QString &section, const QString &key) const {
    QStringList out;
    // Entries carry the section's name, so a section that is opened twice reads as one. No match
    // gives an empty list.
    for (const Entry &e : m_entries)
        if (e.section == section && e.key == key)
            out.append(e.value);
    return out;
}

Result<QMap<QString, QString>> SystemdUnitFile::environment(const QString &section, const Specifiers &specifiers) const {
    QMap<QString, QString> env;
    for (const QString &value : values(section, QStringLiteral("Environment"))) {
        if (value.isEmpty()) {
            // The lines "A=1", "" and "B=2" leave only B.
            env.clear();
            continue;
        }
        Result<QStringList> words = splitWords(value, specifiers);
        // One line that cannot be split fails the whole call; no partial map is returned.
        if (!words)
            return words.error();
        for (const QString &word : *words) {
            const qsizetype eq = word.indexOf(QLatin1Char('='));
            if (eq <= 0 || !validVariableName(word.left(eq)))
                continue; // the service manager ignores an invalid assignment too
            // insert() replaces an earlier value of the same name, which makes the later
            // assignment win. The value may hold further "=" signs: "A=b=c" sets A to "b=c".
            env.insert(word.left(eq), word.mid(eq + 1));
        }
    }
    return env;
}

Result<QStringList> SystemdUnitFile::splitWords(const QString &value, const Specifiers &specifiers) {
    // Specifiers go first, so the loop below treats any percent sign still there as an ordinary
    // character.
    Result<QString> expanded = expandSpecifiers(value, specifiers);
    if (!expanded)
        return expanded.error();
    const QString &text = *expanded;
    QStringList words;
    QString word;
    // Tells an empty word from no word: a bare pair of quotes sets it without adding a character
    // and yields an empty word, while a run of spaces yields none.
    bool inWord = false;
    QChar quote; // the open quote, or null
    // The header has no increment because the body moves i, and unescape() moves it further by the
    // length of the escape.
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i++);
        if (quote.isNull() && isWordSpace(c)) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        // Handled before the quotes, inside them as well as outside, so \" does not open or close
        // one. The decoded character goes straight into the word: \s or \x20 adds a space without
        // splitting.
        if (c == QLatin1Char('\\')) {
            Result<QString> decoded = unescape(text, i);
            if (!decoded)
                return decoded.error();
            word += *decoded;
        } else if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
            // A quote may open in the middle of a word, and the marks themselves are dropped: a"b
            // c"d is the single word "ab cd". The other kind of quote inside it is ordinary text.
            quote = c;
        } else if (c == quote) {
            quote = QChar();
        } else {
            word += c;
        }
    }
    if (!quote.isNull())
        return unitError(QStringLiteral("a quote is not closed"));
    // The last word has no white space after it to end it in the loop.
    if (inWord)
        words.append(word);
    return words;
}

} // namespace tovrel
