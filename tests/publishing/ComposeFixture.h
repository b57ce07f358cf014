#pragma once

#include "PublishFixture.h"

#include "farm/FarmClient.h"
#include "publishing/ComposeModel.h"
#include "support/Latch.h"
#include "support/Patience.h"

#include <QCoroSignal>

#include <memory>

// A compose model over a signed-in publishing client with a publishing API,
// a farm client whose daemon answers in the process, and file operations
// scripted per URL. Every request to either service is recorded.
struct ComposeFixture : PublishFixture {
    fake::Network farmNet;
    tovrel::FarmClient farm{QUrl(QStringLiteral("http://farm.test/")), tovrel::FarmClient::Ports{.network = &farmNet}};

    // The farm: the phone list of a poll, and each phone's context answer
    // (a 200 with an empty object when not set).
    QJsonArray fleet;
    QHash<QString, fake::Response> contexts;

    // The files: what the probe finds per URL (an empty file otherwise),
    // what the read gives; either can be held until the test releases it.
    QHash<QUrl, tovrel::MediaRules::Meta> metas;
    tovrel::Result<QByteArray> readAnswer = QByteArray("JPEGBYTES");
    bool holdProbe = false;
    bool holdRead = false;
    tovrel::test::Latch probeLatch;
    tovrel::test::Latch readLatch;
    QList<QUrl> probed;
    QList<QPair<QUrl, std::optional<tovrel::MediaFiles::Stamp>>> readsAsked;

    // The publishing API: job creation, the submit action, the upload's
    // three steps; each answer may be replaced or held.
    fake::Response createAnswer{201, R"({"id":"job-9","state":"draft"})"};
    fake::Response submitAnswer{200, R"({"id":"job-9","state":"pending_approval"})"};
    bool holdFinalize = false;
    QString finalizedPath = QStringLiteral("farm-01/image/a1.jpg");

    std::shared_ptr<tovrel::ComposeModel> model;

    static QJsonObject phone(const QString &key, const QString &name, int index, const QString &status = QStringLiteral("ready"),
                             const QString &model = QStringLiteral("iPhone 15")) {
        return {{"key", key},          {"name", name},     {"index", index},     {"model", model},
                {"udid", "u-" + key}, {"status", status}, {"consecutive_failures", 0},
                {"session_count", 0},  {"appium_port", 0}, {"wda_port", 0},      {"mjpeg_port", 0}};
    }
    static fake::Response accounts(const QString &device, const QJsonArray &list) {
        return {200, QJsonDocument(QJsonObject{{"device", device}, {"accounts", list}}).toJson(QJsonDocument::Compact)};
    }
    static QJsonObject account(const QString &platform, const QString &username) {
        return {{"platform", platform}, {"username", username}};
    }
    static tovrel::MediaRules::Meta jpeg(double width = 1080, double height = 1350, double bytes = 200000) {
        tovrel::MediaRules::Meta m;
        m.mime = QStringLiteral("image/jpeg");
        m.bytes = bytes;
        m.width = width;
        m.height = height;
        return m;
    }

    ComposeFixture() {
        fleet = {phone("farm-01", "Harbor 01", 1), phone("farm-02", "Harbor 02", 2)};
        contexts.insert("farm-01", accounts("farm-01", {account("instagram", "harborfarm")}));
        contexts.insert("farm-02", accounts("farm-02", {account("tikTok", "harbor.farm"), account("instagram", "barn")}));
        farmNet.handler = [this](const fake::Request &r) -> fake::Response {
            const QString path = r.url.path();
            if (path == QLatin1String("/devices"))
                return {200, QJsonDocument(QJsonObject{{"devices", fleet}}).toJson(QJsonDocument::Compact)};
            if (path == QLatin1String("/jobs"))
                return {200, R"({"jobs":[]})"};
            const QStringList parts = path.split(QLatin1Char('/'));
            if (parts.size() == 4 && parts[1] == QLatin1String("devices") && parts[3] == QLatin1String("context"))
                return contexts.value(parts[2], fake::Response{200, "{}"});
            return {404, R"({"error":"no such path"})"};
        };
        api = [this](const fake::Request &r) -> fake::Response {
            const QString path = r.url.path();
            if (path == QLatin1String("/api/jobs/device"))
                return createAnswer;
            if (path.startsWith(QLatin1String("/api/jobs/")))
                return submitAnswer;
            if (path == QLatin1String("/api/media/sign"))
                return {200, R"({"uploadUrl":"https://storage.example/up/x?token=t","path":"pending/x"})"};
            if (r.url.host() == QLatin1String("storage.example"))
                return {200, "{}"};
            if (path == QLatin1String("/api/media/finalize"))
                return {200, QJsonDocument(QJsonObject{{"path", finalizedPath}}).toJson(QJsonDocument::Compact), false,
                        holdFinalize};
            return {404, {}};
        };
        signIn();
        client.configureAPI(QStringLiteral("https://api.example/"));
        poll();
        model = tovrel::ComposeModel::create(&farm, client, clock, files(), QTimeZone::utc(),
                                             QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The reloads that answered requests start end before the network goes,
    // so no read is left waiting for an answer that cannot come.
    ~ComposeFixture() {
        model.reset();
        QTest::qWait(1);
        QTRY_VERIFY_WITH_TIMEOUT(!client.isLoading(), tovrel::test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(client.pendingAuthJobs(), 0, tovrel::test::kPatienceMs);
    }

    tovrel::MediaFiles files() {
        tovrel::MediaFiles f;
        f.probe = [this](QUrl url) -> QCoro::Task<tovrel::MediaFiles::Probed> {
            probed.append(url);
            const tovrel::MediaFiles::Probed answer{metas.value(url), stampOf(url)};
            if (holdProbe)
                co_await probeLatch.wait();
            co_return answer;
        };
        f.read = [this](QUrl url, std::optional<tovrel::MediaFiles::Stamp> stamp) -> QCoro::Task<tovrel::Result<QByteArray>> {
            readsAsked.append({url, stamp});
            const tovrel::Result<QByteArray> answer = readAnswer;
            if (holdRead)
                co_await readLatch.wait();
            co_return answer;
        };
        return f;
    }

    // The stamp the scripted probe gives a file: its size and a digest of
    // its name, so each file's is its own.
    tovrel::MediaFiles::Stamp stampOf(const QUrl &url) const {
        tovrel::MediaFiles::Stamp stamp;
        stamp.identity.size = quint64(metas.value(url).bytes);
        stamp.sha256 = url.toEncoded();
        return stamp;
    }

    // One farm poll: the phone list as `fleet` says, and the farm reachable.
    void poll() { QCoro::waitFor(farm.refresh()); }

    // Picks a phone and waits for its accounts.
    void pick(const QString &key) {
        model->setDeviceKey(key);
        QTRY_VERIFY_WITH_TIMEOUT(model->contextState().phase != tovrel::ComposeModel::ContextState::Phase::loading,
                                 tovrel::test::kPatienceMs);
    }

    // A phone and an account picked, one uploaded-looking https row: ready
    // to save.
    void ready() {
        pick(QStringLiteral("farm-01"));
        model->setMediaURL(model->media().first().id, QStringLiteral("https://cdn.example/a.jpg"));
        QVERIFY(model->canSubmit());
    }

    QList<fake::Request> apiCalls(const QString &path) const {
        QList<fake::Request> out;
        for (const fake::Request &r : net.requests)
            if (r.url.path() == path)
                out.append(r);
        return out;
    }
};
