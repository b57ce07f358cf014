#pragma once

#include <QString>

namespace tovrel {

// Starts a new instance of the application from what is installed on disk,
// then asks the running one to quit. The quit happens whether or not the new
// instance started: the operator reopens the application by hand then.
class Relauncher {
public:
    virtual ~Relauncher() = default;
    virtual void relaunch() = 0;
};

// QProcess::startDetached of the installed executable, then
// QCoreApplication::quit(). The new instance waits for the single-instance
// socket to come free.
class LiveRelauncher final : public Relauncher {
public:
    // Followed by the old instance's process id on the new one's command line.
    static constexpr const char *afterPidArgument = "--after-pid";

    // The executable the running process was started from.
    explicit LiveRelauncher(QString executable = {});
    void relaunch() override;

private:
    QString m_executable;
};

// Test double.
class RecordingRelauncher final : public Relauncher {
public:
    void relaunch() override { ++relaunches; }
    int relaunches = 0;
};

} // namespace tovrel
