/*
 * Takes a JSON object apart into decoded keys with raw value texts, and lays such pairs out again
 * as an object. memberTexts lets parse judge the whole text first, then moves a Scanner over the
 * same bytes; the Scanner only finds where things end and relies on that earlier check.
 * indentedObject works the other way and puts the value texts in as they are, without parsing
 * them.
 */
#include "JsonText.h"

#include "Json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tovrel::json {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A cursor over the text: each successful step leaves m_at just past what it read, so the calls
// must follow the order of the grammar.
class Scanner {
public:
    explicit Scanner(const QByteArray &text) : m_text(text) {}

    void skipBlanks() {
        while (m_at < m_text.size() && isBlank(m_text[m_at]))
            ++m_at;
    }
    bool take(char c) {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool peek(char c) {
        skipBlanks();
        return m_at < m_text.size() && m_text[m_at] == c;
    }
    // One string, from its opening quote to its closing one.
    std::optional<QByteArray> string() {
        skipBlanks();
        const qsizetype start = m_at;
        if (m_at >= m_text.size() || m_text[m_at] != '"')
            return std::nullopt;
        for (++m_at; m_at < m_text.size(); ++m_at) {
            if (m_text[m_at] == '\\')
                ++m_at;
            else if (m_text[m_at] == '"')
                return m_text.mid(start, ++m_at - start);
        }
        return std::nullopt;
    }
    // One value of any kind; the text was parsed whole before, so only its
    // end needs finding.
    std::optional<QByteArray> value() {
        skipBlanks();
        if (m_at >= m_text.size())
            return std::nullopt;
        if (m_text[m_at] == '"')
            return string();
        const qsizetype start = m_at;
        if (m_text[m_at] == '{' || m_text[m_at] == '[') {
            int depth = 0;
            while (m_at < m_text.size()) {
                const char c = m_text[m_at];
                if (c == '"') {
                    if (!string())
                        return std::nullopt;
                    // string() has already moved past the closing quote, so the ++m_at below must
                    // not run for it.
                    continue;
                }
                if (c == '{' || c == '[')
                    ++depth;
                else if (c == '}' || c == ']')
                    --depth;
                ++m_at;
                if (depth == 0)
                    return m_text.mid(start, m_at - start);
            }
            return std::nullopt;
        }
        // Scalars inside an array are consumed by the bracket branch above, so a scalar read here
        // belongs to the object itself and ends at a blank, a comma or the closing brace.
        while (m_at < m_text.size() && !isBlank(m_text[m_at]) && m_text[m_at] != ',' && m_text[m_at] != '}')
            ++m_at;
        return m_text.mid(start, m_at - start);
    }

private:
    // Held by reference, so the text must outlive the Scanner.
    const QByteArray &m_text;
    qsizetype m_at = 0;
};

} // namespace

std::optional<QList<QPair<QString, QByteArray>>> memberTexts(const QByteArray &text) {
    const Result<QJsonValue> parsed = parse(text);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    Scanner scan(text);
    QList<QPair<QString, QByteArray>> out;
    if (!scan.take('{'))
        return std::nullopt;
    // An empty object yields an empty list, which callers can tell apart from the nullopt of a
    // failure.
    if (scan.take('}'))
        return out;
    do {
        const std::optional<QByteArray> key = scan.string();
        if (!key || !scan.take(':'))
            return std::nullopt;
        const std::optional<QByteArray> value = scan.value();
        const Result<QJsonValue> name = parse(*key);
        if (!value || !name || !name->isString())
            return std::nullopt;
        // A repeated key is appended each time it occurs, although parse keeps only its last
        // value.
        out.append({name->toString(), *value});
    } while (scan.take(','));
    if (!scan.take('}'))
        return std::nullopt;
    return out;
}

QByteArray indentedObject(const QMap<QString, QByteArray> &members) {
    if (members.isEmpty())
        return QByteArrayLiteral("{\n}\n");
    QByteArray out = QByteArrayLiteral("{\n");
    // QMap iterates in key order, which gives the sorted layout; a value text 1.0 under a comes
    // out as "a": 1.0 after four spaces.
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        QByteArray key = QJsonDocument(QJsonArray{it.key()}).toJson(QJsonDocument::Compact);
        key = key.mid(1, key.size() - 2); // the string inside "[...]"
        out += "    " + key + ": " + it.value();
        out += std::next(it) == members.cend() ? "\n" : ",\n";
    }
    return out + "}\n";
}

} // namespace tovrel::json
