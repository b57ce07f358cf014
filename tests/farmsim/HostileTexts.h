/*
 * Flattens a JSON value into a list of its texts, then tests that list against a table of
 * predicates and returns the names of those nothing matched. The two functions share no state: a
 * caller fills one list, from as many values as it likes since collecting only appends, and passes
 * it on. An empty result means each kind was seen at least once.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <utility>

// What the simulators' --hostile mode must put in front of a console: the
// kinds of hostile text, each told by a mark it cannot do without.
namespace hostiletexts {

// Every text of a JSON value, keys included; texts that are JSON themselves
// (the farm's log lines) are opened up too.
inline void collect(const QJsonValue &value, QStringList &out) {
    if (value.isString()) {
        // The raw string is kept even when it is opened up below: "{\"a\":\"b\"}" yields three
        // texts, the whole string, a and b.
        out.append(value.toString());
        // Text that does not parse gives a null document, for which isObject() is false, so plain
        // strings end here.
        const QJsonDocument inner = QJsonDocument::fromJson(value.toString().toUtf8());
        if (inner.isObject())
            collect(inner.object(), out);
    } else if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            collect(v, out);
    } else if (value.isObject()) {
        // Both iterators must come from one object, so the copy is named and outlives the loop.
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            out.append(it.key());
            collect(it.value(), out);
        }
    }
}

// The kinds no text of `texts` shows.
inline QStringList missingKinds(const QStringList &texts) {
    // size() counts UTF-16 units, so an emoji outside the basic plane counts as two. One text may
    // satisfy several kinds.
    const QList<std::pair<const char *, std::function<bool(const QString &)>>> kinds{
        {"bold", [](const QString &t) { return t.contains(QLatin1String("<b>")); }},
        {"link", [](const QString &t) { return t.contains(QLatin1String("<a href=")); }},
        {"image", [](const QString &t) { return t.contains(QLatin1String("<img src=\"file:")); }},
        {"right to left", [](const QString &t) { return t.contains(QChar(0x202E)); }},
        {"zero width", [](const QString &t) { return t.contains(QChar(0x200B)); }},
        {"10,000 characters", [](const QString &t) { return t.size() == 10'000; }},
        {"empty", [](const QString &t) { return t.isEmpty(); }},
        {"emoji", [](const QString &t) { return t.contains(QString::fromUtf8("\U0001F469\u200D")); }},
        {"NUL", [](const QString &t) { return t.contains(QChar(0)); }},
        {"combining marks", [](const QString &t) { return t.contains(QChar(0x0300)); }},
        {"10,000 line breaks", [](const QString &t) { return t.count(QLatin1Char('\n')) >= 10'000; }},
        {"separators in a line",
         [](const QString &t) { return t.startsWith(QStringLiteral("first") + QChar(0x2028)); }},
        {"one huge emoji",
         [](const QString &t) { return t.startsWith(QString::fromUtf8("\U0001F9D1")) && t.count(QChar(0x200D)) >= 59; }},
        {"one letter under 200 marks", [](const QString &t) { return t.size() == 201 && t.at(1) == QChar(0x0300); }},
        {"override never closed",
         [](const QString &t) { return t.startsWith(QChar(0x202E)) && !t.contains(QChar(0x202C)); }},
        {"6,000 characters", [](const QString &t) { return t.size() == 6'000; }},
        {"64 KiB", [](const QString &t) { return t.size() >= 64 * 1024; }},
        {"a word of 2,000 letters",
         [](const QString &t) { return t.size() == 2'000 && !t.contains(QLatin1Char(' ')); }},
    };
    QStringList missing;
    // With no texts at all, none_of is true for each kind, so the whole table is reported missing,
    // in table order.
    for (const auto &[kind, seen] : kinds)
        if (std::none_of(texts.cbegin(), texts.cend(), seen))
            missing.append(QLatin1String(kind));
    return missing;
}

} // namespace hostiletexts
