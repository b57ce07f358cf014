#pragma once

#include "PublishFixture.h"

#include "publishing/Rfc3339.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QUrlQuery>

#include <optional>

// A signed-in client whose backend holds `jobs` and `accounts` as rows and
// answers the three job reads as the database would: the attention states,
// the drafts, or every row. Job actions answer 200 unless `apiAnswer` says
// otherwise; every request is recorded.
struct PagesFixture : PublishFixture {
    QList<QJsonObject> jobRows;
    QList<QJsonObject> accountRows;
    std::function<fake::Response(const fake::Request &)> apiAnswer;

    PagesFixture() {
        const auto base = net.handler;
        net.handler = [this, base](const fake::Request &r) -> fake::Response {
            const QString path = r.url.path();
            if (path == QLatin1String("/rest/v1/jobs"))
                return jobsAnswer(r);
            if (path == QLatin1String("/rest/v1/accounts")) {
                QJsonArray out;
                for (const QJsonObject &row : accountRows)
                    out.append(row);
                return rows(out);
            }
            if (path.startsWith(QLatin1String("/api/"))) {
                if (apiAnswer)
                    return apiAnswer(r);
                const QString id = path.section(QLatin1Char('/'), 3, 3);
                if (path.endsWith(QLatin1String("/handoff")))
                    return {200, QJsonDocument(QJsonObject{{"jobId", id}, {"state", "queued"}, {"revision", 2},
                                                           {"operator", "ada"}, {"deviceName", "P1"}})
                                     .toJson(QJsonDocument::Compact)};
                return {200, QJsonDocument(QJsonObject{{"id", id}, {"state", "draft"}}).toJson(QJsonDocument::Compact)};
            }
            return base(r);
        };
    }

    // The session jobs still queued end before the client goes.
    ~PagesFixture() { QTRY_COMPARE_WITH_TIMEOUT(client.pendingAuthJobs(), 0, tovrel::test::kPatienceMs); }

    fake::Response jobsAnswer(const fake::Request &r) const {
        const QString state = QUrlQuery(r.url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        QJsonArray out;
        for (const QJsonObject &row : jobRows) {
            const QString s = row.value(QLatin1String("state")).toString();
            if (state == QLatin1String("eq.draft") && s != QLatin1String("draft"))
                continue;
            if (state.startsWith(QLatin1String("in.(")) &&
                !state.mid(4, state.size() - 5).split(QLatin1Char(',')).contains(s))
                continue;
            out.append(row);
        }
        return rows(out);
    }

    static QJsonObject job(const QString &id, const QString &state, std::optional<double> scheduledAt = std::nullopt,
                           const QJsonValue &createdBy = QJsonValue::Null, const QString &kind = QStringLiteral("image"),
                           const QJsonValue &caption = QStringLiteral("A caption")) {
        return {{"id", id},
                {"account_id", "acc-1"},
                {"kind", kind},
                {"caption", caption},
                {"state", state},
                {"scheduled_at", scheduledAt ? QJsonValue(tovrel::Rfc3339::formatUtc(*scheduledAt)) : QJsonValue(QJsonValue::Null)},
                {"error_detail", QJsonValue::Null},
                {"created_by", createdBy},
                {"platform", "instagram"},
                {"device_name", "Phone 1"},
                {"created_at", tovrel::Rfc3339::formatUtc(1'735'689'600.0)}};
    }

    // A fresh read pass over the rows as they are now. A pass already out
    // (a shown page polls) may have read the rows before they changed, and
    // a load asked meanwhile joins it: wait it out first.
    void load() {
        QVERIFY(QTest::qWaitFor([this] { return !client.isLoading(); }, tovrel::test::kPatienceMs));
        QCoro::waitFor(client.loadAccounts());
    }

    QList<fake::Request> apiRequests() const { return requestsUnder(QStringLiteral("/api/")); }
};
