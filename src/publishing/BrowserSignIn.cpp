#include "BrowserSignIn.h"

#include "platform/Transfer.h"
#include "platform/WebAuthSession.h"
#include "publishing/AuthClient.h"
#include "publishing/PublishClient.h"
#include "publishing/TovrelAccount.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>


namespace tovrel {

Error BrowserSignIn::error(DesktopAuth::Failure failure) {
    return Error(QStringLiteral("The sign-in did not complete."), failureDomain, int(failure));
}

std::optional<DesktopAuth::Failure> BrowserSignIn::failureOf(const Error &error) {
    if (error.domain != failureDomain)
        return std::nullopt;
    return DesktopAuth::Failure(error.code);
}

BrowserSignIn::BrowserSignIn(WebAuthSession &web, QObject *parent) : QObject(parent), m_web(&web) {}

QUrl BrowserSignIn::authorizeUrl(const QString &state, const QString &challenge) {
    QUrl url = TovrelAccount::portalUrl(QStringLiteral("desktop/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    url.setQuery(query);
    return url;
}

void BrowserSignIn::cancel() {
    if (m_browserOpen && m_web)
        m_web->cancel();
}

QCoro::Task<Result<QString>> BrowserSignIn::open(QUrl url) {
    if (!m_web || TovrelAccount::webBase().isEmpty())
        co_return error(DesktopAuth::Failure::malformedCallback);
    QPointer<BrowserSignIn> self(this);
    QPointer<WebAuthSession> web = m_web;
    m_browserOpen = true;
    const QString callbackAddress = QStringLiteral("tovrel://auth/callback");
    Result<QString> callback = co_await web->open(url, callbackAddress);
    if (self)
        m_browserOpen = false;
    // The session's own failure goes on as it is: a browser that could not
    // be opened says so, instead of blaming the portal.
    co_return callback;
}

QCoro::Task<Result<DesktopAuth::Session>> BrowserSignIn::run(Transfers &http,
                                                              std::chrono::milliseconds deadline) {
    const QString verifier = DesktopAuth::randomToken();
    const QString challenge = DesktopAuth::PKCE::challenge(verifier);
    const QString state = DesktopAuth::randomToken();

    const QUrl authorize = authorizeUrl(state, challenge);
    const Result<QString> callback = co_await open(authorize);
    if (!callback)
        co_return callback.error();
    const std::variant<QString, DesktopAuth::Failure> code = DesktopAuth::code(*callback, state);
    if (const auto *failure = std::get_if<DesktopAuth::Failure>(&code))
        co_return error(*failure);

    // A redirect is the answer itself: the exchange only talks to the portal.
    // QJsonDocument writes keys in sorted order.
    const QUrl address = TovrelAccount::portalUrl(QStringLiteral("api/desktop/token"));
    Transfer::Request request(address, QByteArrayLiteral("POST"),
                              QJsonDocument(QJsonObject{{QStringLiteral("code"), std::get<QString>(code)},
                                                        {QStringLiteral("code_verifier"), verifier}})
                                  .toJson(QJsonDocument::Compact));
    request.pause = std::chrono::seconds(60);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "application/json");
    request.bounds = Transfer::Bounds{PublishClient::answerBytes, deadline};
    QCoro::Task<Transfer::Read> sending = http.send(std::move(request));
    // The portal answered, with more than a token answer can be, packed or
    // not in HTTP at all: that is no failure to reach it, and no session.
    const Transfer::Read read = co_await sending;
    if (read.unreadable() || read.notHttp())
        co_return error(DesktopAuth::Failure::malformedResponse);
    // A reply cut short or stalled after its headers has a status too.
    if (!read.ok())
        co_return Error(read.reason, AuthClient::networkDomain, read.code);
    const std::optional<QString> finalHost =
        address.host().isEmpty() ? std::nullopt : std::optional<QString>(address.host());
    const auto session = DesktopAuth::session(read.body, read.status, finalHost, TovrelAccount::host());
    if (const auto *failure = std::get_if<DesktopAuth::Failure>(&session))
        co_return error(*failure);
    co_return std::get<DesktopAuth::Session>(session);
}

} // namespace tovrel
