#pragma once

// The farm requests, one of each kind of reply, made the way their callers
// make them: for tables whose rows are the farm's requests.
#include "farm/FarmClient.h"
#include "farm/ReplyBounds.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QPointer>
#include <QTest>

#include <memory>
#include <optional>

namespace tovrel::test::farmrequests {

enum class Op { devices, jobs, logTail, pending, tasks, triggers, run, context, action, enroll, lease, release };

struct OpInfo {
    const char *name;
    Op op;
    QString path;                   // what the fake answers
    QByteArray valid;               // a sound reply to it
    FarmClient::Deadline deadline;  // the time it may take
    qint64 bound;                   // the body it may bring
};

inline const QList<OpInfo> &ops() {
    using D = FarmClient::Deadline;
    static const QList<OpInfo> all{
        {"devices", Op::devices, "/devices", R"({"devices":[]})", D::poll, replybounds::devices},
        {"jobs", Op::jobs, "/jobs", R"({"jobs":[]})", D::poll, replybounds::jobs},
        {"log tail", Op::logTail, "/logs/tail", R"({"lines":[]})", D::poll, replybounds::logTail(300)},
        {"pending", Op::pending, "/agent/pending", R"({"pending":[]})", D::poll, replybounds::approvals},
        {"tasks", Op::tasks, "/tasks", R"({"tasks":[]})", D::read, replybounds::savedLists},
        {"triggers", Op::triggers, "/triggers", R"({"triggers":[]})", D::read, replybounds::savedLists},
        {"run", Op::run, "/runs/5", "null", D::read, replybounds::record},
        {"context", Op::context, "/devices/k1/context", R"({"device":"k1"})", D::read, replybounds::record},
        {"action", Op::action, "/devices/k1/reboot", R"({"ok":true})", D::action, replybounds::record},
        {"enroll", Op::enroll, "/devices/enroll",
         R"({"device":{"key":"k9","name":"n","index":9,"model":"m","udid":"U9","status":"ready","consecutive_failures":0,)"
         R"("session_count":0,"appium_port":1,"wda_port":2,"mjpeg_port":3},"wda_ready":true,"message":"ok"})",
         D::action, replybounds::record},
        {"lease", Op::lease, "/devices/k1/lease", R"({"lease_id":"L1","epoch":1})", D::read, replybounds::lease},
        {"release", Op::release, "/devices/k1/lease/release", R"({"ok":true})", D::read, replybounds::lease},
    };
    return all;
}

// What came of a request: the sentence of its failure (after the
// operation's own prefix), "status <n>" for a lease call, empty for a
// success. None while it has not ended.
using Outcome = std::shared_ptr<std::optional<QString>>;

// The sentence of a request that hands its failure back.
template <typename T>
QCoro::Task<QString> failureOf(QCoro::Task<Result<T>> asking) {
    const Result<T> r = co_await std::move(asking);
    co_return r ? QString() : r.error().message;
}

// The sentence of a request that reports its failure in lastError().
inline QCoro::Task<QString> reportedAfter(QPointer<FarmClient> farm, Op op) {
    // Texts are built before the co_await: g++ 12 cannot lower a
    // QStringLiteral inside an awaited expression.
    const QString key = QStringLiteral("k1");
    const QString reboot = QStringLiteral("reboot");
    const QString udid = QStringLiteral("U9");
    switch (op) {
    case Op::devices:
    case Op::jobs:
        co_await farm->refresh();
        break;
    case Op::run:
        co_await farm->fetchRun(5);
        break;
    case Op::context:
        co_await farm->fetchDeviceContext(key);
        break;
    case Op::action:
        co_await farm->deviceAction(key, reboot);
        break;
    case Op::enroll:
        co_await farm->enroll(udid);
        break;
    default:
        break;
    }
    co_return farm ? farm->lastError().value_or(QString()) : QString();
}

inline QCoro::Task<QString> leaseCall(QPointer<FarmClient> farm, Op op) {
    const bool taking = op == Op::lease;
    const QString path = taking ? QStringLiteral("devices/k1/lease") : QStringLiteral("devices/k1/lease/release");
    QCoro::Task<LeaseAPIResult> asking = taking ? farm->postLease(path, {}) : farm->postRelease(path, {});
    const LeaseAPIResult r = co_await std::move(asking);
    co_return r.status == 200 ? QString() : QStringLiteral("status ") + QString::number(r.status);
}

inline QCoro::Task<void> make(QPointer<FarmClient> farm, Op op, Outcome out) {
    QCoro::Task<QString> asking = [&] {
        switch (op) {
        case Op::logTail:
            return failureOf(farm->fetchLogTail(std::nullopt, 300));
        case Op::pending:
            return failureOf(farm->fetchPending());
        case Op::tasks:
            return failureOf(farm->fetchTasks());
        case Op::triggers:
            return failureOf(farm->fetchTriggers());
        case Op::lease:
        case Op::release:
            return leaseCall(farm, op);
        default:
            return reportedAfter(farm, op);
        }
    }();
    const QString said = co_await std::move(asking);
    out->emplace(said);
}

// Runs `op` against the fake and waits for its end (kPatienceMs at most: far
// past any deadline a test sets, so a busy machine never fails it). None when
// it has not ended by then.
inline std::optional<QString> run(FarmClient &farm, Op op) {
    const Outcome out = std::make_shared<std::optional<QString>>();
    QCoro::Task<void> running = make(&farm, op, out);
    if (!QTest::qWaitFor([&] { return out->has_value(); }, tovrel::test::kPatienceMs))
        return std::nullopt;
    return *out;
}

// Every request of the farm answers soundly until a test says otherwise.
inline void answerTheRest(FakeHttpServer &server) {
    for (const OpInfo &info : ops())
        server.setDefault(info.path, FakeHttpReply::raw(200, info.valid, "application/json"));
}

} // namespace tovrel::test::farmrequests
