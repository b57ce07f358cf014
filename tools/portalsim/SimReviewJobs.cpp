// The jobs the review pages are tried on, beside the standard rows.
#include "SimDatabase.h"

#include "LongReads.h"

// Rows already in the table get their approver first; the four jobs appended afterwards carry
// their own approved_by. Authors and approvers come from the first two users. value() gives a
// default entry when a list is too short, so the ids would then be empty and the call would still
// go through.
void SimDatabase::seedReviewJobs(const SimData &data, qint64 now) {
    const QString harbor = data.orgs.value(0).id;
    const QString ada = data.users.value(0).id, ben = data.users.value(1).id;
    const double h = 3600;
    // Offsets are seconds from now, negative for the past: at(-7 * h) is now - 25200 s, plus the
    // fixed fraction of 0.123456 s.
    auto at = [now](double offset) -> QJsonValue { return timestamp(double(now) + offset + 0.123456); };
    const QJsonValue null = QJsonValue::Null;
    auto job = [&](const char *id, const char *kind, const char *caption, const char *state, QJsonValue scheduled,
                   QJsonValue created, QJsonValue by) {
        return QJsonObject{{"id", id}, {"account_id", "acc-harbor-ig"}, {"kind", kind}, {"caption", caption},
                           {"state", state}, {"scheduled_at", scheduled}, {"error_detail", null},
                           {"created_by", by}, {"platform", "instagram"}, {"device_name", "Harbor iPhone 2"},
                           {"created_at", created}, {"org_id", harbor}, {"revision", 1},
                           {"approved_by", null}};
    };
    Table &jobs = m_tables[QStringLiteral("jobs")];
    // Who approved: nobody but for the approved jobs, by the one who did not
    // write them.
    for (QJsonObject &row : jobs)
        row.insert("approved_by", row.value("state").toString() == QLatin1String("approved")
                                      ? QJsonValue(row.value("created_by").toString() == ada ? ben : ada)
                                      : null);
    // Jobs 112 and 113 share this value, so an approved job and a draft fall on exactly the same
    // moment, three days ahead.
    const QJsonValue sameTime = at(72 * h);
    jobs.append(job("job-110", "image", "Barn cats on duty", "pending_approval", at(30 * h), at(-7 * h), null));
    // The author's id is in capitals here: a comparison that minds letter case would take him for
    // a second person and let him approve his own job.
    jobs.append(job("job-111", "reel", "Feeding time", "pending_approval", null, at(-6 * h), ben.toUpper()));
    QJsonObject approved = job("job-112", "image", "Cheese tasting", "approved", sameTime, at(-8 * h), ben);
    approved.insert("approved_by", ada);
    jobs.append(approved);
    jobs.append(job("job-113", "carousel", "Cheese tasting, the making of", "draft", sameTime, at(-9 * h), ada));
}

// main calls this after makeHostile, so that pass is over before these two rows exist. Both are
// written by the second user, which leaves the first free to decide on job-120.
void SimDatabase::addLongReads(const SimData &data, qint64 now) {
    const QString harbor = data.orgs.value(0).id;
    const QString ben = data.users.value(1).id;
    const auto at = [now](double offset) -> QJsonValue { return timestamp(double(now) + offset + 0.123456); };
    auto job = [&](const char *id, const QString &caption, const char *state, const QJsonValue &error) {
        return QJsonObject{{"id", id}, {"account_id", "acc-harbor-ig"}, {"kind", "image"}, {"caption", caption},
                           {"state", state}, {"scheduled_at", at(48 * 3600)}, {"error_detail", error},
                           {"created_by", ben}, {"platform", "instagram"}, {"device_name", "Harbor iPhone 2"},
                           {"created_at", at(-600)}, {"org_id", harbor}, {"revision", 1}, {"approved_by", QJsonValue::Null}};
    };
    Table &jobs = m_tables[QStringLiteral("jobs")];
    jobs.append(job("job-120", LongReads::caption(), "pending_approval", QJsonValue::Null));
    jobs.append(job("job-121", QStringLiteral("Harvest market, take two"), "failed", LongReads::traceback()));
}
