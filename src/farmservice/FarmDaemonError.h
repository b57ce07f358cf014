#pragma once

#include "core/Result.h"

namespace tovrel::FarmDaemonError {

// The failures of the farm's installation, installer runs and restarts that
// are not a file-system or process error passed through: one whole sentence,
// which is also the error's description.
inline const QString domain = QStringLiteral("FarmDaemon");

inline Error make(QString message) { return Error(std::move(message), domain); }
inline bool is(const Error &error) { return error.domain == domain; }

} // namespace tovrel::FarmDaemonError
