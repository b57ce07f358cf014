#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

class QLockFile;

// A folder that keeps the simulator's world between runs: its CA and
// certificates (made once, so a browser's exception and the app's trust in
// them hold), the port it listened on last (so an address saved in the app
// stays good) and its data (sessions, tables, machines, tunnels, and the
// uploaded media as files named by their SHA-256). The folder is private to
// the user, and a lock keeps a second simulator from writing into it.
class SimStateDir {
public:
    // Makes the folder (mode 0700) when it is missing and takes its lock;
    // nothing, with the reason in `error`, when either fails.
    static std::unique_ptr<SimStateDir> open(const QString &folder, QString *error);
    ~SimStateDir();

    QString path() const { return m_path; }
    QString mediaFolder() const;

    // The port of the last run; 0 when none was saved.
    quint16 savedPort() const;
    bool savePort(quint16 port, QString *error);

    // The data saved last: an empty object when there is none yet, nothing
    // (with the reason in `error`) when the file is damaged.
    std::optional<QJsonObject> load(QString *error) const;
    bool save(const QJsonObject &data, QString *error);

private:
    SimStateDir(QString path, std::unique_ptr<QLockFile> lock);

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
