#pragma once

#include "Result.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tovrel::json {

// How an object's wire keys are matched to record field names.
enum class Keys {
    SnakeToCamel, // "radius_m" is read as radiusM; keys without an inner underscore stay as sent
    Exact,        // keys are matched as written
};

// "run_id" -> "runId", "_private_key_" -> "_privateKey_", "plain" -> "plain".
QString snakeToCamel(const QString &key);

// "radiusM" -> "radius_m": the wire key a camelCase field name stands for.
QString camelToSnake(const QString &field);

// Parses any JSON text (RFC 8259), including a top-level scalar or the
// literal null. Empty or malformed text fails, and so does anything JSON
// leaves out: white space other than blank, tab, line feed and carriage
// return, numbers such as ".5" or "1.", raw control characters or unknown
// escapes inside strings, invalid UTF-8. A number whose text is a whole
// number within 64 bits (3, 3.0, 1e2) is kept exactly as that integer; any
// other number is a double, and a text that would only round to a whole
// double within 64 bits, or beyond any double, fails the parse, so an
// integer read never takes a number the text did not exactly say.
Result<QJsonValue> parse(const QByteArray &text);

// How many bytes of JSON text parse() has read on the calling thread so far:
// the work a thread did reading replies, which a long reply must not put on
// the main thread.
qint64 parsedBytes();

// The reason inside a failure of this reader, without the sentence around it:
// "device \"wda_port\" is missing" out of "The reply could not be read:
// device \"wda_port\" is missing.". Any other error gives its message
// without the final full stop.
QString reason(const Error &error);

QByteArray compact(const QJsonObject &object);

// A whole number out of a value QJsonDocument read (which holds every number
// as a double), or none when the value is no number, not whole, or beyond
// what a double carries exactly: converting a double past the 64-bit range
// would be undefined, and a peer or a file may hold anything.
std::optional<qint64> wholeNumber(const QJsonValue &value);

// The one strict reader of records. A missing required key, JSON null for a
// required key, or a value of the wrong JSON type fails the whole record; a
// missing or null optional key reads as absent; unknown keys are ignored.
// Integers must be whole numbers. The first failure is kept and every later
// read returns a default, so a record reader can read all its fields and check
// ok() once at the end.
class Reader {
public:
    explicit Reader(const QJsonValue &value, Keys keys = Keys::SnakeToCamel, QString record = {});

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    Error failure() const;
    void fail(const QString &why);

    // The value under a field name: undefined when missing, null when sent as null.
    QJsonValue raw(const QString &field) const;
    bool has(const QString &field) const; // present and not null

    QString string(const QString &field);
    qint64 integer(const QString &field);
    double number(const QString &field);
    bool boolean(const QString &field);
    QJsonArray array(const QString &field);
    QJsonObject object(const QString &field);

    std::optional<QString> optString(const QString &field);
    std::optional<qint64> optInteger(const QString &field);
    std::optional<double> optNumber(const QString &field);
    std::optional<bool> optBoolean(const QString &field);
    std::optional<QJsonArray> optArray(const QString &field);
    std::optional<QJsonObject> optObject(const QString &field);

    // A list of strings; any element of another type fails the record.
    QStringList stringList(const QString &field);
    std::optional<QStringList> optStringList(const QString &field);

    // Reads a nested record or a list of records with a caller's reader;
    // a failure of any element fails this record.
    template <typename T>
    QList<T> list(const QString &field, const std::function<Result<T>(const QJsonValue &)> &read) {
        QList<T> out;
        const QJsonArray items = array(field);
        for (const QJsonValue &item : items) {
            Result<T> r = read(item);
            if (!r) {
                fail(wire(field) + QStringLiteral(": ") + reason(r.error()));
                return {};
            }
            out.append(std::move(r).value());
        }
        return out;
    }

    template <typename T>
    std::optional<T> optRecord(const QString &field, const std::function<Result<T>(const QJsonValue &)> &read) {
        if (!ok() || !has(field))
            return std::nullopt;
        Result<T> r = read(raw(field));
        if (!r) {
            fail(wire(field) + QStringLiteral(": ") + reason(r.error()));
            return std::nullopt;
        }
        return std::move(r).value();
    }

    const QJsonObject &object() const { return m_object; }

    // The key a field was sent under, for messages: as it arrived when
    // present, else the snake_case form the farm would have used.
    QString wire(const QString &field) const;

private:
    bool need(const QString &field, QJsonValue &out);
    bool want(const QString &field, QJsonValue &out);
    void typeError(const QString &field, const char *expected);

    QJsonObject m_object;
    QHash<QString, QString> m_wire; // field name -> key as sent, converted keys only
    QString m_record;
    QString m_error;
    Keys m_keys;
};

// Reads a whole list of records; the first bad element fails the list.
template <typename T>
Result<QList<T>> readList(const QJsonValue &value, const std::function<Result<T>(const QJsonValue &)> &read) {
    if (!value.isArray())
        return Error(QStringLiteral("The reply could not be read: expected a list."), QStringLiteral("JSON"));
    QList<T> out;
    for (const QJsonValue &item : value.toArray()) {
        Result<T> r = read(item);
        if (!r)
            return r.error();
        out.append(std::move(r).value());
    }
    return out;
}

} // namespace tovrel::json
