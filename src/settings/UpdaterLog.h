#pragma once

#include <QLoggingCategory>

namespace tovrel {

// The update checker's and the compatibility gate's log lines.
Q_DECLARE_LOGGING_CATEGORY(updaterLog)

} // namespace tovrel
