#pragma once

#include "core/Clock.h"
#include "farm/LeaseAPI.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimer>

#include <QCoroSignal>
#include <QCoroTimer>
#include <QCoroTask>

#include <functional>
#include <memory>

// Records every lease request and answers with the reply scripted for its
// path's last word ("lease", "heartbeat", "release"); replies come back on
// the next turn of the event loop, like a real request's would, or, while
// `hold` is set, when the test calls answerHeld().
class FakeLeaseAPI : public tovrel::LeaseAPISending {
public:
    struct Call {
        QString path;
        QJsonObject body;
    };
    QList<Call> calls;
    std::function<tovrel::LeaseAPIResult(const QString &path)> reply = [](const QString &) {
        return tovrel::LeaseAPIResult{200, {}};
    };
    bool hold = false;

    int waiting() const { return m_held.parked(); }
    // Answers every request held so far, on the next turn of the event loop.
    void answerHeld() { m_held.release(); }

    int count(const QString &tail) const {
        int n = 0;
        for (const Call &c : calls)
            n += c.path.endsWith(tail);
        return n;
    }

    QCoro::Task<tovrel::LeaseAPIResult> postLease(QString path, tovrel::LeaseJSON body) override {
        calls.append({path, body});
        const tovrel::LeaseAPIResult result = reply(path);
        // A farm that goes away answers at once, so no request is left
        // waiting when a test ends.
        m_held.hold = hold;
        co_await m_held.sleep(std::chrono::milliseconds(0), &m_alive);
        co_return result;
    }

private:
    QObject m_alive;
    tovrel::ManualSleeper m_held;
};
