#pragma once

#include "publishing/MediaParsers.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A dropped file opened for reading only when it is a regular file, never
// waited on (RegularFd). Media files are large and read by ranges, so this is
// no SmallFile: reads are positioned and bounded by the size seen at opening.
namespace tovrel {

class RegularFile final : public MediaParsers::ByteSource {
public:
    enum class State { open, notRegular, failed };

    explicit RegularFile(const QString &path);
    ~RegularFile() override;
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    State state() const { return m_state; }
    // The platform's description of the failure when state() is failed.
    const QString &errorText() const { return m_error; }

    // The size seen at opening; for a file that could not be opened, the
    // size its path gave.
    quint64 size() const override { return m_size; }
    bool read(quint64 offset, qsizetype length, char *out) const override;
    // Whether the file now holds more bytes than size() (it grew since it
    // was opened).
    bool grewPastSize() const;

    // Which file this is and in what state: two looks at a path that give
    // equal identities saw the same file, unchanged in between (as far as
    // the file system tells; a digest of the bytes settles the rest).
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        quint64 size = 0;
        qint64 changedSeconds = 0; // the inode's change time
        qint64 changedNanoseconds = 0;
        bool operator==(const Identity &) const = default;
    };
    // As seen at opening.
    const Identity &identity() const { return m_identity; }
    // As the open file is now; none when it cannot be had.
    std::optional<Identity> identityNow() const;
    // SHA-256 of the size() bytes from the start; none when they cannot all
    // be read.
    std::optional<QByteArray> digest() const;

private:
    int m_fd = -1;
    quint64 m_size = 0;
    Identity m_identity;
    State m_state = State::failed;
    QString m_error;
};

} // namespace tovrel
