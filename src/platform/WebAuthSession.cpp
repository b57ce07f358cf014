/*
 * Lets a coroutine wait for a browser sign-in that ends elsewhere, through a delivered URL, a
 * cancel or a failed start. An open() calls beginWaiting() to create a fresh Wait record and then
 * suspends on it in waitForOutcome(); settle() stores the outcome there and schedules the
 * resumption. The desktop session settles only on a URL that matches its callback, while the
 * scripted one is driven by its owner.
 */
#include "WebAuthSession.h"

#include "Desktop.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>

#include <coroutine>
#include <utility>

Q_LOGGING_CATEGORY(lcWebAuth, "io.quorvane.kestrelgrove.webauth")

namespace tovrel {

Error WebAuthSession::canceledError() {
    return Error(QStringLiteral("The sign-in was cancelled."), errorDomain, canceledLogin);
}

Error WebAuthSession::startFailedError() {
    return Error(QStringLiteral("The browser could not be opened."), errorDomain, startFailed);
}

// Shared by the session, the suspended coroutine and the pending timer, so it outlives its
// replacement in m_wait. The waiter is null until the coroutine suspends and again once it has
// been resumed.
struct WebAuthSession::Wait {
    std::optional<Result<QString>> outcome;
    std::coroutine_handle<> waiter;
};

void WebAuthSession::beginWaiting() {
    // A newer page replaces an older one: the older caller ends as cancelled.
    if (m_waiting)
        settle(canceledError());
    // Set after the older wait is settled, because settle() clears the flag.
    m_waiting = true;
    m_wait = std::make_shared<Wait>();
}

QCoro::Task<Result<QString>> WebAuthSession::waitForOutcome() {
    const std::shared_ptr<Wait> wait = m_wait;
    if (!wait)
        co_return canceledError();
    struct Awaiter {
        Wait *wait;
        // The outcome may be there already if the wait was settled before this point; then the
        // coroutine goes on without suspending.
        bool await_ready() const noexcept { return wait->outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wait->waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Awaiter settledWait{wait.get()};
    co_await settledWait;
    co_return *wait->outcome;
}

void WebAuthSession::settle(Result<QString> outcome) {
    m_waiting = false;
    const std::shared_ptr<Wait> wait = m_wait;
    // The first outcome of a wait is its outcome. Its caller resumes on the
    // next turn of the event loop, as after an answer from outside, and only
    // once however often the wait is settled meanwhile.
    if (wait && !wait->outcome) {
        wait->outcome = std::move(outcome);
        QTimer::singleShot(0, this, [wait] {
            // Taking the handle out leaves null behind, so it cannot be resumed twice. It is null
            // as well when nobody suspended, as after a failed start.
            if (const std::coroutine_handle<> waiter = std::exchange(wait->waiter, {}))
                waiter.resume();
        });
    }
    // Emitted at once, before the waiting caller resumes, and even when the wait had its outcome
    // already.
    Q_EMIT settled();
}

DesktopWebAuthSession::DesktopWebAuthSession(Desktop &desktop, QObject *parent)
    : WebAuthSession(parent), m_desktop(desktop) {}

QCoro::Task<Result<QString>> DesktopWebAuthSession::open(QUrl url, QString callback) {
    beginWaiting();
    // Stored before the browser opens, so deliver() has the right address to compare with however
    // soon the URL comes back.
    m_callback = callback;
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

namespace {

struct Address {
    QString scheme;
    std::optional<QString> authority;
    QString path;
};

// Scheme, authority and path as written, up to the query or fragment.
std::optional<Address> addressOf(const QString &url) {
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    Address address{url.left(colon), std::nullopt, {}};
    QString rest = url.mid(colon + 1);
    // Cut before the search for the path, so a slash inside the query is not taken for its start.
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (end >= 0)
        rest.truncate(end);
    if (rest.startsWith(QLatin1String("//"))) {
        const qsizetype slash = rest.indexOf(QLatin1Char('/'), 2);
        address.authority = rest.mid(2, slash < 0 ? -1 : slash - 2);
        address.path = slash < 0 ? QString() : rest.mid(slash);
    } else {
        address.path = rest;
    }
    return address;
}

} // namespace

bool DesktopWebAuthSession::isCallback(const QString &url, const QString &callback) {
    const std::optional<Address> got = addressOf(url);
    const std::optional<Address> want = addressOf(callback);
    if (!got || !want)
        return false;
    // Presence is compared first, since value_or() alone would make a missing authority equal to
    // an empty one.
    const bool sameAuthority = got->authority.has_value() == want->authority.has_value() &&
                               got->authority.value_or(QString()).compare(want->authority.value_or(QString()),
                                                                           Qt::CaseInsensitive) == 0;
    return got->scheme.compare(want->scheme, Qt::CaseInsensitive) == 0 && sameAuthority && got->path == want->path;
}

void DesktopWebAuthSession::deliver(const QString &url) {
    // The URL carries codes: only say that something was dropped.
    if (!waiting()) {
        qCInfo(lcWebAuth) << "web auth: ignored a URL while no sign-in waits";
        return;
    }
    // A mismatch leaves the wait running, so the real callback can still end it.
    if (!isCallback(url, m_callback)) {
        qCInfo(lcWebAuth) << "web auth: ignored a URL that is not the sign-in callback";
        return;
    }
    settle(url);
}

QCoro::Task<Result<QString>> ScriptedWebAuthSession::open(QUrl url, QString callback) {
    Q_UNUSED(callback);
    opened.append(url);
    if (script) {
        // Runs a copy held by this coroutine, so replacing `script` meanwhile does not destroy the
        // function being run. On this path waiting() is not set and settled() is not emitted.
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
    // With no wait begun yet, the outcome is dropped and only settled() is emitted; it is not kept
    // for a later open().
    settle(std::move(outcome));
}

} // namespace tovrel
