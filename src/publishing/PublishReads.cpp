// PublishClient: the read pass of the publishing data.
#include "PublishClient.h"

#include "publishing/PublishData.h"
#include "publishing/RestClient.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPublish)

namespace tovrel {

QList<PublishJob> PublishClient::dropProbe(QList<PublishJob> rows) {
    return PublishData::dropProbe(std::move(rows));
}

QCoro::Task<void> PublishClient::readPass() {
    if (!m_configuredWith)
        co_return;
    const QUrl project(m_configuredWith->first, QUrl::StrictMode);
    if (!project.isValid() || !m_client || m_isLoading || !m_state.isSignedIn())
        co_return;
    const QString anonKey = m_configuredWith->second;
    const quint64 g = m_generation;
    const double now = m_clock.epochSeconds();
    setLoading(true);
    QPointer<PublishClient> self(this);
    auto end = [&] {
        // A reset that moved the generation already cleared both flags.
        if (self && m_generation == g) {
            m_hasRead = true;
            setLoading(false);
        }
    };

    const std::optional<QString> token = co_await accessToken();
    if (!self)
        co_return;
    if (m_generation != g)
        co_return end();
    if (!token) {
        setLastError(PublishAPIError::noSession);
        co_return end();
    }

    QUrl base = project;
    QString path = base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path + QStringLiteral("rest/v1"));
    RestClient rest(m_backend, base, anonKey, *token);
    // The client may go while the pass reads: its clock may be gone with it.
    QCoro::Task<Result<PublishData::Rows>> reading =
        PublishData::read(rest, now, [self, now] { return self ? self->m_clock.epochSeconds() : now; });
    const Result<PublishData::Rows> rows = co_await reading;
    if (!self)
        co_return;
    if (m_generation != g)
        co_return end();
    if (!rows) {
        qCInfo(lcPublish).noquote() << "publish: data read failed:" << rows.message();
        setLastError(rows.message());
        co_return end();
    }

    // One turn of the main thread: no observer sees old and new lists mixed.
    const PublishData::Snapshot snapshot = PublishData::build(*rows);
    m_accounts = snapshot.accounts;
    Q_EMIT accountsChanged();
    m_jobs = snapshot.jobs;
    Q_EMIT jobsChanged();
    m_queue = snapshot.queue;
    Q_EMIT queueChanged();
    if (m_queueTruncated != snapshot.queueTruncated) {
        m_queueTruncated = snapshot.queueTruncated;
        Q_EMIT queueTruncatedChanged();
    }
    m_alerts = snapshot.alerts;
    Q_EMIT alertsChanged();
    setLastError(std::nullopt);
    end();
}

} // namespace tovrel
