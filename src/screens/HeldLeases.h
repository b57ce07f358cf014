#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>

namespace tovrel {

// The control leases this console holds, on the farm and on other Macs, so
// that quitting can give every one back and wait for the answers: a lease
// left held keeps its phone from every other console until it runs out, a
// minute later. A holder joins with the function that gives its lease back;
// a take or a release on its way is an answer due until it comes.
//
// Main thread. What join() and expect() return undoes them when the last
// copy goes, and stays harmless should this object go first.
class HeldLeases : public QObject {
    Q_OBJECT
public:
    using Handle = std::shared_ptr<void>;

    explicit HeldLeases(QObject *parent = nullptr);

    // `giveBack` starts giving the holder's lease back; it may find none
    // held. It is called only while the handle lives.
    [[nodiscard]] Handle join(std::function<void()> giveBack);
    // One more answer due, until the handle goes.
    [[nodiscard]] Handle expect();
    int answersDue() const { return m_due; }

    // Asks every holder to give its lease back. settled() comes no sooner
    // than once every holder has been asked.
    void giveAllBack();

Q_SIGNALS:
    // No answer is due any more.
    void settled();

private:
    std::map<quint64, std::function<void()>> m_holders;
    quint64 m_lastHolder = 0;
    int m_due = 0;
};

} // namespace tovrel
