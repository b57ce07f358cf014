// A farm at the size a busy one reaches, for the console's benchmarks: a
// long run history and a long log at start, and, when asked, a daemon that
// answers everything it holds whatever bound the request names (an older or
// another daemon does), so a benchmark shows what the console keeps of it.
#include "FarmState.h"

#include <QJsonDocument>

#include <algorithm>

namespace farmsim {

namespace {

const char *const kScaleSuites[] = {"smoke", "login-flow", "checkout", "onboarding", "feed-scroll", "settings"};
const char *const kScaleEvents[] = {"heartbeat", "wda_health", "frame_stats", "job_progress", "screen_idle"};

} // namespace

qsizetype FarmState::keptJobs() const { return std::max<qsizetype>(500, m_options.scaleJobs); }

qsizetype FarmState::keptLogLines() const { return std::max<qsizetype>(5000, m_options.scaleLogLines); }

void FarmState::seedScale() {
    const double now = m_clock.epochSeconds();
    const int jobs = m_options.scaleJobs;
    m_jobs.reserve(m_jobs.size() + jobs);
    for (int i = 0; i < jobs; ++i) {
        // Oldest first, the last few still running or waiting; mostly
        // passed, one in eight failed. Kept as given: nothing dispatches
        // them. Their log folders are not made: thousands of folders would
        // slow the start and nothing reads them.
        const int left = jobs - 1 - i;
        Job j;
        j.id = m_nextJob++;
        j.asGiven = true;
        j.suite = QLatin1String(kScaleSuites[i % std::size(kScaleSuites)]);
        j.appBuild = QStringLiteral("5.12.") + QString::number(100 + j.id);
        j.priority = i % 3;
        j.deviceKey = m_phones.isEmpty() ? QString() : m_phones[i % m_phones.size()].key;
        if (left < 2) {
            j.status = QStringLiteral("queued");
            j.deviceKey.clear();
        } else if (left < 6) {
            j.status = QStringLiteral("running");
            j.attempts = 1;
            j.startedAt = now - 20.0 * left;
        } else {
            j.status = i % 8 == 0 ? QStringLiteral("failed") : QStringLiteral("passed");
            j.attempts = i % 8 == 0 ? 3 : 1;
            j.finishedAt = now - 30.0 * left;
            j.startedAt = *j.finishedAt - 20 - i % 40;
            if (i % 8 == 0)
                j.error = QStringLiteral("Assertion failed: step ") + QString::number(1 + i % 12);
        }
        j.enqueuedAt = (j.startedAt ? *j.startedAt : now) - 1;
        j.logDir = m_dataDir + QStringLiteral("/runs/") + QString::number(j.id);
        m_jobs.append(j);
    }

    // Half of the lines about the first phone, the rest spread over the
    // fleet: one phone's run sheet then has far more lines than it asks for.
    const int lines = m_options.scaleLogLines;
    m_log.reserve(m_log.size() + lines);
    for (int i = 0; i < lines; ++i) {
        const qint64 n = m_logSeq++;
        const QString device = m_phones.isEmpty() ? QStringLiteral("farm")
                               : i % 2 == 0       ? m_phones.first().key
                                                  : m_phones[(i / 2) % m_phones.size()].key;
        const double ts = now - 0.05 * (lines - i);
        QJsonObject fields{{QStringLiteral("seq"), n},
                           {QStringLiteral("ts"), ts},
                           {QStringLiteral("device"), device},
                           {QStringLiteral("level"), n % 50 == 0   ? QStringLiteral("error")
                                                     : n % 10 == 0 ? QStringLiteral("warn")
                                                                   : QStringLiteral("info")},
                           {QStringLiteral("event"), QLatin1String(kScaleEvents[n % std::size(kScaleEvents)])},
                           {QStringLiteral("source"), QStringLiteral("supervisor")}};
        if (n % 7 == 0 && !m_jobs.isEmpty())
            fields.insert(QStringLiteral("job"), m_jobs[int(n % m_jobs.size())].id);
        m_log.append({ts, device, QStringLiteral("supervisor"), QJsonDocument(fields).toJson(QJsonDocument::Compact)});
    }
}

} // namespace farmsim
