// The JSON text reader behind json::parse: RFC 8259 exactly, nothing more.
//
// QJsonDocument is not used because it is lenient where replies and the
// farm's files must not be (it reads ".5" and "1." as numbers, lets raw
// control characters and unknown escapes into strings), and because it turns
// every number into a double before anyone can ask whether the text was a
// whole number. Here each number is judged from its text: an exact integer
// that fits 64 bits is kept as that integer, anything else becomes a double.

#include "Json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace tovrel::json {

namespace {

// As deep as QJsonDocument goes; the reader recurses once per level.
constexpr int maxDepth = 1024;

enum class Fault {
    none,
    syntax,
    tooDeep,
    inexact, // a number that a double cannot hold truthfully
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length of the well-formed UTF-8 sequence at `p` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
int utf8Length(const unsigned char *p, const unsigned char *end) {
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    auto cont = [&](int i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// The number whose digits are `digits` (no sign, no point) times ten to the
// `exponent`, when that is a whole number within 64 bits.
std::optional<qint64> exactInteger(QByteArray digits, qint64 exponent, bool negative) {
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == '0')
        ++lead;
    digits.remove(0, lead);
    if (digits.isEmpty())
        return 0;
    while (digits.endsWith('0')) {
        digits.chop(1);
        ++exponent;
    }
    if (exponent < 0 || digits.size() + exponent > 19)
        return std::nullopt;
    // At most 19 digits: below 10^19, which fits an unsigned 64-bit value.
    quint64 magnitude = 0;
    for (char c : std::as_const(digits))
        magnitude = magnitude * 10 + quint64(c - '0');
    for (qint64 i = 0; i < exponent; ++i)
        magnitude *= 10;
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > limit + 1)
            return std::nullopt;
        return magnitude == limit + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    }
    if (magnitude > limit)
        return std::nullopt;
    return qint64(magnitude);
}

class TextReader {
public:
    TextReader(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    Fault read(QJsonValue &out) {
        skipSpace();
        if (!value(out, 0))
            return m_fault;
        skipSpace();
        if (m_p != m_end)
            return Fault::syntax;
        return Fault::none;
    }

private:
    bool fail(Fault fault = Fault::syntax) {
        m_fault = fault;
        return false;
    }

    // Only the four characters JSON calls white space; a vertical tab or a
    // form feed is not one of them.
    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool literal(const char *word) {
        for (const char *w = word; *w; ++w, ++m_p)
            if (m_p == m_end || *m_p != *w)
                return fail();
        return true;
    }

    bool value(QJsonValue &out, int depth) {
        if (m_p == m_end)
            return fail();
        switch (*m_p) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            QString text;
            if (!string(text))
                return false;
            out = QJsonValue(text);
            return true;
        }
        case 't':
            out = QJsonValue(true);
            return literal("true");
        case 'f':
            out = QJsonValue(false);
            return literal("false");
        case 'n':
            out = QJsonValue(QJsonValue::Null);
            return literal("null");
        default:
            return number(out);
        }
    }

    // Steps past `c` when it comes next (after white space).
    bool take(char c) {
        skipSpace();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    // After a member or an element: a comma goes on, the closing bracket
    // ends the container (`closed`), anything else is an error.
    bool next(char close, bool &closed) {
        closed = take(close);
        return closed || take(',') || fail();
    }

    bool object(QJsonValue &out, int depth) {
        if (depth > maxDepth)
            return fail(Fault::tooDeep);
        ++m_p; // '{'
        QJsonObject object;
        bool closed = take('}');
        while (!closed) {
            skipSpace();
            if (m_p == m_end || *m_p != '"')
                return fail();
            QString key;
            if (!string(key) || !(take(':') || fail()))
                return false;
            skipSpace();
            QJsonValue member;
            if (!value(member, depth))
                return false;
            // A key given twice keeps its last value, as QJsonDocument does.
            object.insert(key, member);
            if (!next('}', closed))
                return false;
        }
        out = object;
        return true;
    }

    bool array(QJsonValue &out, int depth) {
        if (depth > maxDepth)
            return fail(Fault::tooDeep);
        ++m_p; // '['
        QJsonArray array;
        bool closed = take(']');
        while (!closed) {
            skipSpace();
            QJsonValue element;
            if (!value(element, depth))
                return false;
            array.append(element);
            if (!next(']', closed))
                return false;
        }
        out = array;
        return true;
    }

    bool hex4(char16_t &unit) {
        if (m_end - m_p < 4)
            return fail();
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hexValue(m_p[i]);
            if (v < 0)
                return fail();
            unit = char16_t(unit * 16 + v);
        }
        m_p += 4;
        return true;
    }

    bool string(QString &out) {
        ++m_p; // opening quote
        for (;;) {
            // A run of plain characters goes in whole.
            const char *run = m_p;
            while (m_p != m_end) {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                if (c < 0x80) {
                    ++m_p;
                    continue;
                }
                const int n = utf8Length(reinterpret_cast<const unsigned char *>(m_p),
                                         reinterpret_cast<const unsigned char *>(m_end));
                if (n == 0)
                    return fail();
                m_p += n;
            }
            if (m_p != run)
                out += QString::fromUtf8(run, m_p - run);
            if (m_p == m_end)
                return fail();
            const char c = *m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c != '\\')
                return fail(); // a raw control character
            ++m_p;
            if (m_p == m_end)
                return fail();
            const char e = *m_p++;
            switch (e) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': {
                char16_t unit = 0;
                if (!hex4(unit))
                    return false;
                // A surrogate pair is two escapes; a lone half is kept as
                // the one UTF-16 unit it names.
                out += QChar(unit);
                break;
            }
            default:
                return fail();
            }
        }
    }

    bool number(QJsonValue &out) {
        const char *start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return fail();
        const char *intStart = m_p;
        if (*m_p == '0')
            ++m_p;
        else
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        const char *intEnd = m_p;
        const char *fracStart = m_p;
        const char *fracEnd = m_p;
        if (m_p != m_end && *m_p == '.') {
            fracStart = ++m_p;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
            fracEnd = m_p;
            if (fracStart == fracEnd)
                return fail();
        }
        qint64 exponent = 0;
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            bool negativeExponent = false;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                negativeExponent = *m_p++ == '-';
            if (m_p == m_end || !isDigit(*m_p))
                return fail();
            while (m_p != m_end && isDigit(*m_p)) {
                // Far beyond any double; saturating keeps the sum below safe.
                if (exponent < 1'000'000'000)
                    exponent = exponent * 10 + (*m_p - '0');
                ++m_p;
            }
            if (negativeExponent)
                exponent = -exponent;
        }

        QByteArray digits(intStart, intEnd - intStart);
        digits.append(fracStart, fracEnd - fracStart);
        if (const std::optional<qint64> whole = exactInteger(digits, exponent - (fracEnd - fracStart), negative)) {
            out = QJsonValue(*whole);
            return true;
        }
        bool ok = false;
        const double d = QByteArray(start, m_p - start).toDouble(&ok);
        if (!std::isfinite(d))
            return fail(Fault::inexact);
        // QJsonValue keeps a whole double within 64 bits as an integer, so a
        // text that only rounds to one ("1.0000000000000001", "-9223372036854775809",
        // "1e-400") would later read as an exact integer: refuse it here.
        if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return fail(Fault::inexact);
        out = QJsonValue(d);
        return true;
    }

    const char *m_p;
    const char *m_end;
    Fault m_fault = Fault::syntax;
};

} // namespace

namespace {
thread_local qint64 bytesParsed = 0;
} // namespace

qint64 parsedBytes() {
    return bytesParsed;
}

Result<QJsonValue> parse(const QByteArray &text) {
    bytesParsed += text.size();
    const auto failure = [](const char *why) {
        return Error(QStringLiteral("The reply could not be read: ") + QLatin1String(why), QStringLiteral("JSON"));
    };
    QJsonValue value;
    switch (TextReader(text.constData(), text.constData() + text.size()).read(value)) {
    case Fault::none:
        return value;
    case Fault::tooDeep:
        return failure("it is nested too deeply.");
    case Fault::inexact:
        return failure("it holds a number this app cannot read exactly.");
    case Fault::syntax:
        break;
    }
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return failure("it is not valid JSON.");
    return failure("it was empty.");
}

} // namespace tovrel::json
