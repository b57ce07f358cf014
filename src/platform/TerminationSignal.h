#pragma once

#include <QObject>

#include <iterator>

#include <signal.h>

class QSocketNotifier;

namespace tovrel {

// SIGTERM (a logout, `kill`, a service manager stopping the session), SIGINT
// (Ctrl+C in the terminal that started the app) and SIGHUP (that terminal
// closed) would each end the process on the spot, leaving whatever it holds
// held. This catches all three for as long as it lives and hands them to the
// main thread as received(), so the application quits its own way. The
// handler only writes a byte to a pipe whose other end a socket notifier
// reads.
//
// A signal the process was started with ignored (`nohup` ignores SIGHUP)
// stays ignored: whoever started it asked for that.
//
// One at a time per process; main thread.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    // The signals caught, in no particular order.
    static constexpr int caught[] = {SIGTERM, SIGINT, SIGHUP};

    explicit TerminationSignal(QObject *parent = nullptr);
    // Gives each signal back the action it had before.
    ~TerminationSignal() override;

    // False when the pipe or the handlers could not be had: the signals then
    // still end the process at once.
    bool isCatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received();

private:
    void drain();
    void restore();

    QSocketNotifier *m_notifier = nullptr;
    // What each of `caught` did before, and whether this one took it over.
    struct sigaction m_before[std::size(caught)] = {};
    bool m_taken[std::size(caught)] = {};
};

} // namespace tovrel
