#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel {

// What stands at a path, for the tunnel's looks at this machine.
struct TunnelFound {
    enum class Kind { file, absent, unknown };
    Kind kind = Kind::absent;
    QByteArray data; // a file's contents when they were asked for

    static TunnelFound file(QByteArray data = {}) { return {Kind::file, std::move(data)}; }
    static TunnelFound absent() { return {Kind::absent, {}}; }
    // Something that is not a regular file (a link, a folder, ...), or a
    // look or read that failed.
    static TunnelFound unknown() { return {Kind::unknown, {}}; }
    bool operator==(const TunnelFound &) const = default;
};

// The tunnel connector's background service, as far as it concerns this
// machine's own tunnel.
enum class TunnelUnit {
    missing, // no service file
    ours,    // runs the connector with this root's token file
    foreign, // runs something else: a tunnel set up another way
    unknown, // the file cannot be read or understood
};

// The small, stateless looks a tunnel pass takes at this machine. None of
// them writes anything; every call reads the disk afresh.
namespace TunnelProbes {

// How a service file is written: a systemd unit here, a launchd property
// list (XML or binary) on macOS.
enum class AgentForm { unit, plist };
#ifdef Q_OS_MACOS
inline constexpr AgentForm nativeAgentForm = AgentForm::plist;
#else
inline constexpr AgentForm nativeAgentForm = AgentForm::unit;
#endif

inline const QString connectorLabel = QStringLiteral("io.quorvane.kestrelgrove.cloudflared");
inline const QString airtunnelLabel = QStringLiteral("io.quorvane.kestrelgrove.airtunnel");

// The user's service folder: $XDG_CONFIG_HOME/systemd/user here,
// ~/Library/LaunchAgents on macOS.
QString launchAgents();
// "<label>.service" here, "<label>.plist" on macOS.
QString agentFileName(const QString &label);

// ".cloudflared-token" and ".portal.sock" in a support root.
QString tokenPath(const QString &root);
QString socketPath(const QString &root);

// Looks at a path without following a final link; reads the whole file when
// `contents` is asked for.
TunnelFound look(const QString &path, bool contents);

// The program arguments of a service file: the first ExecStart= of a unit's
// [Service] section split the way systemd splits it, or "ProgramArguments"
// of a property list. None when the file cannot be parsed or has none.
std::optional<QStringList> programArguments(const QByteArray &data, AgentForm form);

// Classifies the connector's service file: ours when its arguments hold
// "--token-file" followed by exactly this root's token path (the first
// "--token-file" counts).
TunnelUnit connector(const TunnelFound &found, const QString &root, AgentForm form = nativeAgentForm);

// The farm config's portal host list: empty for no file, none for a file that
// is not a JSON object (or cannot be read).
std::optional<QStringList> portalHosts(const TunnelFound &found);

// Whether something accepts connections on the unix socket within 0.3 s.
// Paths of 104 bytes or more are never tried (the longest macOS takes).
bool accepting(const QString &socket);

// Whether "<directory>/cloudflared" is an executable file in any directory of
// the search path.
bool hasCloudflared(const QString &searchPath);

// The maker's tunnel domain: the build setting TOVREL_TUNNEL_DOMAIN. Nothing
// at run time changes it: the environment is no way to make a host acceptable.
QString tunnelDomain();
// A host the control plane may name for this machine's tunnel: one label
// that is a lower-case UUID, then "." and the tunnel domain, exactly. Nothing
// is acceptable while no domain is configured.
bool acceptableHost(const QString &host, const QString &domain = tunnelDomain());

// The search path given to the connector's installer and searched for the
// connector: the inherited PATH (or "/usr/bin:/bin:/usr/sbin:/sbin" when
// there is none or it is empty), then ":/opt/homebrew/bin:/usr/local/bin".
QString installerPath(const std::optional<QString> &inherited);
// The same from this process's PATH.
QString installerPath();

} // namespace TunnelProbes

} // namespace tovrel
