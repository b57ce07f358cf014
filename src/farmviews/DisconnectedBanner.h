#pragma once

#include "design/DangerNotice.h"
#include "farmservice/FixOutcome.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tovrel {

class FarmClient;
class FarmDaemon;
class Sleeper;
class WrapLabel;

// "Farm daemon unreachable": why, as far as the page knows, and, when a farm
// is installed on this machine, a "Start farm" button that starts the farm's
// background service and then waits up to ten rounds for the daemon to
// answer. Works with the farm client alone; every page that lives on the
// farm shows it while the farm cannot be reached.
class DisconnectedBanner : public DangerNotice {
    Q_OBJECT
public:
    // How the banner finds and starts the farm. startService blocks (it runs
    // the service manager) and is called off the main thread; its message goes
    // to the log only.
    struct Ports {
        std::function<bool()> farmInstalled;
        std::function<FixOutcome()> startService;
        Sleeper *sleeper = nullptr; // the pause between re-checks; none: the system's
        // The farm's control script exists, and FarmRecovery starts the
        // daemon's service with this user's id, the live runner and the
        // daemon's service manager.
        static Ports live();
        static Ports live(const FarmDaemon &daemon);
    };

    static constexpr int recheckRounds = 10;
    static constexpr const char *serviceLabel = "io.quorvane.kestrelgrove.farmd";

    DisconnectedBanner(FarmClient &farm, std::optional<QString> detail, QWidget *parent = nullptr);
    DisconnectedBanner(FarmClient &farm, std::optional<QString> detail, Ports ports, QWidget *parent = nullptr);

    void setDetail(std::optional<QString> detail);
    // Looks again whether a farm is installed and redraws.
    void refresh();

    bool isStarting() const { return m_starting; }
    const std::optional<QString> &outcome() const { return m_outcome; }
    // The reason as given; the banner shows at most a few lines of it.
    QString reasonText() const;
    // The third line: the install hint, the last start's outcome, or nothing.
    QString footText() const;
    QPushButton *startButton() const { return m_button; }

    // The "Start farm" flow; the button starts it and does not wait.
    QCoro::Task<void> start();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();

    FarmClient &m_farm;
    std::optional<QString> m_detail;
    Ports m_ports;
    bool m_installed = false;
    bool m_starting = false;
    std::optional<QString> m_outcome;
    WrapLabel *m_reason;
    QLabel *m_foot;
    QPushButton *m_button;
};

} // namespace tovrel
