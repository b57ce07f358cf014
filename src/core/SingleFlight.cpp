/*
 * With no value to store, a flag tells late callers that the shared run is over.
 */
#include "SingleFlight.h"

namespace tovrel {

QCoro::Task<void> SingleFlight<void>::run(std::function<QCoro::Task<void>()> work) {
    if (auto state = m_state) {
        if (!state->finished)
            co_await qCoro(&state->signal, &detail::FlightSignal::done);
        co_return;
    }
    auto state = std::make_shared<State>();
    m_state = state;
    auto alive = m_alive;
    co_await work();
    state->finished = true;
    // `alive` is tested first, since m_state is gone once the object is.
    if (*alive && m_state == state)
        m_state.reset();
    Q_EMIT state->signal.done();
}

} // namespace tovrel
