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
    };

    virtual ~ServiceManager() = default;
    // Whether a unit for the label is installed for this user.
    virtual bool installed(const QString &label) const = 0;
    // Starts the service. Blocks until the service manager answers (at most
    // 30 s): call it off the main thread.
    virtual Run start(const QString &label) = 0;
};

class SystemdUserServices final : public ServiceManager {
public:
    bool installed(const QString &label) const override;
    Run start(const QString &label) override;
};

} // namespace tovrel
