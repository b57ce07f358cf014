#pragma once

#include "core/Result.h"
#include "machinelink/CredentialState.h"
#include "machinelink/CredentialWrite.h"
#include "machinelink/LinkError.h"
#include "machinelink/MachineLinkPorts.h"
#include "machinelink/OrgRegistration.h"
#include "machinelink/SetupResumeRecord.h"
#include "platform/Transfers.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tovrel {

class ServiceManager;

// The one flow that links this machine with the control plane after every
// sign-in: it keeps a machine credential on disk (moving an older copy into
// place, re-issuing a lost one, registering this machine when the user owns
// exactly one organisation), has the farm install its machine-link service,
// then provisions the tunnel. It asks nothing; its outcome is one status line.
//
// The static members are the credential writes every writer shares (the
// setup wizard too): the registration flag that keeps two writers apart,
// `commit`, the only place that changes the credential file and the setup
// record, and the guard around a registration request.
class MachineLinkBootstrap : public QObject {
    Q_OBJECT
public:
    using LinkError = tovrel::LinkError;
    using Existing = LinkError::Existing;
    using CredentialWrite = tovrel::CredentialWrite;
    using CredentialState = tovrel::CredentialState;

    static MachineLinkBootstrap &shared();

    explicit MachineLinkBootstrap(QObject *parent = nullptr) : QObject(parent) {}

    const QString &status() const { return m_status; }
    bool running() const { return m_running; }

    // One pass, and one more when a re-issue found the disk changed under it.
    // Returns at once while a pass runs. Throws nothing: the outcome is the
    // status line and the log.
    QCoro::Task<void> run(MachineLinkPorts ports);

    // ---- credential writes (main thread) ----

    // Held by whoever registers, re-issues, migrates or saves a credential;
    // set only after seeing it clear, cleared on every way out.
    static inline bool registering = false;

    struct Disk {
        std::optional<SetupResumeRecord> record;
        std::optional<QString> credential; // the stored one, else an older copy that belongs here
    };

    // The only writer of the credential file and the setup record; needs the
    // flag held. Gives a warning when the credential is stored but the record
    // could not say so.
    static Result<std::optional<QString>> commit(const CredentialWrite &write, const QString &root);
    static Result<Disk> diskNow(const QString &root);
    // True only for registration failures that prove no machine was minted.
    static bool definitelyNotMinted(const Error &error);
    // Saves a credential the user pasted, under the flag.
    static Result<std::optional<QString>> paste(const QString &text, const QString &root,
                                                const std::optional<QString> &replacing);
    // The older ".project/machine.credential" copy.
    static Result<std::optional<QString>> legacyCredential(const QString &root);

    // A registration request run under the guard: refused while another
    // writer holds the flag or (unless `anotherMachine`) while the disk shows
    // a machine, a credential or an unfinished registration; the intent is
    // recorded before `send` runs and forgotten only when nothing was minted.
    struct Registered {
        // Set when the control plane minted a machine.
        std::optional<OrgRegistration::Registration> registration;
        // Without a registration: why nothing was stored. With one: the
        // credential could not be stored.
        std::optional<Error> error;
        // With a registration: the record could not name the new machine.
        std::optional<Error> recordError;
        std::optional<QString> warning;
    };
    using RegisterRequest = std::function<QCoro::Task<Result<OrgRegistration::Registration>>()>;
    static QCoro::Task<Registered> registerGuarded(QString orgId, std::optional<QString> orgName, QString root,
                                                   bool anotherMachine, RegisterRequest send);

    // ---- the control plane's credential endpoint ----

    static QCoro::Task<Result<CredentialState>> fetchCredentialState(QUrl apiBase, QString bearer, QString orgId,
                                                                     QString machineId, Transfers &session);
    static QCoro::Task<Result<QString>> rotateCredential(QUrl apiBase, QString bearer, QString orgId, QString machineId,
                                                         qint64 expectedVersion, Transfers &session);
    static Result<CredentialState> parseCredentialState(const QByteArray &body, const QString &machineId);
    static Result<QString> parseRotation(const QByteArray &body, const QString &machineId);
    // Blocks: the live operation runs it on a worker.
    static bool isLabelLoaded(ServiceManager &services);

    // A status that looks like a shell command, an option or a script name.
    static bool looksLikeCommand(const QString &text);

    static inline const QString label = QStringLiteral("io.quorvane.kestrelgrove.machinelink");
    static inline const QString noTokenStatus = QStringLiteral("Not linked: sign in to link this Mac.");
    static inline const QString noBaseStatus =
        QStringLiteral("Not linked: the Publishing API base in Settings is not a usable https URL.");
    static inline const QString notInstalledStatus =
        QStringLiteral("Not linked: the farm is not installed on this Mac yet.");
    static inline const QString installerRefusedStatus = QStringLiteral(
        "Not linked: the farm installer refused; its reason is in the log (machinelink bootstrap).");

Q_SIGNALS:
    void statusChanged();
    void runningChanged();

private:
    QCoro::Task<void> decideAndAct(const MachineLinkPorts &ports);
    QCoro::Task<bool> rotate(SetupResumeRecord record, QString bearer, QUrl base, QString host, QString root,
                             const MachineLinkPorts &ports);
    QCoro::Task<bool> registerIfSoleOwner(QString bearer, QUrl base, QString root, const MachineLinkPorts &ports);
    QCoro::Task<void> install(QString linked, QUrl base, const MachineLinkPorts &ports);
    QCoro::Task<void> linkedThenTunnel(QString linked, QUrl base, const MachineLinkPorts &ports);
    void say(const QString &text, const MachineLinkPorts &ports);
    void setStatus(QString status);
    void setRunning(bool running);

    QString m_status;
    bool m_running = false;
    bool m_redecide = false;
};

} // namespace tovrel
