#pragma once

#include <QCoroTask>

#include <memory>

namespace tovrel {

// Runs `work` to its end with `owner` kept alive. Work the operator started
// (a send, an answer, a save) must finish even when the view that started it
// is closed meanwhile; the view only drops its own reference.
template <typename T>
QCoro::Task<void> whileHeld(std::shared_ptr<T> owner, QCoro::Task<void> work) {
    co_await std::move(work);
    owner.reset();
}

// Starts `work` on `self`, kept alive by the caller's shared owner when there
// is one (a model on the stack of a test has none and simply runs).
template <typename T>
void startHeld(T *self, QCoro::Task<void> work) {
    std::shared_ptr<T> owner = self->weak_from_this().lock();
    whileHeld(std::move(owner), std::move(work));
}

} // namespace tovrel
