#pragma once

#include <QString>
#include <QStringList>

namespace tovrel {

class ProcessRunner;

// The one host-tool repair the tunnel asks for: Homebrew's "install
// cloudflared". It stands in for the farm service's repair runner until the
// tunnel can hand that runner the cloudflared formula; it runs the same
// least form: brew from its fixed places, the repairs' search path, no
// other step. Homebrew is absent on Linux, where it ends in the "not
// installed" sentence and runs nothing.
namespace CloudflaredRepair {

// "/opt/homebrew/bin/brew", then "/usr/local/bin/brew".
QStringList brewLocations();

// Runs the first executable brew of `brewLocations` with "install",
// "cloudflared". Blocks: run it on a worker. The sentence says how it went,
// for the log; the tunnel looks for the connector itself afterwards.
QString install(const QStringList &brewLocations, const QString &home, ProcessRunner &runner);

} // namespace CloudflaredRepair

} // namespace tovrel
