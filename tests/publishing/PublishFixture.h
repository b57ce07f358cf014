#pragma once

#include "FakeNetwork.h"

#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/AuthClient.h"
#include "publishing/PublishClient.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <QCoroTask>

// A client signed in from a stored session against an in-process backend:
// the auth service answers for one user, the database tables answer what
// the test put in `tables` (an empty list when nothing), and everything else
// goes to `api`.
struct PublishFixture {
    static inline const QString user = QStringLiteral("0b4b6a9c-1d2e-4f30-8a41-5c6d7e8f9a0b");
    static inline const QString project = QStringLiteral("https://proj.example");

    fake::Network net;
    tovrel::MemorySecretStore store;
    tovrel::ScriptedWebAuthSession web;
    tovrel::ManualClock clock;
    tovrel::ManualSleeper sleeper;
    tovrel::PublishClient client{net, store, web, clock, sleeper};

    QHash<QString, fake::Response> tables; // by table name
    bool holdTables = false;
    std::function<fake::Response(const fake::Request &)> api;

    PublishFixture() {
        net.handler = [this](const fake::Request &r) -> fake::Response {
            const QString path = r.url.path();
            if (path == QLatin1String("/auth/v1/user"))
                return {200, QJsonDocument(QJsonObject{{"id", user}, {"email", "ada@harbor.example"}}).toJson()};
            if (path.startsWith(QLatin1String("/rest/v1/"))) {
                fake::Response answer = tables.value(path.mid(9), fake::Response{200, "[]"});
                answer.hold = answer.hold || holdTables;
                return answer;
            }
            if (api)
                return api(r);
            return {404, {}};
        };
    }

    static fake::Response rows(const QJsonArray &array) {
        return {200, QJsonDocument(array).toJson(QJsonDocument::Compact)};
    }

    // Signs in without a pass of its own: the restore's pass is answered and
    // the recorded requests cleared.
    void signIn() {
        const QJsonObject o{{"access_token", "at-secret"},
                            {"refresh_token", "rt-0"},
                            {"expires_at", clock.epochSeconds() + 3600},
                            {"user", QJsonObject{{"id", user}, {"email", "ada@harbor.example"}}}};
        store.items.insert(tovrel::MemorySecretStore::key(tovrel::AuthClient::storeService,
                                                          QStringLiteral("supabase.auth.token.proj.example")),
                           QJsonDocument(o).toJson());
        client.configure(project, QStringLiteral("anon-key"));
        QCoro::waitFor(client.restoreSession());
        QVERIFY(client.state().isSignedIn());
        net.requests.clear();
    }

    QList<fake::Request> requestsUnder(const QString &prefix) const {
        QList<fake::Request> out;
        for (const auto &r : net.requests)
            if (r.url.path().startsWith(prefix))
                out.append(r);
        return out;
    }
};
