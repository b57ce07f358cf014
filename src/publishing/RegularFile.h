#pragma once

#include "publishing/MediaParsers.h"

#include <QString>

// A dropped file opened for reading only when it is a regular file: checked
// by path first, opened without waiting (a FIFO or device would otherwise
// block the opener), and checked again on the open descriptor, so a swap
// between the two checks cannot slip anything else in. Reads are positioned
// and bounded by the size seen at opening.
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

private:
    int m_fd = -1;
    quint64 m_size = 0;
    State m_state = State::failed;
    QString m_error;
};

} // namespace tovrel
