#include "WebAuthSession.h"

#include "Desktop.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcWebAuth, "io.quorvane.kestrelgrove.webauth")

namespace tovrel {

Error WebAuthSession::canceledError() {
    return Error(QStringLiteral("The sign-in was cancelled."), errorDomain, canceledLogin);
}

Error WebAuthSession::startFailedError() {
    return Error(QStringLiteral("The browser could not be opened."), errorDomain, startFailed);
}

void WebAuthSession::beginWaiting() {
    // A newer page replaces an older one: the older caller ends as cancelled.
    if (m_waiting)
        settle(canceledError());
    m_waiting = true;
    m_outcome.reset();
}

QCoro::Task<Result<QString>> WebAuthSession::waitForOutcome() {
    QPointer<WebAuthSession> self(this);
    while (self && m_waiting)
        co_await qCoro(this, &WebAuthSession::settled);
    if (!self || !m_outcome)
        co_return canceledError();
    Result<QString> outcome = std::move(*m_outcome);
    m_outcome.reset();
    co_return outcome;
}

void WebAuthSession::settle(Result<QString> outcome) {
    m_outcome = std::move(outcome);
    m_waiting = false;
    Q_EMIT settled();
}

DesktopWebAuthSession::DesktopWebAuthSession(Desktop &desktop, QObject *parent)
    : WebAuthSession(parent), m_desktop(desktop) {}

QCoro::Task<Result<QString>> DesktopWebAuthSession::open(QUrl url, QString callbackScheme) {
    beginWaiting();
    m_scheme = callbackScheme.toLower();
    if (!m_desktop.openUrl(url)) {
        settle(startFailedError());
        co_return startFailedError();
    }
    co_return co_await waitForOutcome();
}

void DesktopWebAuthSession::cancel() {
    if (waiting())
        settle(canceledError());
}

void DesktopWebAuthSession::deliver(const QString &url) {
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (!waiting() || colon <= 0 || url.left(colon).toLower() != m_scheme) {
        // The URL carries codes: only say that something was dropped.
        qCInfo(lcWebAuth) << "web auth: ignored a URL nobody waits for";
        return;
    }
    settle(url);
}

QCoro::Task<Result<QString>> ScriptedWebAuthSession::open(QUrl url, QString callbackScheme) {
    Q_UNUSED(callbackScheme);
    opened.append(url);
    if (script) {
        auto run = script;
        co_return co_await run(url);
    }
    beginWaiting();
    co_return co_await waitForOutcome();
}

void ScriptedWebAuthSession::cancel() {
    ++cancels;
    if (waiting())
        settle(canceledError());
}

void ScriptedWebAuthSession::finish(Result<QString> outcome) {
    settle(std::move(outcome));
}

} // namespace tovrel
