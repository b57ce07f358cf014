#pragma once

#include <QTest>

#include <QCoroTask>

#include <optional>

// Runs a task to its end on the test's event loop (5 s at most) and returns
// its result; a default value when it never ends.
template <typename T>
T awaitTask(QCoro::Task<T> task) {
    std::optional<T> out;
    auto run = [&]() -> QCoro::Task<void> { out = co_await std::move(task); };
    auto t = run();
    QTest::qWaitFor([&] { return out.has_value(); }, 5000);
    return out.value_or(T{});
}

inline bool awaitTask(QCoro::Task<void> task) {
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
    };
    auto t = run();
    QTest::qWaitFor([&] { return done; }, 5000);
    return done;
}
