#pragma once

#include <QString>

namespace tovrel::APIBase {

// The publishing API base as the operator typed it, without surrounding
// spaces and tabs (line breaks stay, so URL parsing refuses them); the portal's
// base when nothing is left. Not checked here: callers decide what they accept.
QString defaulted(const QString &text);

} // namespace tovrel::APIBase
