#pragma once

#include "farmservice/FixRunner.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <optional>

namespace tovrel::test {

// A FixRunner that starts nothing: it records every run's argv and
// environment, answers per program from a queue the test fills (an empty
// queue answers status 0 with no output; a queued none is a program that
// could not be started), and calls executable exactly the paths listed.
class ScriptedFixRunner {
public:
    struct Call {
        QStringList argv;
        FixEnvironment environment;
    };

    QSet<QString> executables;

    void answer(const QString &program, std::optional<RunResult> result) {
        QMutexLocker locker(&m_lock);
        m_answers[program].append(std::move(result));
    }
    void answer(const QString &program, int status, const QString &output = {}) {
        answer(program, RunResult{status, output});
    }

    QList<Call> calls() const {
        QMutexLocker locker(&m_lock);
        return m_calls;
    }
    QList<QStringList> argvs() const {
        QList<QStringList> out;
        for (const Call &call : calls())
            out.append(call.argv);
        return out;
    }
    QStringList probed() const {
        QMutexLocker locker(&m_lock);
        return m_probed;
    }

    FixRunner runner() {
        FixRunner r;
        r.run = [this](const QStringList &argv, const FixEnvironment &environment) -> std::optional<RunResult> {
            QMutexLocker locker(&m_lock);
            m_calls.append({argv, environment});
            QList<std::optional<RunResult>> &queue = m_answers[argv.value(0)];
            if (queue.isEmpty())
                return RunResult{0, QString()};
            return queue.takeFirst();
        };
        // Descriptors handed on are not kept: nothing is started.
        r.runPassing = [run = r.run](const QStringList &argv, const FixEnvironment &environment, const QList<int> &) {
            return run(argv, environment);
        };
        r.isExecutable = [this](const QString &path) {
            QMutexLocker locker(&m_lock);
            m_probed.append(path);
            return executables.contains(path);
        };
        return r;
    }

private:
    mutable QMutex m_lock;
    QList<Call> m_calls;
    QStringList m_probed;
    QMap<QString, QList<std::optional<RunResult>>> m_answers;
};

} // namespace tovrel::test
