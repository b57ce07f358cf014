#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

namespace tovrel {

// The user's preferences: typed values (JSON values, so a legacy value stored
// with another type can be told apart) in one JSON file under the config
// location, written atomically on every change. Constructed without a path it
// keeps everything in memory (the test double).
class Preferences : public QObject {
    Q_OBJECT
public:
    explicit Preferences(QObject *parent = nullptr);                        // in memory
    explicit Preferences(const QString &filePath, QObject *parent = nullptr); // backed by a file

    // "$XDG_CONFIG_HOME/tovrel/preferences.json" (or the platform's equivalent).
    static QString defaultPath();

    bool contains(const QString &key) const;
    // Undefined when absent.
    QJsonValue value(const QString &key) const;

    // Typed reads: nullopt when absent or stored with another type.
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;

    bool boolOr(const QString &key, bool fallback) const { return boolValue(key).value_or(fallback); }
    QString stringOr(const QString &key, const QString &fallback = {}) const { return stringValue(key).value_or(fallback); }
    double doubleOr(const QString &key, double fallback) const { return doubleValue(key).value_or(fallback); }

    // Writes emit changed(key) only when the stored value differs.
    void setValue(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    QString lastWriteError() const { return m_lastWriteError; }
    // Why the file was not taken in at construction, as a whole sentence for
    // the operator naming the file; empty when it was read or absent.
    QString readProblem() const { return m_readProblem; }

    // The largest preferences file taken in.
    static constexpr qint64 fileLimit = 1 << 20;

Q_SIGNALS:
    void changed(const QString &key);

private:
    void load();
    void save();

    QString m_path;
    // Not a QJsonObject: Qt 6.4's keeps the bytes of every string it
    // replaced until it is copied, so a long value stored again at each key
    // grew the app by a copy of it each time. A map lets a replaced value go;
    // the object is made only to write the file.
    QMap<QString, QJsonValue> m_values;
    QString m_lastWriteError;
    QString m_readProblem;
    bool m_unreadable = false; // the file exists but could not be taken in: never overwrite it
};

} // namespace tovrel
