/*
 * Holds one property list value as a type tag plus the field that type uses. The of… factories set
 * both, and the typed getters answer nullopt when the tag does not match. A dictionary keeps a key
 * in m_keys and its value in m_items at the same position, which m_index records.
 */
#include "PlistValue.h"

namespace tovrel {

PlistValue PlistValue::ofString(QString text) {
    PlistValue v(Type::string);
    v.m_text = std::move(text);
    return v;
}

// For 9223372036854775808 the caller passes the wrapped negative number with `wide` set, and
// integer() then gives nullopt instead of that negative.
PlistValue PlistValue::ofInteger(qint64 value, bool wide) {
    PlistValue v(Type::integer, value);
    v.m_wide = wide;
    return v;
}

PlistValue PlistValue::ofReal(double value) {
    PlistValue v(Type::real);
    v.m_real = value;
    return v;
}

PlistValue PlistValue::ofBoolean(bool value) { return PlistValue(Type::boolean, value ? 1 : 0); }

PlistValue PlistValue::ofDate(double seconds) {
    PlistValue v(Type::date);
    v.m_real = seconds;
    return v;
}

PlistValue PlistValue::ofData(QByteArray bytes) {
    PlistValue v(Type::data);
    v.m_bytes = std::move(bytes);
    return v;
}

// The bits pass through the signed m_int and uid() casts them back, so values above the signed
// range survive.
PlistValue PlistValue::ofUid(quint64 value) { return PlistValue(Type::uid, qint64(value)); }

PlistValue PlistValue::array() { return PlistValue(Type::array); }

PlistValue PlistValue::dict() { return PlistValue(Type::dict); }

std::optional<QString> PlistValue::string() const {
    return m_type == Type::string ? std::optional<QString>(m_text) : std::nullopt;
}

std::optional<qint64> PlistValue::integer() const {
    return m_type == Type::integer && !m_wide ? std::optional<qint64>(m_int) : std::nullopt;
}

std::optional<double> PlistValue::real() const {
    return m_type == Type::real || m_type == Type::date ? std::optional<double>(m_real) : std::nullopt;
}

std::optional<bool> PlistValue::boolean() const {
    return m_type == Type::boolean ? std::optional<bool>(m_int != 0) : std::nullopt;
}

std::optional<QByteArray> PlistValue::data() const {
    return m_type == Type::data ? std::optional<QByteArray>(m_bytes) : std::nullopt;
}

std::optional<quint64> PlistValue::uid() const {
    return m_type == Type::uid ? std::optional<quint64>(quint64(m_int)) : std::nullopt;
}

// The pointer leads into m_items, so a later append() or insert() on this value may leave it
// dangling.
const PlistValue *PlistValue::member(const QString &key) const {
    if (m_type != Type::dict)
        return nullptr;
    const auto at = m_index.constFind(key);
    return at == m_index.cend() ? nullptr : &m_items[size_t(*at)];
}

// Adds no key, so it suits arrays only: on a dictionary it would put keys and items out of step.
void PlistValue::append(PlistValue item) { m_items.push_back(std::move(item)); }

void PlistValue::insert(const QString &key, PlistValue item) {
    const auto at = m_index.constFind(key);
    if (at != m_index.cend()) {
        m_items[size_t(*at)] = std::move(item);
        return;
    }
    // The size is taken before the key is appended, so it is the new entry's position: after "a"
    // and "b", "c" gets 2.
    m_index.insert(key, m_keys.size());
    m_keys.append(key);
    m_items.push_back(std::move(item));
}

} // namespace tovrel
