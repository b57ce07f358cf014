#pragma once

#include "FarmVersion.h"
#include "WDASetupReport.h"

#include "farm/DetectedDevice.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

class QThreadPool;

namespace tovrel {

class FarmClient;

// What the WebDriverAgent setup sheet knows and does, without widgets: three
// steps, each one run of the control script's "wdasetup" command, and the
// phone the last two act on. The state starts empty with every sheet and goes
// with it; a run still under way when the sheet closes finishes, and its
// answer is dropped.
class WDASetupModel : public QObject {
    Q_OBJECT
public:
    // The three runs, carrying what the operator typed, already trimmed.
    struct WizardRun {
        enum class Kind { build, bringUp, prereqs };
        Kind kind = Kind::prereqs;
        QString udid;
        QString bundleId; // build only; may be empty

        static WizardRun build(QString udid, QString bundleId) { return {Kind::build, std::move(udid), std::move(bundleId)}; }
        static WizardRun bringUp(QString udid) { return {Kind::bringUp, std::move(udid), {}}; }
        static WizardRun prereqs() { return {}; }
        // The control script's arguments: "wdasetup", the run's options, "--json".
        QStringList arguments() const;
    };

    // A run's answer: the report when the output parsed, and the whole output
    // (or the sentence saying the script could not be started).
    struct Answer {
        std::optional<WDASetupReport> report;
        QString raw;
    };

    struct Ports {
        // The control script's path, asked on the main thread at each run.
        std::function<QString()> farmctlPath;
        // Runs the script to its end (FarmVersion::run); called on a worker.
        std::function<std::optional<FarmVersion::Outcome>(const QString &farmctl, const QStringList &arguments)> run;
        // The phones attached to this machine as the farm sees them.
        std::function<QCoro::Task<QList<DetectedDevice>>()> detect;
        // Closes whatever holds the sheet.
        std::function<void()> dismiss;

        // The farm of this user: its control script under this process's
        // environment and the usual extra python3 folders, and the farm's detection.
        static Ports live(FarmClient &farm, std::function<void()> dismiss);
    };

    // A row of the phone picker: its text and the UDID it stands for; the
    // first row, "choose a phone…", stands for the empty text.
    struct PhoneRow {
        QString label;
        QString udid;
        bool operator==(const PhoneRow &) const = default;
    };

    explicit WDASetupModel(Ports ports, QObject *parent = nullptr);

    // ---- state ----
    const std::optional<WDASetupReport> &prereqReport() const { return m_prereqReport; }
    const std::optional<QString> &prereqRaw() const { return m_prereqRaw; }
    bool checkingMac() const { return m_checkingMac; }
    const QList<DetectedDevice> &detected() const { return m_detected; }
    const QString &udid() const { return m_udid; }
    const std::optional<WDASetupReport::BuildResult> &buildResult() const { return m_buildResult; }
    const std::optional<QString> &buildRaw() const { return m_buildRaw; }
    bool building() const { return m_building; }
    const QString &bundleId() const { return m_bundleId; }
    const std::optional<WDASetupReport::DeviceResult> &bringup() const { return m_bringup; }
    const std::optional<QString> &bringupRaw() const { return m_bringupRaw; }
    bool bringing() const { return m_bringing; }

    // As typed; runs trim it.
    void setUdid(const QString &udid);
    void setBundleId(const QString &bundleId);

    // ---- derived ----
    // Step 1 found a runner already in place: the first "wda .ipa" check is "ok".
    bool ipaPresent() const;
    bool canCheckMac() const { return !m_checkingMac; }
    bool canBuild() const;
    bool canBringUp() const;
    // Step 3 waits for a good build or a runner in place.
    bool bringUpHintShown() const;
    // The bundle id field goes once a build succeeded.
    bool bundleIdShown() const;
    // Step 1's source line: the source's message when its state is not "ok".
    std::optional<QString> sourceLabel() const;
    QString checkMacLabel() const;
    QString buildLabel() const;
    QString bringUpLabel() const;
    QList<PhoneRow> phoneRows() const;
    // The row whose UDID equals the typed text exactly; 0 when none does.
    int phoneRowIndex() const;

    // ---- actions ----
    // Asks the farm which phones are attached; the sheet does it as it opens.
    QCoro::Task<void> loadPhones();
    QCoro::Task<void> checkMac();
    QCoro::Task<void> build();
    QCoro::Task<void> bringUp();
    QCoro::Task<Answer> runWizard(WizardRun run);
    void done();

    // ---- how words look ----
    // The symbol and colour of a state or outcome word, compared exactly.
    static QString symbol(const QString &word);
    static QColor color(const QString &word);
    // Spaces and tabs removed from both ends.
    static QString trimmed(const QString &text);
    // A host check's name, with " (blocks everything below)" while a hard
    // check is not "ok".
    static QString hostTitle(const WDASetupReport::HostCheck &check);
    // "team <team>", or "build" without a team.
    static QString buildTitle(const WDASetupReport::BuildResult &build);
    // "<name> · rung <rung>".
    static QString bringupTitle(const WDASetupReport::DeviceResult &device);
    // A banner's first line: "<outcome> · <title>".
    static QString bannerHeading(const QString &outcome, const QString &title);

    // The threads that run the control script: a build takes minutes, and
    // must not hold a thread other work waits for.
    static QThreadPool &workers();

Q_SIGNALS:
    void changed();

private:
    bool buildSucceeded() const;

    Ports m_ports;
    std::optional<WDASetupReport> m_prereqReport;
    std::optional<QString> m_prereqRaw;
    bool m_checkingMac = false;
    QList<DetectedDevice> m_detected;
    QString m_udid;
    std::optional<WDASetupReport::BuildResult> m_buildResult;
    std::optional<QString> m_buildRaw;
    bool m_building = false;
    QString m_bundleId;
    std::optional<WDASetupReport::DeviceResult> m_bringup;
    std::optional<QString> m_bringupRaw;
    bool m_bringing = false;
};

} // namespace tovrel
