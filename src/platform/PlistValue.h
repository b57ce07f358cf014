#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tovrel {

// One value of a property list, as PropertyList::read makes it: a string,
// number, date, data or UID, or an array or dictionary of further values.
// Dictionaries keep their keys in file order, each key once.
class PlistValue {
public:
    enum class Type { string, integer, real, boolean, date, data, uid, array, dict };

    static PlistValue ofString(QString text);
    // An unsigned 64-bit value above the signed range is kept as `wide`: it
    // reads as no integer, yet the rest of its list reads.
    static PlistValue ofInteger(qint64 value, bool wide = false);
    static PlistValue ofReal(double value);
    static PlistValue ofBoolean(bool value);
    // Seconds since 2001-01-01 00:00:00 UTC, the property lists' own epoch.
    static PlistValue ofDate(double seconds);
    static PlistValue ofData(QByteArray bytes);
    static PlistValue ofUid(quint64 value);
    static PlistValue array();
    static PlistValue dict();

    Type type() const { return m_type; }
    bool isDict() const { return m_type == Type::dict; }
    bool isArray() const { return m_type == Type::array; }

    std::optional<QString> string() const;
    std::optional<qint64> integer() const;
    std::optional<double> real() const;        // a real or a date's seconds
    std::optional<bool> boolean() const;
    std::optional<QByteArray> data() const;
    std::optional<quint64> uid() const;

    // The elements of an array, or the values of a dictionary in the order
    // of keys().
    const std::vector<PlistValue> &items() const { return m_items; }
    const QStringList &keys() const { return m_keys; }
    // The dictionary's value under `key`, or null.
    const PlistValue *member(const QString &key) const;

    void append(PlistValue item);
    // A key given twice keeps its first place and takes the later value, as
    // the usual readers of these files do.
    void insert(const QString &key, PlistValue item);

private:
    explicit PlistValue(Type type, qint64 number = 0) : m_type(type), m_int(number) {}

    Type m_type;
    bool m_wide = false;
    qint64 m_int = 0;
    double m_real = 0;
    QString m_text;
    QByteArray m_bytes;
    QStringList m_keys;
    QHash<QString, qsizetype> m_index; // key -> place, so that a large dictionary reads in linear time
    std::vector<PlistValue> m_items;
};

} // namespace tovrel
