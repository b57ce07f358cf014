#pragma once

#include <QString>
#include <QStringList>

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

    // The argument vectors of starting a service without restarting a running
    // one, and of loading a service the manager does not know yet from its
    // definition file, for callers that run them through a runner of their
    // own. `uid` is the user's numeric id in decimal.
    virtual QStringList startCommand(const QString &uid, const QString &label) const = 0;
    virtual QStringList loadCommand(const QString &uid, const QString &label, const QString &definition) const = 0;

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
    // ["<systemctl>", "--user", "start", label]: a running unit stays as it is.
    QStringList startCommand(const QString &uid, const QString &label) const override;
    // ["<systemctl>", "--user", "enable", label]: the unit file is already in
    // the user's unit folder; enabling makes the manager take it up.
    QStringList loadCommand(const QString &uid, const QString &label, const QString &definition) const override;
    bool loaded(const QString &label) override;

private:
    QString m_systemctl;
    QString m_unitFolder;
};

} // namespace tovrel
