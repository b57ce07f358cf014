#include "Preferences.h"

#include "core/AtomicFile.h"
#include "core/SmallFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcPrefs, "io.quorvane.kestrelgrove.preferences")

namespace tovrel {

namespace {

// A value that holds its own bytes. A string read out of a JSON object
// shares the object's storage, and with it every other string the object
// holds or once replaced: kept as it is, one such value would keep them
// all alive.
QJsonValue ownCopy(const QJsonValue &value) {
    return value.isString() ? QJsonValue(value.toString()) : value;
}

} // namespace

Preferences::Preferences(QObject *parent) : QObject(parent) {}

Preferences::Preferences(const QString &filePath, QObject *parent) : QObject(parent), m_path(filePath) {
    load();
}

QString Preferences::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tovrel/preferences.json");
}

void Preferences::load() {
    // Read without waiting on whatever stands at the path: a FIFO there would
    // hold the application at its start.
    const SmallFile file = SmallFile::read(m_path, fileLimit);
    if (file.kind == SmallFile::Kind::absent)
        return;
    if (!file.ok()) {
        // Starting from defaults and saving would overwrite what the user
        // has: keep this run's changes in memory and leave the file alone.
        const QString why = file.kind == SmallFile::Kind::directory ? QStringLiteral("a folder") : file.problem();
        qCWarning(lcPrefs).noquote() << "preferences could not be read; changes stay in memory:" << m_path << why;
        m_unreadable = true;
        m_readProblem = QStringLiteral("Tovrel could not read its preferences file %1 (%2), so it started with its "
                                       "defaults and keeps this session's changes in memory only. The file was left as it is.")
                            .arg(m_path, why);
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.bytes, &err);
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject values = doc.object();
        for (auto it = values.begin(); it != values.end(); ++it)
            m_values.insert(it.key(), ownCopy(it.value()));
        return;
    }
    // Keep the damaged file for the user, then start from defaults. Without
    // a kept copy (one from an earlier start is never replaced) the file
    // itself stays, and nothing is saved over it.
    const QString kept = m_path + QStringLiteral(".unreadable");
    const Status copied = AtomicFile::write(kept, file.bytes, AtomicFile::Options{0600, true, false});
    if (!copied) {
        qCWarning(lcPrefs).noquote() << "preferences file is not a JSON object and could not be kept aside; changes stay in memory:"
                                     << copied.message();
        m_unreadable = true;
        m_readProblem = QStringLiteral("Tovrel's preferences file %1 does not hold settings it can read, so it started "
                                       "with its defaults and keeps this session's changes in memory only. The file was "
                                       "left as it is.")
                            .arg(m_path);
        return;
    }
    qCWarning(lcPrefs).noquote() << "preferences file is not a JSON object; kept as" << kept << "and using defaults";
    m_readProblem = QStringLiteral("Tovrel's preferences file %1 does not hold settings it can read, so it started "
                                   "with its defaults. The file was kept as %2.")
                        .arg(m_path, kept);
}

void Preferences::save() {
    if (m_path.isEmpty())
        return;
    if (m_unreadable) {
        m_lastWriteError = QStringLiteral("The preferences file could not be read, so changes are not saved to it.");
        return;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QJsonObject values;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        values.insert(it.key(), it.value());
    const Status s = AtomicFile::write(m_path, QJsonDocument(values).toJson(QJsonDocument::Indented),
                                       AtomicFile::Options{0600, false, false});
    m_lastWriteError = s.message();
    if (!s)
        qCWarning(lcPrefs) << "preferences not saved:" << s.message();
}

bool Preferences::contains(const QString &key) const {
    return m_values.contains(key);
}

QJsonValue Preferences::value(const QString &key) const {
    // A map's own default is null, which a value stored as null reads as too.
    return m_values.value(key, QJsonValue(QJsonValue::Undefined));
}

std::optional<bool> Preferences::boolValue(const QString &key) const {
    const QJsonValue v = value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QString> Preferences::stringValue(const QString &key) const {
    const QJsonValue v = value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<double> Preferences::doubleValue(const QString &key) const {
    const QJsonValue v = value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

void Preferences::setValue(const QString &key, const QJsonValue &value) {
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    const auto held = m_values.constFind(key);
    if (held != m_values.cend() && *held == value)
        return;
    m_values.insert(key, ownCopy(value));
    save();
    Q_EMIT changed(key);
}

void Preferences::remove(const QString &key) {
    if (m_values.remove(key) == 0)
        return;
    save();
    Q_EMIT changed(key);
}

} // namespace tovrel
