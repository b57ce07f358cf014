#include "Relauncher.h"

#include <QCoreApplication>
#include <QProcess>

namespace tovrel {

LiveRelauncher::LiveRelauncher(QString executable) : m_executable(std::move(executable)) {}

void LiveRelauncher::relaunch() {
    const QString program = m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
    // The outcome is deliberately not looked at: the running instance ends
    // either way, and a failed start leaves the operator to reopen by hand.
    QProcess::startDetached(program, {QLatin1String(afterPidArgument), QString::number(QCoreApplication::applicationPid())});
    QCoreApplication::quit();
}

} // namespace tovrel
