#pragma once

#include <QtGlobal>

#include <memory>

namespace tovrel {

// "The newest started wins" for work that awaits. start() hands out a ticket
// and makes every earlier ticket late; cancel() makes every ticket out late
// without starting anything; current() hands out a ticket that stays good
// until the next start() or cancel(), for work that may run side by side but
// must not outlive a change (a fan-out over several phones, say). A ticket is
// also late once its fence is gone, so a coroutine whose owner died asks one
// question, not two. After every co_await, work checks its ticket and drops
// what a late one brought back, or releases it where it holds something.
class Fence {
public:
    class Ticket {
    public:
        Ticket() = default;
        bool isCurrent() const {
            const auto state = m_state.lock();
            return state && *state == m_value;
        }
        bool isLate() const { return !isCurrent(); }

    private:
        friend class Fence;
        Ticket(std::weak_ptr<const quint64> state, quint64 value)
            : m_state(std::move(state)), m_value(value) {}
        std::weak_ptr<const quint64> m_state;
        quint64 m_value = 0;
    };

    Ticket start() { return Ticket(m_state, ++*m_state); }
    Ticket current() const { return Ticket(m_state, *m_state); }
    void cancel() { ++*m_state; }

private:
    std::shared_ptr<quint64> m_state = std::make_shared<quint64>(0);
};

} // namespace tovrel
