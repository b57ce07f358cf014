#include "Preferences.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcPrefs, "io.quorvane.kestrelgrove.preferences")

namespace tovrel {

Preferences::Preferences(QObject *parent) : QObject(parent) {}

Preferences::Preferences(const QString &filePath, QObject *parent) : QObject(parent), m_path(filePath) {
    load();
}

QString Preferences::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tovrel/preferences.json");
}

void Preferences::load() {
    QFile f(m_path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        // Starting from defaults and saving would overwrite what the user
        // has: keep this run's changes in memory and leave the file alone.
        qCWarning(lcPrefs) << "preferences could not be opened; changes stay in memory:" << f.errorString();
        m_unreadable = true;
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        // Keep the unreadable file for the user; start from defaults.
        qCWarning(lcPrefs) << "preferences file is not a JSON object; using defaults";
        QFile::copy(m_path, m_path + QStringLiteral(".unreadable"));
        return;
    }
    m_values = doc.object();
}

void Preferences::save() {
    if (m_path.isEmpty())
        return;
    if (m_unreadable) {
        m_lastWriteError = QStringLiteral("The preferences file could not be read, so changes are not saved to it.");
        return;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const Status s = AtomicFile::write(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Indented),
                                       AtomicFile::Options{0600, false, false});
    m_lastWriteError = s.message();
    if (!s)
        qCWarning(lcPrefs) << "preferences not saved:" << s.message();
}

bool Preferences::contains(const QString &key) const {
    return m_values.contains(key);
}

QJsonValue Preferences::value(const QString &key) const {
    return m_values.value(key);
}

std::optional<bool> Preferences::boolValue(const QString &key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QString> Preferences::stringValue(const QString &key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<double> Preferences::doubleValue(const QString &key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

void Preferences::setValue(const QString &key, const QJsonValue &value) {
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    if (m_values.contains(key) && m_values.value(key) == value)
        return;
    m_values.insert(key, value);
    save();
    Q_EMIT changed(key);
}

void Preferences::remove(const QString &key) {
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    save();
    Q_EMIT changed(key);
}

} // namespace tovrel
