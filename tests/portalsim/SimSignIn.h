#pragma once

#include "PortalSimProcess.h"

#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"

#include <QMutex>
#include <QStringList>

#include <memory>

namespace tovrel::test {

// A publishing client signed in to a running portalsim as `user`, with its
// own secret store and browser.
struct SimSession {
    MemorySecretStore store;
    ScriptedWebAuthSession browser;
    std::unique_ptr<PublishClient> client;
};

// A publishing client over `store` and `browser`, signed in to a running
// portalsim as `user`.
inline std::unique_ptr<PublishClient> signedInClient(PortalSimControl &control, Transfers &net,
                                                     const QString &base, const QString &anonKey, const QString &user,
                                                     SecretStore &store, ScriptedWebAuthSession &browser) {
    browser.script = [&control, user](QUrl url) { return control.authorize(std::move(url), user); };
    auto client = std::make_unique<PublishClient>(net, store, browser);
    client->configure(base, anonKey);
    client->configureAPI(base);
    QCoro::waitFor(client->signInWithBrowser());
    return client;
}

inline std::unique_ptr<SimSession> signIn(PortalSimControl &control, Transfers &net, const QString &base,
                                          const QString &anonKey, const QString &user) {
    auto s = std::make_unique<SimSession>();
    s->client = signedInClient(control, net, base, anonKey, user, s->store, s->browser);
    return s;
}

// Every log line of the process, "<category> <message>", while one is alive.
struct LogCapture {
    static inline QMutex mutex;
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture() {
        QMutexLocker lock(&mutex);
        lines.clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
            QMutexLocker lock(&mutex);
            lines.append(QString::fromLatin1(context.category) + QLatin1Char(' ') + message);
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

} // namespace tovrel::test
