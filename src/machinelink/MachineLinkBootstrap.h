#pragma once

#include "machinelink/MachineLinkPorts.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

namespace tovrel {

// The one flow that links this machine with the control plane. One pass runs
// at a time; a request to decide again while it runs gets exactly the passes
// it asked for, one after another. The outcome is the status line.
class MachineLinkBootstrap : public QObject {
    Q_OBJECT
public:
    static MachineLinkBootstrap &shared();

    explicit MachineLinkBootstrap(QObject *parent = nullptr) : QObject(parent) {}

    const QString &status() const { return m_status; }
    bool running() const { return m_running; }
    bool redecide() const { return m_redecide; }
    // Asks the running pass for one more pass when it ends.
    void setRedecide(bool redecide) { m_redecide = redecide; }

    // Returns at once when a pass is running. Throws nothing.
    QCoro::Task<void> run(MachineLinkPorts ports);

    static inline const QString noTokenStatus = QStringLiteral("Not linked: sign in to link this Mac.");
    static inline const QString noBaseStatus =
        QStringLiteral("Not linked: the Publishing API base in Settings is not a usable https URL.");

Q_SIGNALS:
    void statusChanged();
    void runningChanged();

private:
    QCoro::Task<void> pass(const MachineLinkPorts &ports);
    void setStatus(QString status);
    void setRunning(bool running);

    QString m_status;
    bool m_running = false;
    bool m_redecide = false;
};

} // namespace tovrel
