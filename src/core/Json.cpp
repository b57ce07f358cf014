/*
 * Turns a JSON object into typed field reads that keep the first failure. The constructor renames
 * keys once, so reads look only at m_object, while m_wire remembers the sent spelling for
 * messages. Required reads go through need() and optional ones through want(), and both give up
 * once an error is kept. A default or absent value can therefore mean a failure, so callers must
 * check ok() before using what they read.
 */
#include "Json.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace tovrel::json {

QString snakeToCamel(const QString &key) {
    if (!key.contains(QLatin1Char('_')))
        return key;
    qsizetype first = 0;
    while (first < key.size() && key[first] == QLatin1Char('_'))
        ++first;
    if (first == key.size())
        return key; // only underscores
    qsizetype last = key.size() - 1;
    while (last > first && key[last] == QLatin1Char('_'))
        --last;
    // For "_private_key_", `first` is 1 and `last` is 11, so the core is "private_key" and the
    // outer underscores are put back untouched.
    const QString core = key.mid(first, last - first + 1);
    if (!core.contains(QLatin1Char('_')))
        return key;
    // Skipping empty pieces makes "a__b" and "a_b" both give "aB". Case inside the pieces is not
    // kept: "RUN_ID" gives "runId".
    const QStringList pieces = core.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    QString out = key.left(first);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString &p = pieces[i];
        if (i == 0)
            out += p.toLower();
        else
            out += p.left(1).toUpper() + p.mid(1).toLower();
    }
    out += key.mid(last + 1);
    return out;
}

QString camelToSnake(const QString &field) {
    QString out;
    out.reserve(field.size() + 4);
    for (const QChar c : field) {
        // A run of capitals is split letter by letter, so "wdaURL" gives "wda_u_r_l". A capital at
        // the start or right after an underscore stays a capital.
        if (c.isUpper() && !out.isEmpty() && !out.endsWith(QLatin1Char('_'))) {
            out += QLatin1Char('_');
            out += c.toLower();
        } else {
            out += c;
        }
    }
    return out;
}

namespace {
// failure() adds this and reason() strips it. readList() in the header spells out the same words,
// so the two must change together.
const QString readPrefix = QStringLiteral("The reply could not be read: ");
} // namespace

QString reason(const Error &error) {
    QString text = error.message;
    if (error.domain == QLatin1String("JSON") && text.startsWith(readPrefix))
        text.remove(0, readPrefix.size());
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

std::optional<qint64> wholeNumber(const QJsonValue &value) {
    const double d = value.toDouble();
    if (!value.isDouble() || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

QByteArray compact(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Reader::Reader(const QJsonValue &value, Keys keys, QString record) : m_record(std::move(record)), m_keys(keys) {
    if (!value.isObject()) {
        fail(QStringLiteral("expected an object"));
        return;
    }
    const QJsonObject in = value.toObject();
    if (keys == Keys::Exact) {
        m_object = in;
        return;
    }
    for (auto it = in.begin(); it != in.end(); ++it) {
        const QString k = snakeToCamel(it.key());
        // A key written exactly as the field name wins over a converted one.
        if (k != it.key() && m_object.contains(k))
            continue;
        // An exact key met later overwrites a converted one here, and its m_wire entry is dropped
        // so that wire() names the key whose value was kept. Of two converted keys with the same
        // field name, the first met stays.
        m_object.insert(k, it.value());
        if (k != it.key())
            m_wire.insert(k, it.key());
        else
            m_wire.remove(k);
    }
}

Error Reader::failure() const {
    QString sentence = readPrefix + m_error;
    if (!sentence.endsWith(QLatin1Char('.')))
        sentence += QLatin1Char('.');
    return Error(sentence, QStringLiteral("JSON"));
}

QString Reader::wire(const QString &field) const {
    if (m_keys == Keys::Exact)
        return field;
    if (const auto it = m_wire.constFind(field); it != m_wire.cend())
        return *it;
    if (m_object.contains(field))
        return field;
    // A field that was not sent has no key to look up, so one is derived: a missing radiusM is
    // reported as "radius_m".
    return camelToSnake(field);
}

void Reader::fail(const QString &why) {
    // ok() only tests whether m_error is empty, so `why` must hold text. With the record "device"
    // and wdaPort missing, this keeps: device "wda_port" is missing.
    if (m_error.isEmpty())
        m_error = m_record.isEmpty() ? why : m_record + QStringLiteral(" ") + why;
}

QJsonValue Reader::raw(const QString &field) const {
    return m_object.value(field);
}

bool Reader::has(const QString &field) const {
    const QJsonValue v = m_object.value(field);
    return !v.isUndefined() && !v.isNull();
}

// Null counts as missing. After an earlier failure this returns false at once, which is how later
// reads fall through to their defaults.
bool Reader::need(const QString &field, QJsonValue &out) {
    if (!ok())
        return false;
    out = m_object.value(field);
    if (out.isUndefined() || out.isNull()) {
        fail(QStringLiteral("\"") + wire(field) + QStringLiteral("\" is missing"));
        return false;
    }
    return true;
}

// Absence is no failure here, unlike in need(). False also comes back after an earlier failure, so
// an empty optional alone does not prove the field was left out.
bool Reader::want(const QString &field, QJsonValue &out) {
    if (!ok())
        return false;
    out = m_object.value(field);
    return !(out.isUndefined() || out.isNull());
}

void Reader::typeError(const QString &field, const char *expected) {
    fail(QStringLiteral("\"") + wire(field) + QStringLiteral("\" is not ") + QLatin1String(expected));
}

namespace {
bool asInteger(const QJsonValue &v, qint64 &out) {
    if (!v.isDouble())
        return false;
    constexpr qint64 a = std::numeric_limits<qint64>::min();
    constexpr qint64 b = std::numeric_limits<qint64>::max();
    // toInteger() returns its default when the value is no whole 64-bit number. One default could
    // be confused with a real value, so two are tried: 2.5 gives `a`, then `b`, and is refused,
    // while the true minimum gives `a` both times and is accepted.
    const qint64 x = v.toInteger(a);
    if (x == a && v.toInteger(b) == b)
        return false; // not a whole number that fits
    out = x;
    return true;
}
} // namespace

QString Reader::string(const QString &field) {
    QJsonValue v;
    if (!need(field, v))
        return {};
    if (!v.isString()) {
        typeError(field, "text");
        return {};
    }
    return v.toString();
}

qint64 Reader::integer(const QString &field) {
    QJsonValue v;
    if (!need(field, v))
        return 0;
    qint64 out = 0;
    if (!asInteger(v, out)) {
        typeError(field, "an integer");
        return 0;
    }
    return out;
}

double Reader::number(const QString &field) {
    QJsonValue v;
    if (!need(field, v))
        return 0;
    // QJsonValue calls integers doubles too, so a plain 3 passes.
    if (!v.isDouble()) {
        typeError(field, "a number");
        return 0;
    }
    return v.toDouble();
}

bool Reader::boolean(const QString &field) {
    QJsonValue v;
    if (!need(field, v))
        return false;
    if (!v.isBool()) {
        typeError(field, "a boolean");
        return false;
    }
    return v.toBool();
}

QJsonArray Reader::array(const QString &field) {
    QJsonValue v;
    if (!need(field, v))
        return {};
    if (!v.isArray()) {
        typeError(field, "a list");
        return {};
    }
    return v.toArray();
}

QJsonObject Reader::object(const QString &field) {
    QJsonValue v;
    if (!need(field, v))
        return {};
    if (!v.isObject()) {
        typeError(field, "an object");
        return {};
    }
    return v.toObject();
}

std::optional<QString> Reader::optString(const QString &field) {
    QJsonValue v;
    if (!want(field, v))
        return std::nullopt;
    if (!v.isString()) {
        typeError(field, "text");
        return std::nullopt;
    }
    return v.toString();
}

std::optional<qint64> Reader::optInteger(const QString &field) {
    QJsonValue v;
    if (!want(field, v))
        return std::nullopt;
    qint64 out = 0;
    if (!asInteger(v, out)) {
        typeError(field, "an integer");
        return std::nullopt;
    }
    return out;
}

std::optional<double> Reader::optNumber(const QString &field) {
    QJsonValue v;
    if (!want(field, v))
        return std::nullopt;
    if (!v.isDouble()) {
        typeError(field, "a number");
        return std::nullopt;
    }
    return v.toDouble();
}

std::optional<bool> Reader::optBoolean(const QString &field) {
    QJsonValue v;
    if (!want(field, v))
        return std::nullopt;
    if (!v.isBool()) {
        typeError(field, "a boolean");
        return std::nullopt;
    }
    return v.toBool();
}

std::optional<QJsonArray> Reader::optArray(const QString &field) {
    QJsonValue v;
    if (!want(field, v))
        return std::nullopt;
    if (!v.isArray()) {
        typeError(field, "a list");
        return std::nullopt;
    }
    return v.toArray();
}

std::optional<QJsonObject> Reader::optObject(const QString &field) {
    QJsonValue v;
    if (!want(field, v))
        return std::nullopt;
    if (!v.isObject()) {
        typeError(field, "an object");
        return std::nullopt;
    }
    return v.toObject();
}

namespace {
// On false, `out` still holds the strings before the bad element, so callers must discard it.
bool toStrings(const QJsonArray &a, QStringList &out) {
    for (const QJsonValue &e : a) {
        if (!e.isString())
            return false;
        out.append(e.toString());
    }
    return true;
}
} // namespace

QStringList Reader::stringList(const QString &field) {
    const QJsonArray a = array(field);
    QStringList out;
    if (ok() && !toStrings(a, out)) {
        typeError(field, "a list of text");
        return {};
    }
    return out;
}

std::optional<QStringList> Reader::optStringList(const QString &field) {
    const auto a = optArray(field);
    // Either absent or already failed in optArray(). An empty list that was sent goes on and comes
    // back as an empty QStringList, not as nullopt.
    if (!a)
        return std::nullopt;
    QStringList out;
    if (!toStrings(*a, out)) {
        typeError(field, "a list of text");
        return std::nullopt;
    }
    return out;
}

} // namespace tovrel::json
