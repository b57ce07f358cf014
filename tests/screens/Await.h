#pragma once

#include "support/Patience.h"

#include <QTest>

#include <QCoroTask>

#include <optional>

// Runs a task to its end on the test's event loop (kPatienceMs at most) and
// returns its result; a default value when it never ends.
template <typename T>
T awaitTask(QCoro::Task<T> task) {
    std::optional<T> out;
    auto run = [&]() -> QCoro::Task<void> { out = co_await std::move(task); };
    auto t = run();
    if (!QTest::qWaitFor([&] { return out.has_value(); }, tovrel::test::kPatienceMs))
        return T{};
    return std::move(*out);
}

inline bool awaitTask(QCoro::Task<void> task) {
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
    };
    auto t = run();
    return QTest::qWaitFor([&] { return done; }, tovrel::test::kPatienceMs);
}
