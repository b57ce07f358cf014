/*
 * Builds a setup wizard model over a temporary directory tree, with shell scripts standing in for
 * the programs it would run. The constructor writes those scripts first, then the daemon, then the
 * ports that tie everything to the model. Tests steer the result afterwards through files under
 * the support root and the scripted runner, and read back the logged arguments.
 */
#pragma once

#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmSandbox.h"
#include "machinelink/OwnerBootstrap.h"
#include "platform/CurlTransfers.h"
#include "platform/SecretStore.h"
#include "platform/ServiceManager.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "setup/SetupWizardModel.h"

#include "support/FakeProgram.h"
#include "support/ScriptedFixRunner.h"
#include "support/Patience.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <memory>
#include <optional>

namespace tovrel::test {

// A machine with its own support root, bundle and user-service folder, a
// fake python3 first on PATH whose answer to the farm's check the test
// writes, and a scripted runner for repairs and the sleep setting.
struct Bench {
    FarmSandbox box;
    ScriptedFixRunner runner;
    std::unique_ptr<FarmDaemon> daemon;
    CurlTransfers net{"test-transfers"};
    MemorySecretStore store;
    ScriptedWebAuthSession web;
    // Holds on to the three members above, so it has to be declared after them: members are
    // initialised in declaration order.
    PublishClient publish{net, store, web};
    std::shared_ptr<SetupWizardModel> model;

    QString bin() const { return box.path(QStringLiteral("bin")); }
    QString pythonLog() const { return box.path(QStringLiteral("python.log")); }
    QString answer() const { return box.path(QStringLiteral("answer.json")); }
    QString root() const { return box.root(); }

    // Stays null unless a systemctl status is given, and the daemon then gets a null service port.
    std::shared_ptr<SystemdUserServices> services;

    // `systemctlStatus`: a fake systemctl that records its arguments and exits
    // with it, and a registered phone service; none: no service registered.
    explicit Bench(std::optional<int> systemctlStatus = std::nullopt) {
        QDir().mkpath(box.root());
        // Tests for presence, not value: a status of 0 still installs the fake, which then exits
        // 0.
        if (systemctlStatus) {
            writeScript(bin() + "/systemctl", recordArguments(box.path("systemctl.log")) + "\nexit " +
                                                  QByteArray::number(*systemctlStatus));
            services = std::make_shared<SystemdUserServices>(bin() + "/systemctl", box.path("units"));
            FarmSandbox::writeFile(box.agentFile(), "[Service]\n");
        }
        // The version query exits before the recording step, so `python3 -V` leaves no entry in
        // the log. Any other call is logged, then prints the answer file as it is at that moment,
        // so a test can change the answer between runs; with no file, cat fails and so does the
        // script.
        writeScript(bin() + "/python3", "if [ \"$1\" = -V ]; then echo 'Python 3.12.4'; exit 0; fi\n" +
                                            recordArguments(pythonLog()) + "\ncat " + shellQuote(answer()) + "\n");
        daemon = std::make_unique<FarmDaemon>(box.places(), FarmDaemon::Ports{nullptr, services.get(), nullptr});
        SetupWizardPorts ports;
        ports.daemon = daemon.get();
        ports.fixRunner = runner.runner();
        ports.environment = QProcessEnvironment::systemEnvironment();
        // Replaces the inherited PATH. The fakes come first; the system folders still supply tools
        // such as cat.
        ports.environment.insert("PATH", bin() + ":/usr/bin:/bin");
        ports.hostName = "bench-host";
        ports.home = box.home();
        ports.farmRoots = {box.root()};
        ports.builtIn = {"https://built.example", "built-anon-key"};
        ports.backend = [] { return OwnerBootstrap::PortalConfig{"https://127.0.0.1:9", "k"}; };
        ports.publish = &publish;
        ports.network = &net;
        model = SetupWizardModel::make(ports);
    }

    void answerWith(const QByteArray &json) const { FarmSandbox::writeFile(answer(), json); }
    // The model already exists by now, so a test calls refreshRegistrationResume() after writing
    // this and the credential.
    void record(const QByteArray &json) const { FarmSandbox::writeFile(root() + "/setup-state.json", json); }
    void credential(const QByteArray &text) const { FarmSandbox::writeFile(root() + "/.machine-credential", text); }
    // The bundle's manifest as sha256sum prints it, run in the resources.
    void writeManifest() const {
        // Running in the resources folder keeps the manifest's paths relative. A failed QVERIFY
        // returns only from this helper; the calling test runs on.
        QProcess sum;
        sum.setWorkingDirectory(box.resources());
        sum.start("sha256sum", {"farm/farmctl.py", "farm/launchd/install.sh", "mcp/kestrelgrove_mcp.py"});
        QVERIFY(test::ended(sum));
        FarmSandbox::writeFile(box.resources() + "/farm.sha256", sum.readAllStandardOutput());
    }
    void stageByHand() const {
        box.writeFarm(root() + "/farm");
        FarmSandbox::writeFile(root() + "/mcp/kestrelgrove_mcp.py", "mcp");
    }
    QList<QStringList> pythonRuns() const { return recordedRuns(pythonLog()); }
};

} // namespace tovrel::test
