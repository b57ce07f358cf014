#pragma once

#include "farmservice/WDASetupModel.h"

#include <QMap>
#include <QMutex>
#include <QSemaphore>

namespace tovrel::test {

inline QCoro::Task<QList<DetectedDevice>> readyPhones(QList<DetectedDevice> phones) { co_return phones; }

// Ports of the WebDriverAgent setup sheet that start nothing: the control
// script's answers by run (keyed by the first argument after "wdasetup":
// "--prereqs-only", "--build" or "--udid"), a gate that holds runs until the
// test opens it, and counts of the other ports.
class ScriptedWizard {
public:
    QMap<QString, std::optional<FarmVersion::Outcome>> answers;
    QList<DetectedDevice> phones;
    int detects = 0;
    int dismissed = 0;
    QSemaphore gate;
    bool holding = false;

    static std::optional<FarmVersion::Outcome> says(const QString &output, int status = 0) {
        return FarmVersion::Outcome{output, status == 0, status};
    }

    QList<QStringList> runs() const {
        QMutexLocker locker(&m_lock);
        return m_runs;
    }

    WDASetupModel::Ports ports() {
        WDASetupModel::Ports p;
        p.farmctlPath = [] { return QStringLiteral("/farm/farmctl.py"); };
        p.run = [this](const QString &, const QStringList &arguments) {
            if (holding)
                gate.acquire();
            QMutexLocker locker(&m_lock);
            m_runs.append(arguments);
            return answers.value(arguments.value(1), says(QStringLiteral("{}")));
        };
        p.detect = [this] {
            ++detects;
            return readyPhones(phones);
        };
        p.dismiss = [this] { ++dismissed; };
        return p;
    }

private:
    mutable QMutex m_lock;
    QList<QStringList> m_runs;
};

} // namespace tovrel::test
