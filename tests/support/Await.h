#pragma once

#include <QEventLoop>

#include <QCoroTask>

#include <optional>

namespace tovrel::test {

// Runs the event loop until `task` finishes and gives its result. Unlike
// QCoro::waitFor it works for results that cannot be default-constructed
// (Result<T>, Status).
template <typename T>
T await(QCoro::Task<T> task) {
    std::optional<T> out;
    QEventLoop loop;
    auto wrapper = [&]() -> QCoro::Task<void> {
        out.emplace(co_await task);
        loop.quit();
    };
    auto running = wrapper();
    if (!out)
        loop.exec();
    return std::move(*out);
}

inline void await(QCoro::Task<void> task) {
    bool done = false;
    QEventLoop loop;
    auto wrapper = [&]() -> QCoro::Task<void> {
        co_await task;
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done)
        loop.exec();
}

} // namespace tovrel::test
