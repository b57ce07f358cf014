/*
 * Keeps a running number and a list of outstanding requests for each phone, and judges by them
 * whether an answer, a refusal or a status read may reach the display. The number from send comes
 * back through take or refuse, and the count from readBegins through readMayShow.
 */
#include "farm/RoamOrder.h"

#include <algorithm>

namespace tovrel {

namespace {

bool newerOut(const QList<quint64> &out, quint64 order) {
    return std::any_of(out.begin(), out.end(), [order](quint64 o) { return o > order; });
}

} // namespace

quint64 RoamOrder::send(const QString &key, const std::optional<RoamStatus> &shown) {
    Phone &phone = m_phones[key];
    // With nothing out, what the phone shows is the farm's last word (a poll's
    // or an answer's): a refusal goes back to it.
    if (phone.out.isEmpty())
        phone.before = shown;
    phone.out.append(++phone.sent);
    return phone.sent;
}

bool RoamOrder::take(const QString &key, quint64 order, const RoamStatus &state) {
    Phone &phone = m_phones[key];
    phone.out.removeOne(order);
    ++phone.takes;
    // With 1 and 2 out and 2 answered first, taken becomes 2, so the late answer 1 stops here and
    // before keeps the state of 2.
    if (phone.taken > order)
        return false;
    phone.taken = order;
    // Stored even while a newer request is out, since that one's refusal must fall back to this
    // state.
    phone.before = state;
    return !newerOut(phone.out, order);
}

std::optional<RoamOrder::PutBack> RoamOrder::refuse(const QString &key, quint64 order) {
    Phone &phone = m_phones[key];
    phone.out.removeOne(order);
    if (phone.taken > order || newerOut(phone.out, order))
        return std::nullopt;
    return PutBack{phone.before};
}

quint64 RoamOrder::readBegins(const QString &key) const {
    const auto it = m_phones.find(key);
    return it == m_phones.end() ? 0 : it->second.takes;
}

bool RoamOrder::readMayShow(const QString &key, quint64 asOf) const {
    const auto it = m_phones.find(key);
    return it == m_phones.end() || (it->second.out.isEmpty() && it->second.takes == asOf);
}

} // namespace tovrel
