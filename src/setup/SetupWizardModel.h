#pragma once

#include "farmservice/FarmDoctorReport.h"
#include "farmservice/FarmPhrase.h"
#include "farmservice/FixRunner.h"
#include "machinelink/OrgRegistration.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/OwnerBootstrapModel.h"
#include "machinelink/SetupResume.h"
#include "setup/WizardPhrase.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tovrel {

class FarmDaemon;
class MachineTunnel;
class PublishClient;

// Everything the wizard reaches outside itself.
struct SetupWizardPorts {
    const FarmDaemon *daemon = nullptr;  // places, staging payload, install, restart
    FixRunner fixRunner;                 // repairs and the sleep setting
    QProcessEnvironment environment;     // the farm's prerequisite check runs with it
    QString hostName;                    // the default machine name
    QString home;
    QStringList farmRoots;               // where repairs look for the farm's installer
    // The identity a fresh portal configuration is written with: the build's,
    // never an environment override.
    OwnerBootstrap::PortalConfig builtIn;
    // The backend the session reads memberships and machines from.
    std::function<OwnerBootstrap::PortalConfig()> backend;
    PublishClient *publish = nullptr;
    Transfers *network = nullptr;
    MachineTunnel *tunnel = nullptr;
    // One tunnel provisioning; returns at once while one runs.
    std::function<QCoro::Task<QString>()> provisionTunnel;

    // `publish` may be none: a shell built without the publishing client.
    static SetupWizardPorts live(PublishClient *publish, Transfers &network);
};

// The state and the jobs of the "Set up this Mac" sheet, without widgets.
// Each stage has its busy flag and its last outcome; nothing runs unless a
// button asks, apart from the read when the sheet appears.
//
// Jobs keep the model alive: the sheet holds it through a shared pointer
// (make()), and every job holds another until it ends, so a registration
// started before the sheet closed still finishes its disk steps and
// releases the registration flag.
class SetupWizardModel : public QObject, public std::enable_shared_from_this<SetupWizardModel> {
    Q_OBJECT
public:
    static std::shared_ptr<SetupWizardModel> make(SetupWizardPorts ports);

    const SetupWizardPorts &ports() const { return m_ports; }
    // The folder the credential, the record and the farm's project files live
    // in: two levels above the control script the wizard runs.
    QString root() const;
    QString supportRoot() const;
    QString farmctl() const;
    bool installable() const;

    // ---- the strip ----
    struct StripRow {
        QString title;
        bool done = false;
        std::optional<QString> detail;
        bool operator==(const StripRow &) const = default;
    };
    QList<StripRow> stripRows() const;

    // ---- stage 1 ----
    bool staging() const { return m_staging; }
    const std::optional<WizardPhrase> &stagingResult() const { return m_stagingResult; }
    const std::optional<WizardPhrase> &stagingCheck() const { return m_stagingCheck; }
    const std::optional<WizardPhrase> &stagingError() const { return m_stagingError; }
    QCoro::Task<void> stageTools();

    // ---- stage 2 ----
    const std::optional<FarmDoctorReport> &doctor() const { return m_doctor; }
    const std::optional<WizardPhrase> &doctorNote() const { return m_doctorNote; }
    bool probing() const { return m_probing; }
    const std::optional<QString> &fixing() const { return m_fixing; }
    const std::optional<WizardPhrase> &fixNote() const { return m_fixNote; }
    // The probe button is offered while a control script is there or the
    // bundle can stage one.
    bool probeOffered() const;
    QCoro::Task<void> probe();
    QCoro::Task<void> runFix(FarmDoctorReport::Item item);
    static QString symbol(const QString &state);
    static QColor color(const QString &state);

    // ---- stage 4 ----
    const std::optional<SetupResume::RegistrationResume> &registrationResume() const { return m_resume; }
    const std::optional<QString> &pasteBase() const { return m_pasteBase; }
    const std::optional<QList<OrgRegistration::Membership>> &memberships() const { return m_memberships; }
    const std::optional<WizardPhrase> &membershipError() const { return m_membershipError; }
    bool checkingMemberships() const { return m_checkingMemberships; }
    const QString &machineName() const { return m_machineName; }
    void setMachineName(const QString &name);
    bool registering() const { return m_registering; }
    const std::optional<QString> &issuedCredential() const { return m_issuedCredential; }
    const std::optional<WizardPhrase> &registrationNote() const { return m_registrationNote; }
    bool allowAnotherMachine() const { return m_allowAnother; }
    void toggleAnotherMachine();
    // The register button is off while the disk shows a machine, a stored
    // credential, an unfinished or an unknown registration.
    bool registrationBlocked() const;
    static bool blocks(const std::optional<SetupResume::RegistrationResume> &resume);

    const QString &machineCredential() const { return m_machineCredential; }
    void setMachineCredential(const QString &text);
    bool pasteEnabled() const;
    const std::optional<WizardPhrase> &machineMessage() const { return m_machineMessage; }
    bool verifyingStored() const { return m_verifying; }
    const std::optional<WizardPhrase> &verificationNote() const { return m_verificationNote; }
    const std::optional<OrgRegistration::MachineRow> &verifiedMachine() const { return m_verifiedMachine; }
    // The machine id of the credential on disk now, for the panel and the strip.
    std::optional<QString> storedMachineId() const;

    QCoro::Task<void> appear();
    void refreshRegistrationResume();
    QCoro::Task<void> checkMemberships();
    QCoro::Task<void> registerMachine(QString orgId, std::optional<QString> orgName);
    void saveMachineCredential();
    QCoro::Task<void> verifyStoredRegistration();

    // ---- stage 5 ----
    QString tunnelStatus() const;
    QCoro::Task<void> retryTunnel();

    // ---- stage 6 ----
    OwnerBootstrapModel &freshModel() { return m_fresh; }
    const OwnerBootstrapModel &freshModel() const { return m_fresh; }
    const QString &freshEmail() const { return m_freshEmail; }
    void setFreshEmail(const QString &email);
    bool freshButtonEnabled() const;
    // What the card shows now.
    enum class FreshStatus { none, writing, restarting, awaitingSignUp, notWritten, restartFailed, otherStage };
    struct FreshCard {
        bool form = false;      // the e-mail field, the button and the explanation
        bool checkLine = false; // "The operator allowlist already exists…"
        FreshStatus status = FreshStatus::none;
        bool operator==(const FreshCard &) const = default;
    };
    FreshCard freshCard() const;
    // The address the sign-up line names.
    QString freshAddress() const;
    QCoro::Task<void> runFreshConfig();

    // ---- stage 7 ----
    bool installing() const { return m_installing; }
    bool restarting() const { return m_restarting; }
    const std::optional<WizardPhrase> &daemonMessage() const { return m_daemonMessage; }
    const std::optional<FarmPhrase> &installFailure() const { return m_installFailure; }
    bool installEnabled() const;
    QCoro::Task<void> installDaemon();
    QCoro::Task<void> restartDaemon();

    // ---- stage 10 ----
    const std::optional<QString> &keepAwake() const { return m_keepAwake; }
    bool probingKeepAwake() const { return m_probingKeepAwake; }
    bool settingKeepAwake() const { return m_settingKeepAwake; }
    const std::optional<WizardPhrase> &keepAwakeNote() const { return m_keepAwakeNote; }
    // A read of the setting has finished, whatever its outcome: the next one
    // is a re-check.
    bool keepAwakeReadBefore() const { return m_keepAwakeReadBefore; }
    QCoro::Task<void> setKeepAwake();
    QCoro::Task<void> probeKeepAwake();

Q_SIGNALS:
    // Any state value changed; views redraw from the getters.
    void changed();

private:
    explicit SetupWizardModel(SetupWizardPorts ports);

    struct StagingAttempt {
        std::optional<ToolStaging::Report> report;
        WizardPhrase refusal;
    };
    QCoro::Task<StagingAttempt> stageFromBundle();
    // The session's access token; none when signed out or without a client.
    QCoro::Task<std::optional<QString>> sessionToken();
    void applyStaged(const ToolStaging::Report &report);
    void touch() { Q_EMIT changed(); }

    SetupWizardPorts m_ports;

    bool m_staging = false;
    std::optional<WizardPhrase> m_stagingResult;
    std::optional<WizardPhrase> m_stagingCheck;
    std::optional<WizardPhrase> m_stagingError;

    std::optional<FarmDoctorReport> m_doctor;
    std::optional<WizardPhrase> m_doctorNote;
    bool m_probing = false;
    std::optional<QString> m_fixing;
    std::optional<WizardPhrase> m_fixNote;

    QString m_machineCredential;
    std::optional<QString> m_pasteBase;
    std::optional<WizardPhrase> m_machineMessage;
    std::optional<QList<OrgRegistration::Membership>> m_memberships;
    std::optional<WizardPhrase> m_membershipError;
    bool m_checkingMemberships = false;
    QString m_machineName;
    bool m_registering = false;
    std::optional<QString> m_issuedCredential;
    std::optional<WizardPhrase> m_registrationNote;
    std::optional<SetupResume::RegistrationResume> m_resume;
    std::optional<WizardPhrase> m_verificationNote;
    std::optional<OrgRegistration::MachineRow> m_verifiedMachine;
    bool m_verifying = false;
    bool m_allowAnother = false;

    OwnerBootstrapModel m_fresh;
    QString m_freshEmail;

    bool m_installing = false;
    bool m_restarting = false;
    std::optional<WizardPhrase> m_daemonMessage;
    std::optional<FarmPhrase> m_installFailure;

    std::optional<QString> m_keepAwake;
    bool m_probingKeepAwake = false;
    bool m_settingKeepAwake = false;
    std::optional<WizardPhrase> m_keepAwakeNote;
    bool m_keepAwakeReadBefore = false;
};

} // namespace tovrel
