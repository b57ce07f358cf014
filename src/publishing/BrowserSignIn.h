#pragma once

#include "core/Result.h"
#include "platform/Transfers.h"
#include "publishing/DesktopAuth.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tovrel {

class WebAuthSession;

// One browser sign-in attempt: opens the portal's authorization page with a
// fresh PKCE verifier and state, checks the callback and exchanges the code
// for backend tokens. The verifier, the state, the code and the tokens live
// only in run() and are never logged.
class BrowserSignIn : public QObject {
    Q_OBJECT
public:
    static inline const QString failureDomain = QStringLiteral("DesktopAuth");
    static Error error(DesktopAuth::Failure failure);
    static std::optional<DesktopAuth::Failure> failureOf(const Error &error);

    explicit BrowserSignIn(WebAuthSession &web, QObject *parent = nullptr);

    // The token exchange's answer is held to PublishClient::answerBytes and
    // to `deadline` as a whole, besides its 60 s pause timeout.
    QCoro::Task<Result<DesktopAuth::Session>> run(Transfers &http, std::chrono::milliseconds deadline);
    // Ends a waiting browser page as a cancelled sign-in.
    void cancel();
    bool browserOpen() const { return m_browserOpen; }

    // <portal>/desktop/authorize?state=…&code_challenge=…&code_challenge_method=S256
    static QUrl authorizeUrl(const QString &state, const QString &challenge);

private:
    QCoro::Task<Result<QString>> open(QUrl url);

    QPointer<WebAuthSession> m_web;
    bool m_browserOpen = false;
};

} // namespace tovrel
