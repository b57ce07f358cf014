#pragma once

#include <QString>

namespace tovrel {

// Per-user background services, named by their launchd labels. Here they are
// systemd user units of the same names, driven through `systemctl --user`.
class ServiceManager {
public:
    struct Run {
        bool started = false; // the service manager ran at all
        int exitCode = -1;
        QString output;       // merged output, for the log only
        QString error;        // why it could not run, when it did not
    };

    virtual ~ServiceManager() = default;
    // Whether a unit for the label is installed for this user.
    virtual bool installed(const QString &label) const = 0;
    // Starts the service. Blocks until the service manager answers (at most
    // 30 s): call it off the main thread.
    virtual Run start(const QString &label) = 0;
    // Stops the service if it runs and starts it again. Blocks until the
    // service manager exits, without a time limit: call it off the main thread.
    virtual Run restart(const QString &label) = 0;
    // Whether the service manager has the label's service loaded: enabled for
    // this user here. A manager that cannot be run answers false. Blocks
    // (at most 30 s): call it off the main thread.
    virtual bool loaded(const QString &label) = 0;
};

class SystemdUserServices final : public ServiceManager {
public:
    // The live service manager: /usr/bin/systemctl and the user's unit folder
    // under $XDG_CONFIG_HOME.
    SystemdUserServices();
    SystemdUserServices(QString systemctl, QString unitFolder);

    // "<unit folder>/<label>.service".
    QString unitFile(const QString &label) const;

    bool installed(const QString &label) const override;
    Run start(const QString &label) override;
    Run restart(const QString &label) override;
    bool loaded(const QString &label) override;

private:
    QString m_systemctl;
    QString m_unitFolder;
};

} // namespace tovrel
