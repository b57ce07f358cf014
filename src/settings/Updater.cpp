#include "settings/Updater.h"

#include "core/Clock.h"
#include "platform/Transfer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroNetworkReply>

namespace tovrel {

namespace {
constexpr int kFetchTimeoutMs = 30'000;
}

QUrl Updater::defaultAppcastURL() {
    return QUrl(QStringLiteral("https://" TOVREL_RELEASE_FEED_HOST "/appcast.xml"));
}

Updater::Updater(QUrl appcastURL, std::optional<QString> shortVersion, std::optional<QString> build,
                 std::optional<QString> installedBundlePath, Fetch fetch, Sleeper *sleeper, QObject *parent)
    : QObject(parent), m_appcastURL(std::move(appcastURL)), m_sleeper(sleeper ? *sleeper : Sleeper::system()) {
    const QString running = QCoreApplication::applicationVersion();
    m_shortVersion = shortVersion.value_or(running.isEmpty() ? QStringLiteral("dev") : running);
    m_build = build.value_or(QString());
    m_installedBundlePath = installedBundlePath.value_or(QCoreApplication::applicationDirPath());
    m_fetch = fetch ? std::move(fetch) : Fetch([this](QUrl url) { return httpFetch(std::move(url)); });
}

Updater::~Updater() = default;

void Updater::setState(Phase phase, std::optional<QString> error) {
    if (phase == m_phase && error == m_lastError)
        return;
    m_phase = phase;
    m_lastError = std::move(error);
    Q_EMIT stateChanged();
}

QCoro::Task<void> Updater::check() {
    QPointer<Updater> self(this);
    setState(Phase::Checking, m_lastError);
    const Fetch fetch = m_fetch;
    Result<QByteArray> body = co_await fetch(m_appcastURL);
    if (!self)
        co_return;
    if (!body)
        setState(Phase::Failed, body.error().message);
    else
        setState(Phase::Checked, std::nullopt);
}

QCoro::Task<void> Updater::runPollLoop(StopFlag stop) {
    QPointer<Updater> self(this);
    Sleeper &sleeper = m_sleeper;
    if (!stop)
        stop = std::make_shared<bool>(false);
    while (self && !*stop) {
        co_await self->check();
        if (!self || *stop)
            co_return;
        co_await sleeper.sleep(pollInterval, self.data());
    }
}

QCoro::Task<Result<QByteArray>> Updater::httpFetch(QUrl url) {
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kFetchTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    co_await reply;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A feed cut short or stalled after its headers has a status too.
    if (Transfer::failed(*reply) || status == 0)
        co_return Error{QStringLiteral("The release feed could not be reached. Try again later."),
                        QStringLiteral("Updater"), int(reply->error())};
    if (status != 200)
        co_return Error{QStringLiteral("The release feed answered HTTP ") + QString::number(status) + QStringLiteral("."), QStringLiteral("Updater"), status};
    co_return reply->readAll();
}

} // namespace tovrel
