#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tovrel {

// The application's log. Messages keep going to standard error, for a
// terminal, and also go to the user's systemd journal, where they outlive a
// start from the desktop: a message that says "the system log has the
// reason" means `journalctl --user -t tovrel`. Each entry carries the
// identifier "tovrel", a priority after the message's type and the logging
// category it came from as TOVREL_SUBSYSTEM.
//
// The journal is written through its native datagram protocol, which needs
// no library. Where no journal listens at the socket, only standard error
// has the message.
class SystemLog {
public:
    static constexpr const char *identifier = "tovrel";
    static QString defaultSocketPath() { return QStringLiteral("/run/systemd/journal/socket"); }

    explicit SystemLog(QString socketPath = defaultSocketPath());
    ~SystemLog();
    SystemLog(const SystemLog &) = delete;
    SystemLog &operator=(const SystemLog &) = delete;

    // Sends one entry to the journal; false when it did not go (no journal
    // here, or it is too busy to take it: the log never holds up the app).
    // Safe from any thread.
    bool send(QtMsgType type, const char *category, const QString &message) const;

    // The datagram of one entry: KEY=value lines, a value that holds a line
    // break in the protocol's length-prefixed form.
    static QByteArray entry(QtMsgType type, const char *category, const QString &message);

    // From now on every message goes to the journal at `socketPath` and then
    // to the handler that was installed before (Qt's own writes standard
    // error). Called once, early in main().
    static void install(const QString &socketPath = defaultSocketPath());

private:
    QByteArray m_path;
    int m_fd = -1;
};

} // namespace tovrel
