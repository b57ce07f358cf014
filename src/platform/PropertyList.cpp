#include "PropertyList.h"

#include "OwnXmlMarkup.h"

#include "core/Characters.h"
#include "core/LeapSecond.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cctype>
#include <cstring>
#include <limits>

namespace tovrel::PropertyList {

namespace {

// Seconds from the Unix epoch to the property lists' own (2001-01-01 UTC).
constexpr qint64 kEpoch2001 = 978307200;
constexpr char kBinaryMagic[] = "bplist00";
constexpr qsizetype kTrailerSize = 32;

Error damaged(const QString &what) { return Error(QStringLiteral("damaged property list: ") + what); }

QString nulInString() { return QStringLiteral("a string holds a NUL character"); }
QString nulInKey() { return QStringLiteral("a key holds a NUL character"); }
QString tooDeep() {
    return QStringLiteral("arrays and dictionaries nest deeper than %1 levels").arg(QString::number(maxDepth));
}
QString tooMany() { return QStringLiteral("it holds more than %1 values").arg(QString::number(maxValues)); }
QString tooLarge() {
    return QStringLiteral("its text and data come to more than %1 bytes").arg(QString::number(maxBytes));
}

// The bytes of text (as UTF-16, the way a QString holds it) and data made so
// far. Counted before each value is made, so a list past the bound never
// allocates the value that crosses it.
struct ByteBudget {
    qint64 used = 0;
    bool take(quint64 bytes) {
        if (bytes > quint64(maxBytes - used))
            return false;
        used += qint64(bytes);
        return true;
    }
};

// The first error met is the one reported; later ones follow from it.
struct Failure {
    QString what;
    void set(const QString &text) {
        if (what.isEmpty())
            what = text;
    }
    explicit operator bool() const { return !what.isEmpty(); }
};

// ---- XML -----------------------------------------------------------------

class XmlReader {
public:
    explicit XmlReader(const QByteArray &bytes) : m_xml(bytes) {
        // Counting what a value holds once it is read whole comes too late
        // for an entity: a short one referred to a few hundred thousand times
        // makes gigabytes first, and a parameter entity grows the DOCTYPE
        // before the reader hands it over.
        OwnXmlMarkup::refuseExpansion(m_xml);
    }

    Result<PlistValue> document() {
        QXmlStreamReader::TokenType token = next();
        std::optional<PlistValue> root;
        if (token == QXmlStreamReader::StartElement && m_xml.name() == QLatin1String("plist")) {
            token = next();
            if (token == QXmlStreamReader::StartElement)
                root = value(1);
            else if (!m_failure)
                m_failure.set(QStringLiteral("it holds no value"));
            if (root && next() != QXmlStreamReader::EndElement)
                m_failure.set(QStringLiteral("it holds more than one value at its top"));
        } else if (token == QXmlStreamReader::StartElement) {
            // A bare value without the <plist> element around it, as older
            // writers made and the usual readers take.
            root = value(1);
        } else if (!m_failure) {
            m_failure.set(QStringLiteral("it holds no value"));
        }
        if (!m_failure && next() != QXmlStreamReader::EndDocument)
            m_failure.set(QStringLiteral("something follows its value"));
        if (m_failure || !root)
            return damaged(m_failure.what);
        return std::move(*root);
    }

private:
    // The next element's start or end (or the document's end), past white
    // space, comments, processing instructions and the DOCTYPE.
    QXmlStreamReader::TokenType next() {
        for (;;) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            switch (token) {
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::EndDocument:
                return token;
            case QXmlStreamReader::Invalid:
                xmlError();
                return token;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace()) {
                    m_failure.set(at(QStringLiteral("text stands outside a value")));
                    return QXmlStreamReader::Invalid;
                }
                break;
            case QXmlStreamReader::EntityReference:
                m_failure.set(at(QStringLiteral("it uses an unknown entity")));
                return QXmlStreamReader::Invalid;
            case QXmlStreamReader::DTD:
                // Property lists name Apple's DTD and declare nothing of
                // their own.
                if (OwnXmlMarkup::declaresAny(m_xml)) {
                    m_failure.set(at(QStringLiteral("its DOCTYPE declares entities or other markup of its own")));
                    return QXmlStreamReader::Invalid;
                }
                break;
            default:
                break;
            }
        }
    }

    QString at(const QString &what) const {
        return what + QStringLiteral(" (line %1)").arg(QString::number(m_xml.lineNumber()));
    }

    void xmlError() { m_failure.set(at(m_xml.errorString())); }

    // The text of the element just started, up to its end. Qt would pass an
    // entity it does not know over as nothing, since the DOCTYPE names an
    // outside definition it never reads; here that is damage.
    std::optional<QString> text() {
        QString out;
        for (;;) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::Characters:
                out += m_xml.text();
                break;
            case QXmlStreamReader::EndElement:
                return out;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            case QXmlStreamReader::EntityReference:
                m_failure.set(at(QStringLiteral("it uses an unknown entity")));
                return std::nullopt;
            case QXmlStreamReader::Invalid:
                xmlError();
                return std::nullopt;
            default:
                m_failure.set(at(QStringLiteral("a value holds an element where text belongs")));
                return std::nullopt;
            }
        }
    }

    std::optional<PlistValue> value(int depth) {
        if (++m_values > maxValues) {
            m_failure.set(tooMany());
            return std::nullopt;
        }
        const QString name = m_xml.name().toString();
        if (name == QLatin1String("dict") || name == QLatin1String("array")) {
            if (depth > maxDepth) {
                m_failure.set(tooDeep());
                return std::nullopt;
            }
            return name == QLatin1String("dict") ? dict(depth) : array(depth);
        }
        const std::optional<QString> content = text();
        if (!content)
            return std::nullopt;
        if (name == QLatin1String("string")) {
            if (content->contains(QChar(0)))
                return fail(nulInString());
            if (!m_budget.take(quint64(content->size()) * 2))
                return fail(tooLarge());
            return PlistValue::ofString(*content);
        }
        const QString word = content->trimmed();
        if (name == QLatin1String("integer"))
            return integer(word);
        if (name == QLatin1String("real")) {
            bool ok = false;
            const double number = word.toDouble(&ok);
            return ok ? std::optional(PlistValue::ofReal(number)) : fail(QStringLiteral("a real is not a number"));
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            if (!word.isEmpty())
                return fail(QStringLiteral("a boolean holds text"));
            return PlistValue::ofBoolean(name == QLatin1String("true"));
        }
        if (name == QLatin1String("date"))
            return date(word);
        if (name == QLatin1String("data"))
            return data(*content);
        if (name == QLatin1String("key"))
            return fail(QStringLiteral("a key stands outside a dictionary"));
        const QString shown = name.left(Characters::boundaryAtOrBefore(name, 40));
        return fail(QStringLiteral("it holds an unknown element <%1>").arg(shown));
    }

    std::optional<PlistValue> fail(const QString &what) {
        m_failure.set(at(what));
        return std::nullopt;
    }

    std::optional<PlistValue> array(int depth) {
        PlistValue out = PlistValue::array();
        for (;;) {
            const QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::EndElement)
                return out;
            if (token != QXmlStreamReader::StartElement)
                return fail(QStringLiteral("an array is not closed"));
            std::optional<PlistValue> item = value(depth + 1);
            if (!item)
                return std::nullopt;
            out.append(std::move(*item));
        }
    }

    std::optional<PlistValue> dict(int depth) {
        PlistValue out = PlistValue::dict();
        for (;;) {
            QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::EndElement)
                return out;
            if (token != QXmlStreamReader::StartElement)
                return fail(QStringLiteral("a dictionary is not closed"));
            if (m_xml.name() != QLatin1String("key"))
                return fail(QStringLiteral("a dictionary holds a value without a key"));
            const std::optional<QString> key = text();
            if (!key)
                return std::nullopt;
            if (key->contains(QChar(0)))
                return fail(nulInKey());
            if (!m_budget.take(quint64(key->size()) * 2))
                return fail(tooLarge());
            token = next();
            if (token != QXmlStreamReader::StartElement)
                return fail(QStringLiteral("a key has no value"));
            if (m_xml.name() == QLatin1String("key"))
                return fail(QStringLiteral("a key is followed by another key"));
            std::optional<PlistValue> item = value(depth + 1);
            if (!item)
                return std::nullopt;
            out.insert(*key, std::move(*item));
        }
    }

    // Decimal with an optional sign, or hexadecimal after "0x".
    std::optional<PlistValue> integer(const QString &word) {
        const bool negative = word.startsWith(QLatin1Char('-'));
        QString digits = negative || word.startsWith(QLatin1Char('+')) ? word.mid(1) : word;
        int base = 10;
        if (digits.startsWith(QLatin1String("0x")) || digits.startsWith(QLatin1String("0X"))) {
            digits = digits.mid(2);
            base = 16;
        }
        bool ok = !digits.isEmpty();
        for (const QChar c : digits)
            ok = ok && (c.unicode() < 0x80) && (base == 16 ? std::isxdigit(c.toLatin1()) : std::isdigit(c.toLatin1()));
        const quint64 magnitude = ok ? digits.toULongLong(&ok, base) : 0;
        constexpr quint64 signedMax = quint64(std::numeric_limits<qint64>::max());
        if (!ok || (negative && magnitude > signedMax + 1))
            return fail(QStringLiteral("an integer is not a 64-bit number"));
        if (negative)
            return PlistValue::ofInteger(qint64(0 - magnitude));
        return PlistValue::ofInteger(qint64(magnitude), magnitude > signedMax);
    }

    std::optional<PlistValue> date(const QString &word) {
        static const QRegularExpression form(
            QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})Z$"));
        const QRegularExpressionMatch m = form.match(word);
        const auto part = [&m](int i) { return m.captured(i).toInt(); };
        const QDate day = m.hasMatch() ? QDate(part(1), part(2), part(3)) : QDate();
        const QTime minute = m.hasMatch() ? QTime(part(4), part(5)) : QTime();
        const int second = m.hasMatch() ? part(6) : -1;
        const qint64 minuteStart = day.isValid() && minute.isValid() ? QDateTime(day, minute, Qt::UTC).toSecsSinceEpoch() : 0;
        // A leap second is the instant after 23:59:59, as in every time reader.
        if (!day.isValid() || !minute.isValid() || second > 60 || (second == 60 && !LeapSecond::mayEnd(minuteStart)))
            return fail(QStringLiteral("a date is not of the form 2001-01-01T00:00:00Z"));
        return PlistValue::ofDate(double(minuteStart + second - kEpoch2001));
    }

    std::optional<PlistValue> data(const QString &content) {
        QByteArray base64;
        bool ascii = true;
        for (const QChar c : content) {
            if (!c.isSpace())
                base64.append(c.toLatin1());
            ascii = ascii && (c.unicode() < 0x80);
        }
        const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (!ascii || !decoded)
            return fail(QStringLiteral("a data value is not base64"));
        if (!m_budget.take(quint64(decoded.decoded.size())))
            return fail(tooLarge());
        return PlistValue::ofData(*decoded);
    }

    QXmlStreamReader m_xml;
    Failure m_failure;
    int m_values = 0;
    ByteBudget m_budget;
};

// ---- binary --------------------------------------------------------------

// The binary form: a header, the objects, a table of their offsets, and a
// trailer of 32 bytes that says where the table is, how wide its entries and
// the objects' references to one another are, and which object is the top.
class BinaryReader {
public:
    explicit BinaryReader(const QByteArray &bytes)
        : m_bytes(reinterpret_cast<const uchar *>(bytes.constData())), m_size(quint64(bytes.size())) {}

    Result<PlistValue> document() {
        if (m_size < sizeof kBinaryMagic - 1 + kTrailerSize)
            return damaged(QStringLiteral("the binary list is cut short"));
        const quint64 trailer = m_size - kTrailerSize;
        m_offsetWidth = m_bytes[trailer + 6];
        m_refWidth = m_bytes[trailer + 7];
        m_count = *uintAt(trailer + 8, 8);
        const quint64 top = *uintAt(trailer + 16, 8);
        m_table = *uintAt(trailer + 24, 8);
        if (m_offsetWidth < 1 || m_offsetWidth > 8 || m_refWidth < 1 || m_refWidth > 8)
            return damaged(QStringLiteral("its trailer gives impossible integer widths"));
        // The objects lie between the header and the offset table, which
        // ends where the trailer begins.
        if (m_table < sizeof kBinaryMagic - 1 || m_table > trailer || m_count == 0
            || m_count > (trailer - m_table) / m_offsetWidth)
            return damaged(QStringLiteral("its offset table lies outside the list"));
        if (top >= m_count)
            return damaged(QStringLiteral("its top object is out of range"));
        m_open.assign(size_t(m_count), false);
        std::optional<PlistValue> root = object(top, 1);
        if (!root)
            return damaged(m_failure.what);
        return std::move(*root);
    }

private:
    // A big-endian unsigned integer of `width` bytes at `at`, when it lies
    // inside the list.
    std::optional<quint64> uintAt(quint64 at, quint64 width) const {
        if (width > 8 || at > m_size || width > m_size - at)
            return std::nullopt;
        quint64 out = 0;
        for (quint64 i = 0; i < width; ++i)
            out = (out << 8) | m_bytes[at + i];
        return out;
    }

    // Whether `length` bytes from `at` lie among the objects.
    bool fits(quint64 at, quint64 length) const { return at <= m_table && length <= m_table - at; }

    std::optional<PlistValue> fail(const QString &what) {
        m_failure.set(what);
        return std::nullopt;
    }

    // The count of a data, string, array or dictionary object whose marker
    // is at `at`: the marker's low nibble, or an integer object after it when
    // that nibble is 0xF. `at` moves past the count.
    std::optional<quint64> count(quint64 &at) {
        const uchar low = m_bytes[at] & 0x0F;
        ++at;
        if (low != 0x0F)
            return low;
        if (!fits(at, 1) || (m_bytes[at] & 0xF0) != 0x10 || (m_bytes[at] & 0x0F) > 3) {
            m_failure.set(QStringLiteral("an object's count is not an integer"));
            return std::nullopt;
        }
        const quint64 width = quint64(1) << (m_bytes[at] & 0x0F);
        if (!fits(at + 1, width)) {
            m_failure.set(QStringLiteral("an object's count runs past the objects"));
            return std::nullopt;
        }
        const quint64 n = *uintAt(at + 1, width);
        at += 1 + width;
        return n;
    }

    // `key`: the object is a dictionary's key, which only names what is wrong
    // differently.
    std::optional<PlistValue> object(quint64 index, int depth, bool key = false) {
        if (index >= m_count)
            return fail(QStringLiteral("an object reference is out of range"));
        if (++m_values > maxValues)
            return fail(tooMany());
        const std::optional<quint64> offset = uintAt(m_table + index * m_offsetWidth, m_offsetWidth);
        if (!offset || *offset < sizeof kBinaryMagic - 1 || *offset >= m_table)
            return fail(QStringLiteral("an object's offset points outside the objects"));
        quint64 at = *offset;
        const uchar marker = m_bytes[at];
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return PlistValue::ofBoolean(marker == 0x09);
            break;
        case 0x1:
            return integer(at);
        case 0x2:
            if (marker == 0x22 || marker == 0x23)
                return real(at + 1, marker == 0x22 ? 4 : 8, false);
            break;
        case 0x3:
            if (marker == 0x33)
                return real(at + 1, 8, true);
            break;
        case 0x4:
        case 0x5:
        case 0x6:
            return bytesObject(at, key);
        case 0x8: {
            // The marker allows up to 16 bytes; a UID is read as a 64-bit value.
            const quint64 width = (marker & 0x0F) + 1u;
            if (width > 8)
                return fail(QStringLiteral("a UID is wider than 64 bits"));
            if (!fits(at + 1, width))
                return fail(QStringLiteral("a UID runs past the objects"));
            return PlistValue::ofUid(*uintAt(at + 1, width));
        }
        case 0xA:
        case 0xD:
            if (depth > maxDepth)
                return fail(tooDeep());
            if (m_open[size_t(index)])
                return fail(QStringLiteral("an array or dictionary contains itself"));
            m_open[size_t(index)] = true;
            std::optional<PlistValue> out = (marker >> 4) == 0xA ? array(at, depth) : dict(at, depth);
            m_open[size_t(index)] = false;
            return out;
        }
        return fail(QStringLiteral("it holds an object of unknown kind 0x%1")
                        .arg(QString::number(marker, 16).rightJustified(2, QLatin1Char('0'))));
    }

    std::optional<PlistValue> integer(quint64 at) {
        const uchar power = m_bytes[at] & 0x0F;
        if (power > 4)
            return fail(QStringLiteral("an integer has an impossible width"));
        const quint64 width = quint64(1) << power;
        if (!fits(at + 1, width))
            return fail(QStringLiteral("an integer runs past the objects"));
        constexpr quint64 signedMax = quint64(std::numeric_limits<qint64>::max());
        if (width < 8)
            return PlistValue::ofInteger(qint64(*uintAt(at + 1, width)));
        if (width == 8)
            return PlistValue::ofInteger(qint64(*uintAt(at + 1, 8)));
        // Sixteen bytes hold an unsigned 64-bit value (upper half zero) or a
        // sign-extended negative one.
        const quint64 high = *uintAt(at + 1, 8);
        const quint64 low = *uintAt(at + 9, 8);
        if (high == 0)
            return PlistValue::ofInteger(qint64(low), low > signedMax);
        if (high == ~quint64(0) && low > signedMax)
            return PlistValue::ofInteger(qint64(low));
        return fail(QStringLiteral("an integer is beyond 64 bits"));
    }

    std::optional<PlistValue> real(quint64 at, quint64 width, bool isDate) {
        if (!fits(at, width))
            return fail(QStringLiteral("a real runs past the objects"));
        const quint64 bits = *uintAt(at, width);
        double number = 0;
        if (width == 4) {
            const quint32 narrow = quint32(bits);
            float f = 0;
            std::memcpy(&f, &narrow, sizeof f);
            number = f;
        } else {
            std::memcpy(&number, &bits, sizeof number);
        }
        return isDate ? PlistValue::ofDate(number) : PlistValue::ofReal(number);
    }

    // Data, an ASCII string or a UTF-16 string.
    std::optional<PlistValue> bytesObject(quint64 at, bool key) {
        const uchar kind = m_bytes[at] >> 4;
        const std::optional<quint64> n = count(at);
        if (!n)
            return std::nullopt;
        const quint64 unit = kind == 0x6 ? 2 : 1;
        if (*n > (m_table - at) / unit)
            return fail(QStringLiteral("a string or data runs past the objects"));
        // Every reference to an object makes a copy of it.
        if (!m_budget.take(kind == 0x4 ? *n : *n * 2))
            return fail(tooLarge());
        const char *start = reinterpret_cast<const char *>(m_bytes + at);
        if (kind == 0x4)
            return PlistValue::ofData(QByteArray(start, qsizetype(*n)));
        QString text;
        if (kind == 0x5) {
            for (quint64 i = 0; i < *n; ++i)
                if (m_bytes[at + i] >= 0x80)
                    return fail(QStringLiteral("an ASCII string holds a byte that is not ASCII"));
            text = QString::fromLatin1(start, qsizetype(*n));
        } else {
            text.resize(qsizetype(*n));
            for (quint64 i = 0; i < *n; ++i)
                text[qsizetype(i)] = QChar(char16_t(m_bytes[at + 2 * i] << 8 | m_bytes[at + 2 * i + 1]));
        }
        if (text.contains(QChar(0)))
            return fail(key ? nulInKey() : nulInString());
        return PlistValue::ofString(text);
    }

    std::optional<quint64> ref(quint64 &at) {
        const std::optional<quint64> out = fits(at, m_refWidth) ? uintAt(at, m_refWidth) : std::nullopt;
        at += m_refWidth;
        if (!out)
            m_failure.set(QStringLiteral("an object's references run past the objects"));
        return out;
    }

    std::optional<PlistValue> array(quint64 at, int depth) {
        const std::optional<quint64> n = count(at);
        if (!n)
            return std::nullopt;
        if (*n > (m_table - at) / m_refWidth)
            return fail(QStringLiteral("an array's references run past the objects"));
        PlistValue out = PlistValue::array();
        for (quint64 i = 0; i < *n; ++i) {
            const std::optional<quint64> index = ref(at);
            std::optional<PlistValue> item = index ? object(*index, depth + 1) : std::nullopt;
            if (!item)
                return std::nullopt;
            out.append(std::move(*item));
        }
        return out;
    }

    std::optional<PlistValue> dict(quint64 at, int depth) {
        const std::optional<quint64> n = count(at);
        if (!n)
            return std::nullopt;
        if (*n > (m_table - at) / m_refWidth / 2)
            return fail(QStringLiteral("a dictionary's references run past the objects"));
        PlistValue out = PlistValue::dict();
        quint64 valueAt = at + *n * m_refWidth;
        for (quint64 i = 0; i < *n; ++i) {
            const std::optional<quint64> keyIndex = ref(at);
            const std::optional<PlistValue> key = keyIndex ? object(*keyIndex, depth + 1, true) : std::nullopt;
            if (!key)
                return std::nullopt;
            if (!key->string())
                return fail(QStringLiteral("a dictionary key is not a string"));
            const std::optional<quint64> valueIndex = ref(valueAt);
            std::optional<PlistValue> item = valueIndex ? object(*valueIndex, depth + 1) : std::nullopt;
            if (!item)
                return std::nullopt;
            out.insert(*key->string(), std::move(*item));
        }
        return out;
    }

    const uchar *m_bytes;
    quint64 m_size;
    quint64 m_offsetWidth = 0;
    quint64 m_refWidth = 0;
    quint64 m_count = 0;
    quint64 m_table = 0;
    std::vector<bool> m_open; // containers being read, to refuse one that holds itself
    Failure m_failure;
    int m_values = 0;
    ByteBudget m_budget;
};

} // namespace

Result<PlistValue> read(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return damaged(QStringLiteral("the file is empty"));
    if (bytes.startsWith(QByteArrayView(kBinaryMagic, sizeof kBinaryMagic - 1)))
        return BinaryReader(bytes).document();
    // XML allows no NUL character anywhere. In UTF-8 text a NUL byte is
    // one, and saying so is clearer than the parser's complaint about it;
    // UTF-16 and UTF-32 text, with zero bytes in every character, is left
    // to the parser.
    const bool wide = bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0' || uchar(bytes[0]) >= 0xFE);
    if (const qsizetype nul = wide ? -1 : bytes.indexOf('\0'); nul >= 0) {
        // Lines counted as XML ends them, as the parser counts the lines of
        // its own complaints: a carriage return, a line feed, or both.
        const QByteArrayView before = QByteArrayView(bytes).first(nul);
        const qsizetype line = 1 + before.count('\n') + before.count('\r') - before.count("\r\n");
        return damaged(QStringLiteral("it holds a NUL character (line %1)").arg(QString::number(line)));
    }
    return XmlReader(bytes).document();
}

} // namespace tovrel::PropertyList
