// The farm in --hostile mode: every text it serves is markup, right-to-left
// or zero-width marks, 10,000 characters, 64 KiB or nothing, emoji, huge
// characters, controls and line breaks; numbers sit at the edges of what
// JSON carries, times and places lie far off, and streams have odd shapes. Most
// records stay readable so the pages have content (the phones are still
// "ready"), and a few carry a value of the wrong type for a strict reader to
// refuse. Everything follows from the seed.
#include "FarmState.h"

#include "HostileValues.h"
#include "LongReads.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace farmsim {

void FarmState::seedHostile() {
    const HostileValues h(m_options.seed);
    const double now = m_clock.epochSeconds();
    for (int i = 0; i < int(m_phones.size()); ++i) {
        SimPhone &p = m_phones[i];
        p.name = h.textFor(i, p.name);
        p.model = h.textFor(i + 3, p.model);
        p.osVersion = h.textFor(i + 6, p.osVersion);
        p.udid = h.textFor(i + 9, p.udid);
        p.frame = HostileValues::frameFor(i);
        p.window = p.frame;
        p.role = h.textFor(i + 1, QStringLiteral("Poster"));
        p.notes = h.textFor(i + 2, QStringLiteral("Keep it charged"));
        p.accounts = QJsonArray{
            QJsonObject{{QStringLiteral("platform"), QStringLiteral("instagram")},
                        {QStringLiteral("username"), h.textFor(i + 4, QStringLiteral("harborfarm"))}},
            QJsonObject{{QStringLiteral("platform"), h.textFor(i + 5, QStringLiteral("tiktok"))},
                        {QStringLiteral("username"), h.textFor(i + 7, QStringLiteral("harbor.farm"))}}};
        p.contextUpdatedTs = i % 2 ? now : h.numberFor(i);
        if (i % 2 == 0)
            pin(p, 40.7233, -74.003, h.textFor(i + 8, QStringLiteral("SoHo")), true,
                i == 2 ? h.textFor(i, QStringLiteral("auto")) : QStringLiteral("auto"));
    }
    // Names that break a page where it does not bound them, on the phones a
    // walk opens first: 64 KiB, one huge character, an override that is never
    // closed, line and paragraph separators, 6,000 characters, two phones of
    // one name and 10,000 line breaks; a model of 64 KiB.
    using Kind = HostileValues::Kind;
    const QList<std::function<QString(const QString &)>> names{
        [](const QString &n) { return HostileValues::text(Kind::long64k, n); },
        [](const QString &) { return HostileValues::text(Kind::hugeEmoji, {}); },
        [](const QString &n) { return HostileValues::text(Kind::override, n); },
        [](const QString &) { return HostileValues::text(Kind::hugeMarks, {}); },
        [](const QString &n) { return HostileValues::text(Kind::separators, n); },
        [](const QString &n) { return HostileValues::text(Kind::long6k, n); },
        [this](const QString &) { return m_phones[4].name; },
        [](const QString &n) { return HostileValues::text(Kind::lineBreaks, n); },
    };
    for (int i = 0; i < int(std::min(m_phones.size(), names.size())); ++i)
        m_phones[i].name = names[i](m_phones[i].name);
    if (m_phones.size() > 1)
        m_phones[1].model = HostileValues::text(Kind::long64k, m_phones[1].model);
    // Pins at coordinates no place has.
    const QList<std::pair<double, double>> nowhere = HostileValues::farCoordinates();
    for (int k = 0; k < int(nowhere.size()) && 2 + 2 * k < int(m_phones.size()); ++k)
        pin(m_phones[2 + 2 * k], nowhere[k].first, nowhere[k].second, h.textFor(k + 10, QStringLiteral("Nowhere")), false,
            QStringLiteral("auto"));

    // Phones under keys no farm of ours hands out: one in hostile words, one
    // that is a step up in a path; one with the repair's verdict in hostile
    // words.
    if (m_phones.size() > 4)
        m_phones[4].key = QStringLiteral("farm-05 <b>") + QChar(0x202E) + QStringLiteral("x</b>");
    if (m_phones.size() > 7)
        m_phones[7].key = QStringLiteral("..");
    // A stream whose frames no decoder takes: whole, ten a second, each
    // claiming 65,000 × 65,000 pixels.
    if (m_phones.size() > 5)
        m_phones[5].refusedFrames = true;
    if (m_phones.size() > 3)
        quarantine(m_phones[3], h.textFor(20, QStringLiteral("blocked")), h.textFor(21, QStringLiteral("manual")),
                   h.textFor(22, QStringLiteral("Needs a person")), 0);

    for (AttachedPhone &a : m_attached) {
        a.name = h.textFor(23, a.name);
        a.model = h.textFor(24, a.model);
        a.version = h.textFor(25, a.version);
    }
    AttachedPhone android;
    android.udid = h.textFor(26, QStringLiteral("R58N3"));
    android.model = h.textFor(27, QStringLiteral("Pixel 9"));
    android.version = QStringLiteral("15");
    android.name = h.textFor(28, QStringLiteral("Spare Pixel"));
    android.platform = QStringLiteral("android");
    android.state = h.textFor(29, QStringLiteral("unauthorized"));
    m_attached.append(android);

    for (int k = 0; k < HostileValues::kinds; ++k) {
        Task t;
        t.id = m_nextTask++;
        t.name = h.textFor(k, QStringLiteral("Morning check"));
        t.kind = k % 5 == 4 ? h.textFor(k + 1, QStringLiteral("nl")) : QStringLiteral("nl");
        t.body = h.textFor(k + 2, QStringLiteral("Open the feed and like the first post"));
        if (k % 3 == 1)
            t.deviceSelector = h.textFor(k + 3, QStringLiteral("farm-01"));
        if (k % 4 == 2)
            t.params = h.textFor(k + 4, QStringLiteral("{}"));
        t.createdAt = k % 6 == 5 ? h.numberFor(k) : k % 6 == 4 ? h.farTimeFor(k) : now - 3600 * k;
        m_tasks.append(t);
        Trigger trigger;
        trigger.id = m_nextTrigger++;
        trigger.taskId = t.id;
        trigger.createdAt = now;
        // Triggers that never fire by themselves: a button, a time far off,
        // and a kind this farm does not know.
        trigger.kind = k % 3 == 0 ? QStringLiteral("button") : k % 3 == 1 ? QStringLiteral("schedule")
                                                                          : h.textFor(k + 5, QStringLiteral("cron"));
        trigger.whenValue = 1e308;
        if (trigger.kind != QLatin1String("button"))
            trigger.whenSpec = k % 2 ? QStringLiteral("1e+308") : h.textFor(k + 6, QStringLiteral("86400"));
        m_triggers.append(trigger);
    }

    static const char *const statuses[] = {"passed", "failed", "infra_failed", "running", "queued"};
    for (int k = 0; k < HostileValues::kinds; ++k) {
        Job j;
        j.id = m_nextJob++;
        j.asGiven = true;
        j.suite = h.textFor(k, QStringLiteral("checkout"));
        j.appBuild = h.textFor(k + 1, QStringLiteral("5.12.1"));
        j.status = k == 5 ? h.textFor(k, QStringLiteral("passed")) : QLatin1String(statuses[k % std::size(statuses)]);
        j.deviceKey = m_phones.isEmpty() ? QString() : m_phones[k % m_phones.size()].key;
        j.attempts = 1;
        j.enqueuedAt = now - 600 - k;
        j.startedAt = now - 500 - k;
        if (j.status != QLatin1String("running") && j.status != QLatin1String("queued"))
            j.finishedAt = now - 400 - k;
        // Runs at times far off: from year 1 to year 9999 (10,000 years), and
        // within 1970 and within 9999.
        const QList<double> far = HostileValues::farTimes();
        const std::pair<double, double> spans[] = {{far[0], far[2]}, {far[1], far[1] + 90}, {far[2] - 90, far[2]}};
        if (k < int(std::size(spans)) && j.finishedAt) {
            j.enqueuedAt = spans[k].first;
            j.startedAt = spans[k].first;
            j.finishedAt = spans[k].second;
        }
        // The run listed first under Failed (the latest, in year 9999) has
        // an error as long as real ones get, its cause on its last line.
        j.error = k == 2 ? LongReads::runError() : h.textFor(k + 2, QStringLiteral("Assertion failed"));
        j.resultPath = h.textFor(k + 3, QStringLiteral("/tmp/result.json"));
        j.logDir = m_dataDir + QStringLiteral("/runs/") + QString::number(j.id);
        QDir().mkpath(j.logDir);
        m_jobs.append(j);
    }

    const QString device = m_phones.isEmpty() ? QStringLiteral("farm") : m_phones.first().key;
    for (int k = 0; k < HostileValues::kinds; ++k) {
        log(h.textFor(k, QStringLiteral("supervisor")), k % 2 ? device : h.textFor(k + 1, device),
            h.textFor(k + 2, QStringLiteral("job_end")),
            {{QStringLiteral("reason"), h.textFor(k + 3, QStringLiteral("because"))},
             {QStringLiteral("job"), h.numberFor(k)},
             {QStringLiteral("task"), h.textFor(k + 4, QStringLiteral("a task"))}},
            k % 3 ? QStringLiteral("error") : h.textFor(k + 5, QStringLiteral("warn")));
        // Lines the farm's own writer would never make: not JSON at all.
        appendLogLine(device, QStringLiteral("supervisor"), h.textFor(k + 6, QStringLiteral("raw line")).toUtf8());
    }
    // Lines of times far off.
    for (const double ts : HostileValues::farTimes())
        appendLogLine(device, QStringLiteral("supervisor"),
                      QJsonDocument(QJsonObject{{QStringLiteral("ts"), ts}, {QStringLiteral("device"), device},
                                                {QStringLiteral("level"), QStringLiteral("warn")},
                                                {QStringLiteral("event"), QStringLiteral("clock_far_off")},
                                                {QStringLiteral("source"), QStringLiteral("supervisor")}})
                          .toJson(QJsonDocument::Compact));
}

// Runs over every answer of the farm API in --hostile mode: its sentences
// become hostile, list records get numbers at the edges, and a few records a
// value of the wrong type.
void FarmState::makeHostile(const QStringList &parts, SimReply &reply) const {
    if (!reply.body.isObject() || parts.value(0) == QLatin1String("_sim"))
        return;
    const HostileValues h(m_options.seed);
    const QString where = parts.join(QLatin1Char('/'));
    QJsonObject body = reply.body.toObject();
    for (const char *key : {"error", "message", "reason", "reply"}) {
        const QJsonValue v = body.value(QLatin1String(key));
        // The long run error stays as it is: a walk looks for it, whole.
        if (v.isString() && v.toString() != LongReads::runError())
            body.insert(QLatin1String(key), h.textAt(where + QLatin1Char(' ') + QLatin1String(key), v.toString()));
    }
    auto records = [&](const char *listKey, const std::function<void(QJsonObject &, int)> &spoil) {
        QJsonArray list = body.value(QLatin1String(listKey)).toArray();
        for (int i = 0; i < list.size(); ++i) {
            QJsonObject o = list[i].toObject();
            spoil(o, i);
            list[i] = o;
        }
        body.insert(QLatin1String(listKey), list);
    };
    // A strict reader refuses a whole list for one such record.
    const bool spoil = reply.status < 400 && !m_options.readable;
    if (spoil && where == QLatin1String("devices")) {
        records("devices", [&](QJsonObject &o, int i) {
            QJsonObject roam = o.value(QLatin1String("roam")).toObject();
            switch (i % 8) {
            case 1:
                o.insert(QStringLiteral("session_count"), 9007199254740993.0);
                roam.insert(QStringLiteral("speed_kmh"), 1e308);
                roam.insert(QStringLiteral("remaining_m"), 1e308);
                roam.insert(QStringLiteral("eta_s"), 9223372036854775807.0);
                break;
            case 2:
                o.insert(QStringLiteral("index"), HostileValues::negativeZero);
                roam.insert(QStringLiteral("heading_deg"), HostileValues::negativeZero);
                roam.insert(QStringLiteral("progress"), 1e308);
                break;
            case 5:
                o.insert(QStringLiteral("consecutive_failures"), 1e308);
                break;
            case 6:
                o.insert(QStringLiteral("name"), HostileValues::wrongType(o.value(QLatin1String("name"))));
                break;
            case 7:
                o.insert(QStringLiteral("status"), h.textFor(i, QStringLiteral("ready")));
                break;
            }
            if (o.contains(QLatin1String("roam")))
                o.insert(QStringLiteral("roam"), roam);
        });
    } else if (spoil && where == QLatin1String("devices/detect")) {
        records("connected", [](QJsonObject &o, int i) {
            if (i == 1)
                o.insert(QStringLiteral("enrolled"), HostileValues::wrongType(o.value(QLatin1String("enrolled"))));
        });
    } else if (spoil && where == QLatin1String("jobs")) {
        records("jobs", [&](QJsonObject &o, int i) {
            if (i % 5 == 1) {
                o.insert(QStringLiteral("priority"), h.numberFor(i));
                o.insert(QStringLiteral("enqueued_at"), 1e308);
                o.insert(QStringLiteral("started_at"), HostileValues::negativeZero);
            } else if (i % 5 == 2) {
                o.insert(QStringLiteral("attempts"), 9007199254740993.0);
            } else if (i % 7 == 3) {
                o.insert(QStringLiteral("id"), HostileValues::wrongType(o.value(QLatin1String("id"))));
            }
        });
    } else if (spoil && where == QLatin1String("tasks")) {
        records("tasks", [](QJsonObject &o, int i) {
            if (i % 6 == 3)
                o.insert(QStringLiteral("name"), HostileValues::wrongType(o.value(QLatin1String("name"))));
        });
    } else if (spoil && where == QLatin1String("triggers")) {
        records("triggers", [](QJsonObject &o, int i) {
            if (i % 6 == 4)
                o.insert(QStringLiteral("task_id"), HostileValues::wrongType(o.value(QLatin1String("task_id"))));
        });
    }
    reply.body = body;
    reply.spellNegativeZero = true;
}

} // namespace farmsim
