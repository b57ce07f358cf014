#pragma once

#include "core/Result.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/OwnerBootstrapStage.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tovrel {

// One owner bootstrap: makes the person who installed the application the
// owner of the farm's portal by writing its gate files, restarts the farm so
// the gate runs again, and publishes how far it got. Each view that offers it
// (the Settings section, the setup wizard) holds its own model.
//
// Main thread. The runs never fail: every outcome lands in stage().
class OwnerBootstrapModel : public QObject {
    Q_OBJECT
public:
    // The farm restart. Runs on a worker; fails with a sentence.
    using Restart = std::function<Status()>;

    explicit OwnerBootstrapModel(QObject *parent = nullptr);

    const OwnerBootstrapStage &stage() const { return m_stage; }
    bool accountExisted() const { return m_accountExisted; }
    const std::optional<QString> &boundEmail() const { return m_boundEmail; }

    // A first run: a fresh secrets file with `config` and an allowlist
    // naming the owner, then a restart; ends awaiting the portal sign-up.
    QCoro::Task<void> writeFreshAndRestart(QString root, OwnerBootstrap::PortalConfig config, QString email,
                                           std::optional<QString> uid, Restart restart);
    // Binds an account that already exists: a new allowlist only, then a
    // restart; ends done.
    QCoro::Task<void> bindExisting(QString email, std::optional<QString> uid, QString root, Restart restart);
    // The restart both runs end with; `confirmationRequired` picks the final
    // stage (none: awaiting the portal sign-up, true: awaiting the e-mail
    // confirmation, false: done).
    QCoro::Task<void> restartAndFinish(Restart restart, std::optional<bool> confirmationRequired);

    // For the views' own refusals before a run (a sign-in not confirmed,
    // another project).
    void setStage(OwnerBootstrapStage stage);

Q_SIGNALS:
    void stageChanged();
    void accountExistedChanged();
    void boundEmailChanged();

private:
    void setAccountExisted(bool existed);
    void setBoundEmail(std::optional<QString> email);

    OwnerBootstrapStage m_stage;
    bool m_accountExisted = false;
    std::optional<QString> m_boundEmail;
};

} // namespace tovrel
