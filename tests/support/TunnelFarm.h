#pragma once

#include "farmservice/FarmPlaces.h"
#include "farmservice/FixRunner.h"
#include "support/FakeProgram.h"
#include "support/Files.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace tovrel::test {

// A support root with an installed farm and this user's service folder, all
// in a temporary folder, for the tunnel and its installer run by real dash:
// - farm/launchd/install.sh records its command line in `installerRuns`,
//   prints the text of "installer-output" and exits with "installer-exit"
//   (both optional); in "--add-tunnel" mode it first writes the connector's
//   unit into `agents`, running cloudflared with "--token-file" and its path;
// - bin/systemctl records its arguments in `systemctlRuns` and exits with
//   "systemctl-exit" (0 when absent);
// - brew/brew, when `brewWorks` was set up, puts an executable cloudflared
//   into `bin`; otherwise it fails. brewRunner() is a repair runner that
//   runs it where Homebrew's brew would be.
// The farm daemon counts as registered once `agentFile` exists.
struct TunnelFarm {
    QTemporaryDir dir;
    QString top = dir.path();
    QString root = top + QStringLiteral("/support");
    QString farm = root + QStringLiteral("/farm");
    QString installer = farm + QStringLiteral("/launchd/install.sh");
    QString agents = top + QStringLiteral("/agents");
    QString bin = top + QStringLiteral("/bin");
    QString brew = top + QStringLiteral("/brew/brew");
    QString agentFile = agents + QStringLiteral("/io.quorvane.kestrelgrove.farmd.service");
    QString installerRuns = top + QStringLiteral("/installer-runs");
    QString systemctlRuns = top + QStringLiteral("/systemctl-runs");
    QString brewRuns = top + QStringLiteral("/brew-runs");

    TunnelFarm() {
        QDir().mkpath(agents);
        QDir().mkpath(bin);
        put(farm + "/farmctl.py", "");
        writeScript(installer,
                    recordCommandLine(installerRuns) +
                        "\nif [ \"$1\" = --add-tunnel ]; then printf "
                        "'[Unit]\\nDescription=Tunnel connector\\n\\n[Service]\\nExecStart=%s/cloudflared tunnel run "
                        "--token-file %s\\n' " +
                        shellQuote(bin) + " \"$3\" > " + shellQuote(agents + "/io.quorvane.kestrelgrove.cloudflared.service") +
                        "; fi\n[ -f " + shellQuote(top + "/installer-output") + " ] && /bin/cat " +
                        shellQuote(top + "/installer-output") + "\nexit $(/bin/cat " + shellQuote(top + "/installer-exit") +
                        " 2>/dev/null || echo 0)\n");
        writeScript(bin + "/systemctl", recordArguments(systemctlRuns) + "\nexit $(/bin/cat " +
                                            shellQuote(top + "/systemctl-exit") + " 2>/dev/null || echo 0)\n");
    }
    void installerSays(const QByteArray &output, int status) {
        put(top + "/installer-output", output);
        put(top + "/installer-exit", QByteArray::number(status));
    }
    void systemctlExits(int status) { put(top + "/systemctl-exit", QByteArray::number(status)); }
    void hasCloudflared() { writeScript(bin + "/cloudflared", "exit 0"); }
    void brewWorks(bool works) {
        writeScript(brew, recordArguments(brewRuns) + "\n" +
                              (works ? "printf '#!/bin/dash\\nexit 0\\n' > " + shellQuote(bin + "/cloudflared") + "; /bin/chmod 755 " +
                                           shellQuote(bin + "/cloudflared") + "; echo installed"
                                     : QByteArray("echo 'Error: no bottle'; exit 1")));
    }
    FixRunner brewRunner() const {
        const QString homebrew = QStringLiteral("/opt/homebrew/bin/brew");
        FixRunner runner;
        runner.run = [homebrew, fake = brew](QStringList argv, const FixEnvironment &environment) -> std::optional<RunResult> {
            if (argv.value(0) == homebrew)
                argv[0] = fake;
            return FixRunner::live().run(argv, environment);
        };
        runner.isExecutable = [homebrew, fake = brew](const QString &path) {
            return path == homebrew && FixRunner::live().isExecutable(fake);
        };
        return runner;
    }
    void registerFarmd() { put(agentFile, "[Service]\nExecStart=/usr/bin/true\n"); }

    FarmPlaces places() const {
        FarmPlaces p;
        p.supportRoot = root;
        p.home = QDir::homePath();
        p.agentFile = agentFile;
        return p;
    }
};

} // namespace tovrel::test
