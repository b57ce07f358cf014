// A queue as long as a busy organisation's, for the console's benchmarks.
#include "SimDatabase.h"

void SimDatabase::addWaitingPosts(const SimData &data, int count, qint64 now) {
    const QString harbor = data.orgs.value(0).id;
    const QString ada = data.users.value(0).id, ben = data.users.value(1).id;
    Table &jobs = m_tables[QStringLiteral("jobs")];
    jobs.reserve(jobs.size() + count);
    for (int i = 0; i < count; ++i) {
        // Most wait for the first user's decision; every tenth is her own,
        // waiting on someone else. Newest first, a minute apart; every third
        // has a time.
        const QString id = QStringLiteral("job-wait-") + QString::number(i + 1);
        const QJsonValue scheduled =
            i % 3 == 0 ? QJsonValue(timestamp(double(now) + 3600.0 * (1 + i % 48))) : QJsonValue(QJsonValue::Null);
        jobs.append(QJsonObject{{"id", id},
                                {"account_id", i % 2 ? "acc-harbor-ig" : "acc-harbor-tt"},
                                {"kind", i % 4 ? "image" : "reel"},
                                {"caption", QStringLiteral("Waiting post ") + QString::number(i + 1)},
                                {"state", "pending_approval"},
                                {"scheduled_at", scheduled},
                                {"error_detail", QJsonValue::Null},
                                {"created_by", i % 10 == 0 ? ada : ben},
                                {"platform", i % 2 ? "instagram" : "tiktok"},
                                {"device_name", "Harbor iPhone 1"},
                                {"created_at", timestamp(double(now) - 60.0 * (i + 1))},
                                {"org_id", harbor},
                                {"revision", 1},
                                {"approved_by", QJsonValue::Null}});
    }
}
