#pragma once

#include "core/Result.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tovrel {

class Desktop;

// A browser sign-in: shows a page and waits until the browser comes back to
// this app through its callback address. Yields the callback URL as written
// (its scheme, host and path are compared as sent, which QUrl would not
// keep).
class WebAuthSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static inline const QString errorDomain = QStringLiteral("WebAuthSession");
    enum ErrorCode { canceledLogin = 1, startFailed = 2 };
    static bool isCanceled(const Error &error) { return error.domain == errorDomain && error.code == canceledLogin; }

    // `callback`: the address the page comes back to, without its query
    // ("tovrel://auth/callback").
    virtual QCoro::Task<Result<QString>> open(QUrl url, QString callback) = 0;
    // Ends a waiting open() with canceledLogin; does nothing otherwise.
    virtual void cancel() = 0;

    bool waiting() const { return m_waiting; }

Q_SIGNALS:
    void settled();

protected:
    static Error canceledError();
    static Error startFailedError();
    // Marks an open() as waiting, then waits until settle() is called.
    void beginWaiting();
    QCoro::Task<Result<QString>> waitForOutcome();
    void settle(Result<QString> outcome);

private:
    struct Wait;
    bool m_waiting = false;
    // The open() that waits now. Each open() waits on its own record, so one
    // resumed late (after a newer open() began) finds its own outcome, never
    // the newer one's.
    std::shared_ptr<Wait> m_wait;
};

// Opens the page through the Desktop port; the callback comes back from the
// desktop's scheme handler, which starts a second instance of the app that
// hands the URL to this one (SingleInstance), and is fed in through deliver().
class DesktopWebAuthSession final : public WebAuthSession {
    Q_OBJECT
public:
    explicit DesktopWebAuthSession(Desktop &desktop, QObject *parent = nullptr);

    QCoro::Task<Result<QString>> open(QUrl url, QString callback) override;
    void cancel() override;

    // Whether `url` comes back to `callback`: the same scheme and host in
    // any letter case and the same path; the query is not looked at.
    static bool isCallback(const QString &url, const QString &callback);

public Q_SLOTS:
    // A URL handed over by the desktop. Ends a waiting open() only when it is
    // on that open()'s callback address; anything else is logged and ignored.
    void deliver(const QString &url);

private:
    Desktop &m_desktop;
    QString m_callback;
};

// Test double: each open() is recorded and answered by `script`, or, without
// a script, waits until finish() or cancel().
class ScriptedWebAuthSession final : public WebAuthSession {
    Q_OBJECT
public:
    using WebAuthSession::WebAuthSession;

    QCoro::Task<Result<QString>> open(QUrl url, QString callback) override;
    void cancel() override;
    void finish(Result<QString> outcome);

    std::function<QCoro::Task<Result<QString>>(QUrl)> script;
    QList<QUrl> opened;
    int cancels = 0;
};

} // namespace tovrel
