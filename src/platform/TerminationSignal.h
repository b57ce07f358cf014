#pragma once

#include <QObject>

class QSocketNotifier;

namespace tovrel {

// SIGTERM (a logout, `kill`, a service manager stopping the session) would
// end the process on the spot, leaving whatever it holds held. This catches
// it for as long as it lives and hands it to the main thread as received(),
// so the application quits its own way. The handler only writes a byte to a
// pipe whose other end a socket notifier reads.
//
// One at a time per process; main thread.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject *parent = nullptr);
    // Gives SIGTERM its default action back.
    ~TerminationSignal() override;

    // False when the pipe or the handler could not be had: SIGTERM then
    // still ends the process at once.
    bool isCatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received();

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace tovrel
