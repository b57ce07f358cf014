#include "screens/HeldLeases.h"

#include <QPointer>

#include <vector>

namespace tovrel {

HeldLeases::HeldLeases(QObject *parent) : QObject(parent) {}

HeldLeases::Handle HeldLeases::join(std::function<void()> giveBack) {
    const quint64 id = ++m_lastHolder;
    m_holders.emplace(id, std::move(giveBack));
    // A shared pointer to nothing whose deleter still runs: the handle is
    // only ever dropped, never read.
    return Handle(nullptr, [self = QPointer<HeldLeases>(this), id](void *) {
        if (self)
            self->m_holders.erase(id);
    });
}

HeldLeases::Handle HeldLeases::expect() {
    ++m_due;
    return Handle(nullptr, [self = QPointer<HeldLeases>(this)](void *) {
        if (self && --self->m_due == 0)
            Q_EMIT self->settled();
    });
}

void HeldLeases::giveAllBack() {
    // A give-back that is over before it returns (a link with no session
    // left answers at once) must not settle the whole: the holders after it
    // have not been asked yet. This answer stays due until all have been.
    const Handle asking = expect();
    // A give-back may make holders leave (or join): each one is looked up
    // afresh, and called through a copy that outlives its entry.
    std::vector<quint64> ids;
    for (const auto &[id, giveBack] : m_holders)
        ids.push_back(id);
    for (const quint64 id : ids) {
        const auto found = m_holders.find(id);
        if (found == m_holders.end())
            continue;
        const std::function<void()> giveBack = found->second;
        giveBack();
    }
}

} // namespace tovrel
