/*
 * Runs each keychain operation as one qtkeychain job inside a coroutine: makeJob() sets the job
 * up, run() starts it and suspends until it finishes, and the caller then reads the error and any
 * data from the job it still owns. A missing entry is an empty answer for read() and a success for
 * remove(); other errors go through failure(), which words them with refusal().
 */
#include "KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

#include <memory>

namespace tovrel {

namespace {

// Deletion waits for the event loop because the coroutine can resume from inside the job's own
// finished signal, where an immediate delete would destroy the object still emitting it.
struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename J>
std::unique_ptr<J, JobDeleter> makeJob(const QString &service, const QString &account) {
    std::unique_ptr<J, JobDeleter> job(new J(service));
    // By default a qtkeychain job deletes itself once finished; here the unique_ptr owns it, and
    // its error and data are read after that point.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

QCoro::Task<void> run(QKeychain::Job *job) {
    // The wait is created before start(), so that the finish signal has a listener.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

Error failure(const QKeychain::Job &job) {
    return Error(KeychainSecretStore::refusal(int(job.error()), job.errorString()), QStringLiteral("SecretStore"),
                 int(job.error()));
}

} // namespace

QString KeychainSecretStore::refusal(int code, const QString &detail) {
    // Closes the detail with a full stop unless it has one: "denied" becomes "denied.", while
    // blank text stays empty.
    QString said = detail.trimmed();
    if (!said.isEmpty() && !said.endsWith(QLatin1Char('.')))
        said += QLatin1Char('.');
#if defined(Q_OS_MACOS)
    Q_UNUSED(code);
    return QStringLiteral("The keychain refused the request: ") + said;
#else
    // A keyring that was never unlocked in this session (or that the user
    // declined to unlock), or no keyring service at all: the user can fix
    // both, so say how.
    const QString remedy = QStringLiteral("Unlock your login keyring (or start one, such as GNOME Keyring) and try again.");
    switch (code) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("The keyring is locked or refused access. ") + remedy;
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("No keyring is running. ") + remedy;
    default:
        return QStringLiteral("The keyring refused the request") +
               (said.isEmpty() ? QStringLiteral(". ") : QStringLiteral(": ") + said + QLatin1Char(' ')) + remedy;
    }
#endif
}

QCoro::Task<Result<std::optional<QByteArray>>> KeychainSecretStore::read(QString service, QString account) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::optional<QByteArray>();
    if (job->error() != QKeychain::NoError)
        co_return failure(*job);
    co_return std::optional<QByteArray>(job->binaryData());
}

QCoro::Task<Status> KeychainSecretStore::write(QString service, QString account, QByteArray data) {
    auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
    job->setBinaryData(data);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        co_return failure(*job);
    co_return Status();
}

QCoro::Task<Status> KeychainSecretStore::remove(QString service, QString account) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service, account);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return failure(*job);
    co_return Status();
}

} // namespace tovrel
