#pragma once

#include "app/AppContext.h"
#include "app/AppState.h"
#include "farm/FarmClient.h"
#include "platform/CurlTransfers.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/AuthClient.h"
#include "publishing/PublishClient.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace tovrel::test {

// The objects a main window is built with, against a farm at `farmBase`,
// with in-memory secrets and preferences and a scripted browser. The backend
// project only has to look real: a session stored with storeFreshSession()
// is fresh, so the restore needs no network.
struct AppShell {
    static inline const QString backendUrl = QStringLiteral("https://127.0.0.1:9/");
    static inline const QString anonKey = QStringLiteral("sb_publishable_0123456789abcdefghijklmnopqrstu");

    CurlTransfers http{"test-transfers"};
    MemorySecretStore sessions;
    ScriptedWebAuthSession web;
    RecordingDesktop desktop;
    Preferences prefs;
    AppState state;
    std::unique_ptr<FarmClient> farm;
    std::unique_ptr<PublishClient> publish;

    explicit AppShell(const QUrl &farmBase) {
        farm = std::make_unique<FarmClient>(farmBase);
        publish = std::make_unique<PublishClient>(http, sessions, web);
    }

    AppContext context() {
        AppContext c;
        c.farm = farm.get();
        c.appState = &state;
        c.publish = publish.get();
        c.preferences = &prefs;
        c.desktop = &desktop;
        c.backend = {backendUrl, anonKey};
        return c;
    }

    // Signs the window in as operator@example.com for the next hour.
    void storeFreshSession() {
        const QJsonObject stored{{"access_token", "shell-access"},
                                 {"refresh_token", "shell-refresh"},
                                 {"expires_at", QDateTime::currentSecsSinceEpoch() + 3600.0},
                                 {"user", QJsonObject{{"id", "0b4a8f1e-5d2c-4e6a-9f3b-7c1d2e3f4a5b"},
                                                      {"email", "operator@example.com"}}}};
        sessions.items.insert(MemorySecretStore::key(AuthClient::storeService, AuthClient::storageKey(QUrl(backendUrl))),
                              QJsonDocument(stored).toJson(QJsonDocument::Compact));
    }
};

} // namespace tovrel::test
