#pragma once

#include "farmservice/FarmPlaces.h"
#include "support/FakeProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace tovrel::test {

// A home, a support root, a resource folder and a user-service folder in one
// temporary folder, with writers for farm trees whose installer is a dash
// script that records how it was started.
class FarmSandbox {
public:
    FarmSandbox() {
        QDir().mkpath(home());
        QDir().mkpath(resources());
    }

    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString home() const { return path(QStringLiteral("home")); }
    QString root() const { return path(QStringLiteral("home/.local/share/Kestrelgrove")); }
    QString resources() const { return path(QStringLiteral("app/share/tovrel")); }
    QString agentFile() const { return path(QStringLiteral("home/.config/systemd/user/io.quorvane.kestrelgrove.farmd.service")); }
    QString installerLog() const { return path(QStringLiteral("installer.log")); }

    FarmPlaces places() const {
        FarmPlaces p;
        p.supportRoot = root();
        p.resources = resources();
        p.home = home();
        p.agentFile = agentFile();
        return p;
    }

    // A complete farm at `folder`: a farmctl.py holding `marker`, and an
    // installer that records its command line, prints `output` and exits with
    // `status`.
    void writeFarm(const QString &folder, const QByteArray &marker = "farmctl", const QString &output = {},
                   int status = 0) const {
        writeFile(folder + QStringLiteral("/farmctl.py"), marker);
        writeScript(folder + QStringLiteral("/launchd/install.sh"),
                    recordCommandLine(installerLog()) + "\n" + printExactly(output) + "\nexit " +
                        QByteArray::number(status));
    }

    // The payload the application carries: "farm" and "mcp" in the resources.
    void writeBundle(const QString &output = {}, int status = 0) const {
        writeFarm(resources() + QStringLiteral("/farm"), "bundled", output, status);
        writeFile(resources() + QStringLiteral("/mcp/kestrelgrove_mcp.py"), "mcp");
    }

    static void writeFile(const QString &file, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }

    static QByteArray readFile(const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Names in a folder that begin with `prefix`, hidden ones included.
    static QStringList entries(const QString &folder, const QString &prefix = {}) {
        QStringList out;
        for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (name.startsWith(prefix))
                out.append(name);
        return out;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace tovrel::test
