/*
 * Changes one top-level member of a JSON object by splicing bytes, so the other members' text is
 * copied and not written anew. setMember first has parse accept the text as an object, then scan
 * walks the same bytes again to record where each member's key and value lie. Those offsets, which
 * refer to the input text, drive either a replacement in place or an insertion beside a neighbour.
 * The result is parsed once more and compared before it is returned, so a splice that went wrong
 * becomes an Error.
 */
#include "JsonEdit.h"

#include "Json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace tovrel::json {

namespace {

// Where one top-level member sits in the text: [leadStart, keyStart) is the
// white space before its key, [keyEnd, valueStart) the colon with its spaces.
struct Member {
    qsizetype leadStart = 0;
    qsizetype keyStart = 0;
    qsizetype keyEnd = 0;
    qsizetype valueStart = 0;
    // One past the value's last byte, so valueEnd - valueStart is its length and a following
    // member can be inserted right here.
    qsizetype valueEnd = 0;
    QString key;
};

struct Layout {
    QList<Member> members;
    qsizetype open = 0;  // the '{'
    qsizetype close = 0; // the '}'
};

// The white space QByteArray::trimmed() drops, which is what json::parse
// tolerates around the text.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

qsizetype skipSpace(const QByteArray &t, qsizetype at) {
    while (at < t.size() && isSpace(t[at]))
        ++at;
    return at;
}

// `at` is on the opening quote; returns the index after the closing one, or -1.
qsizetype skipString(const QByteArray &t, qsizetype at) {
    for (qsizetype i = at + 1; i < t.size(); ++i) {
        // A backslash takes the next byte with it, so the escaped quote in "a\"b" does not end the
        // string.
        if (t[i] == '\\')
            ++i;
        else if (t[i] == '"')
            return i + 1;
    }
    return -1;
}

qsizetype skipValue(const QByteArray &t, qsizetype at) {
    if (at >= t.size())
        return -1;
    if (t[at] == '"')
        return skipString(t, at);
    if (t[at] == '{' || t[at] == '[') {
        // One counter serves both kinds of bracket because parse has already checked that they
        // pair up. For [1,{"a":"]"}] it runs 1, 2, 1, 0; the ] inside the string is jumped over,
        // not counted.
        int depth = 0;
        for (qsizetype i = at; i < t.size(); ++i) {
            const char c = t[i];
            if (c == '"') {
                i = skipString(t, i);
                if (i < 0)
                    return -1;
                // skipString returns the index after the closing quote; without this step the
                // loop's own ++i would pass over that byte, which may be a closing bracket.
                --i;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return i + 1;
            }
        }
        return -1;
    }
    // A number, true, false or null has no closing mark, so it ends at white space, a comma or a
    // closing bracket.
    qsizetype i = at;
    while (i < t.size() && !isSpace(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']')
        ++i;
    return i;
}

// The text has been parsed as an object already; this only finds the spans.
std::optional<Layout> scan(const QByteArray &t) {
    Layout layout;
    qsizetype at = skipSpace(t, 0);
    if (at >= t.size() || t[at] != '{')
        return std::nullopt;
    layout.open = at;
    qsizetype lead = at + 1;
    at = skipSpace(t, lead);
    if (at < t.size() && t[at] == '}') {
        layout.close = at;
        return layout;
    }
    for (;;) {
        Member m;
        m.leadStart = lead;
        m.keyStart = at;
        if (at >= t.size() || t[at] != '"')
            return std::nullopt;
        m.keyEnd = skipString(t, at);
        if (m.keyEnd < 0)
            return std::nullopt;
        const Result<QJsonValue> key = parse(t.mid(m.keyStart, m.keyEnd - m.keyStart));
        if (!key || !key->isString())
            return std::nullopt;
        m.key = key->toString();
        at = skipSpace(t, m.keyEnd);
        if (at >= t.size() || t[at] != ':')
            return std::nullopt;
        m.valueStart = skipSpace(t, at + 1);
        m.valueEnd = skipValue(t, m.valueStart);
        if (m.valueEnd < 0)
            return std::nullopt;
        layout.members.append(m);
        at = skipSpace(t, m.valueEnd);
        if (at >= t.size())
            return std::nullopt;
        if (t[at] == '}') {
            layout.close = at;
            return layout;
        }
        if (t[at] != ',')
            return std::nullopt;
        lead = at + 1;
        at = skipSpace(t, lead);
    }
}

// Keys are ordered by code point, as sorted JSON writers order them.
bool sortsAfter(const QString &a, const QString &b) {
    // Comparing QStrings directly would go by UTF-16 unit and put U+1F600, whose first unit is
    // 0xD83D, before U+FF5E; as code points it comes after.
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end());
}

Error notAnObject() {
    return Error(QStringLiteral("The file could not be read: it is not a JSON object."), QStringLiteral("JSON"));
}

} // namespace

QByteArray valueText(const QJsonValue &value) {
    // QJsonDocument holds only an array or an object at its top, so the value travels in a
    // one-element array and the brackets are cut off: [true] gives true.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

Result<QByteArray> setMember(const QByteArray &text, const QString &key, const QJsonValue &value) {
    const Result<QJsonValue> parsed = parse(text);
    if (!parsed)
        return parsed.error();
    if (!parsed->isObject())
        return notAnObject();
    const std::optional<Layout> layout = scan(text);
    if (!layout)
        return notAnObject();

    const QByteArray valueBytes = valueText(value);
    QByteArray out = text;
    bool replaced = false;
    // From the end, so the earlier spans keep their offsets.
    for (qsizetype i = layout->members.size() - 1; i >= 0; --i) {
        const Member &m = layout->members[i];
        if (m.key == key) {
            out.replace(m.valueStart, m.valueEnd - m.valueStart, valueBytes);
            replaced = true;
        }
    }
    if (!replaced) {
        const QByteArray keyBytes = valueText(QJsonValue(key));
        const QList<Member> &members = layout->members;
        if (members.isEmpty()) {
            // With no neighbour to copy the style from, everything between the braces is replaced:
            // {} becomes a brace, a line with four spaces and the member, and a closing brace on
            // its own line.
            out.replace(layout->open + 1, layout->close - layout->open - 1,
                        "\n    " + keyBytes + ": " + valueBytes + "\n");
        } else {
            const auto after = std::find_if(members.begin(), members.end(),
                                            [&key](const Member &m) { return sortsAfter(m.key, key); });
            const Member &near = after != members.end() ? *after : members.last();
            const QByteArray lead = text.mid(near.leadStart, near.keyStart - near.leadStart);
            const QByteArray colon = text.mid(near.keyEnd, near.valueStart - near.keyEnd);
            const QByteArray member = keyBytes + colon + valueBytes;
            // Inserting b into {"a": 1, "c": 3} puts "b": 2, and c's leading space in front of
            // "c", giving {"a": 1, "b": 2, "c": 3}. At the end the comma comes first, since the
            // last value has none after it.
            if (after != members.end())
                out.insert(near.keyStart, member + "," + lead);
            else
                out.insert(near.valueEnd, "," + lead + member);
        }
    }

    // The edit must read back as the object with only that member changed.
    QJsonObject expected = parsed->toObject();
    expected.insert(key, value);
    const Result<QJsonValue> back = parse(out);
    // This also catches a value that JSON cannot carry: Qt writes an infinite double as null,
    // which differs from the expected object.
    if (!back || !back->isObject() || back->toObject() != expected)
        return notAnObject();
    return out;
}

} // namespace tovrel::json
