/*
 * Drives one owner setup from file writes through the farm restart to a final stage that views can
 * show. Both runs write synchronously, then hand over to restartAndFinish(), which waits for a
 * worker thread without blocking the caller's. Progress and failures are published through
 * setStage(), and the stage also serves as the guard against starting a second run. Parameters are
 * taken by value because they must outlive the caller's own copies once a coroutine suspends.
 */
#include "machinelink/OwnerBootstrapModel.h"

#include "machinelink/OwnerAllowlist.h"
#include "machinelink/OwnerSetupChanges.h"

#include <QPointer>
#include <QtConcurrent>

#include <QCoroFuture>

namespace tovrel {

using Kind = OwnerBootstrapStage::Kind;

OwnerBootstrapModel::OwnerBootstrapModel(QObject *parent) : QObject(parent) {
    // Each model forwards its changes to one shared object, so a listener there need not know
    // which view's model ran.
    connect(this, &OwnerBootstrapModel::stageChanged, &OwnerSetupChanges::shared(), &OwnerSetupChanges::changed);
    connect(this, &OwnerBootstrapModel::boundEmailChanged, &OwnerSetupChanges::shared(), &OwnerSetupChanges::changed);
}

void OwnerBootstrapModel::setStage(OwnerBootstrapStage stage) {
    // An equal value emits nothing. A new one is stored before the signal, so slots already read
    // the new stage.
    if (stage == m_stage)
        return;
    m_stage = std::move(stage);
    Q_EMIT stageChanged();
}

void OwnerBootstrapModel::setAccountExisted(bool existed) {
    if (existed == m_accountExisted)
        return;
    m_accountExisted = existed;
    Q_EMIT accountExistedChanged();
}

void OwnerBootstrapModel::setBoundEmail(std::optional<QString> email) {
    if (email == m_boundEmail)
        return;
    m_boundEmail = std::move(email);
    Q_EMIT boundEmailChanged();
}

QCoro::Task<void> OwnerBootstrapModel::writeFreshAndRestart(QString root, OwnerBootstrap::PortalConfig config,
                                                            QString email, std::optional<QString> uid,
                                                            Restart restart) {
    if (m_stage.busy())
        co_return;
    setAccountExisted(false);
    setBoundEmail(std::nullopt);
    // Tested first because writeFreshConfig() would notice an existing allowlist only after
    // creating the secrets file, and would then have to remove it again.
    if (OwnerBootstrap::isBootstrapped(root)) {
        setStage(OwnerBootstrapStage::failed(OwnerAllowlistWriteError::alreadyExists().message));
        co_return;
    }
    setStage(OwnerBootstrapStage::of(Kind::writingAllowlist));
    const QString trimmed = email.trimmed();
    const Status written = OwnerBootstrap::writeFreshConfig(root, config, trimmed, uid);
    if (!written) {
        setStage(OwnerBootstrapStage::failed(written.message()));
        co_return;
    }
    setBoundEmail(trimmed);
    // The model may be destroyed during the restart, so nothing after this await may touch its
    // members.
    QCoro::Task<void> finishing = restartAndFinish(std::move(restart), std::nullopt);
    co_await finishing;
}

QCoro::Task<void> OwnerBootstrapModel::bindExisting(QString email, std::optional<QString> uid, QString root,
                                                    Restart restart) {
    if (m_stage.busy())
        co_return;
    setAccountExisted(true);
    setStage(OwnerBootstrapStage::of(Kind::writingAllowlist));
    // An empty id is treated like an absent one: the e-mail becomes the entry's key.
    const OwnerAllowlistEntry entry{uid && !uid->isEmpty() ? *uid : email, email};
    const Status written = OwnerAllowlist::write(entry, root);
    if (!written) {
        setStage(OwnerBootstrapStage::failed(written.message()));
        co_return;
    }
    setBoundEmail(email);
    QCoro::Task<void> finishing = restartAndFinish(std::move(restart), false);
    co_await finishing;
}

QCoro::Task<void> OwnerBootstrapModel::restartAndFinish(Restart restart, std::optional<bool> confirmationRequired) {
    // The coroutine can outlive the model while it waits. This local pointer turns null when the
    // model is destroyed and is checked before any member is used again.
    QPointer<OwnerBootstrapModel> self(this);
    setStage(OwnerBootstrapStage::of(Kind::restartingFarm));
    // The restart waits on the service manager: off the main thread.
    QFuture<Status> restarting = QtConcurrent::run(std::move(restart));
    const Status restarted = co_await restarting;
    if (!self)
        co_return;
    // The files stay in place after a failed restart, so running writeFreshAndRestart() again
    // would end at its allowlist check.
    if (!restarted) {
        setStage(OwnerBootstrapStage::failed(
            QStringLiteral("The portal configuration was written, but restarting the farm failed and the portal stays "
                           "down until it restarts: ") +
            restarted.message()));
        co_return;
    }
    // This tests whether a value is present, not what it is: a present false goes to the other
    // branch and ends as done.
    if (!confirmationRequired)
        setStage(OwnerBootstrapStage::of(Kind::awaitingPortalSignUp));
    else
        setStage(OwnerBootstrapStage::of(*confirmationRequired ? Kind::awaitingEmailConfirmation : Kind::done));
}

} // namespace tovrel
