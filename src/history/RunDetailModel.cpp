/*
 * Loads one run and the tail of its device's log for a detail page, and turns the run's fields
 * into text to show. load() asks for the run first, because the log request needs its device key,
 * and signals after each step so the run can appear before its log. The static-looking helpers
 * below it work from the run they are given.
 */
#include "history/RunDetailModel.h"

#include "design/Fmt.h"
#include "farm/FarmClient.h"
#include "history/LogsModel.h"

#include <QFileInfo>
#include <QPointer>

namespace tovrel {

namespace {
const QString kNoValue = QStringLiteral("\u2014");

// Only a missing time gives the dash; a time of 0 is present and gets formatted.
QString stampOrDash(const std::optional<double> &t) { return t ? Fmt::stamp(*t) : kNoValue; }
} // namespace

RunDetailModel::RunDetailModel(FarmClient &farm, qint64 jobId, QObject *parent)
    : QObject(parent), m_farm(farm), m_jobId(jobId) {}

QString RunDetailModel::title() const { return QStringLiteral("Run #") + QString::number(m_jobId); }

QCoro::Task<void> RunDetailModel::load() {
    if (m_started)
        co_return;
    // Set before the first wait and not cleared here, so a second call returns at once, whether
    // the first is still waiting or has ended.
    m_started = true;
    // Either object may be destroyed while the coroutine waits; these pointers turn null then,
    // where this and m_farm would dangle.
    QPointer<RunDetailModel> self(this);
    QPointer<FarmClient> farm(&m_farm);
    const qint64 id = m_jobId;

    QCoro::Task<std::optional<RunDetail>> runRequest = farm->fetchRun(id);
    std::optional<RunDetail> run = co_await std::move(runRequest);
    if (!self || !farm)
        co_return;
    if (run) {
        m_run = run;
        m_phase = Phase::shown;
        Q_EMIT changed();
    }

    const std::optional<QString> device = run ? run->deviceKey : std::nullopt;
    QCoro::Task<Result<FarmClient::LogTail>> logRequest = farm->fetchLogTail(device, logLines);
    Result<FarmClient::LogTail> tail = co_await std::move(logRequest);
    // The farm is not used again after this point, so only the model has to be alive.
    if (!self)
        co_return;
    m_settled = true;
    if (m_run) {
        if (tail) {
            m_logs = std::move(tail->lines);
            // Only lines was moved out of tail, so unreadable can still be read; the count comes
            // from m_logs, which now holds the lines.
            m_logNotice = LogsModel::notice(std::nullopt, tail->unreadable, m_logs.size());
        } else {
            m_logNotice = LogsModel::notice(tail.error().message, 0, 0);
        }
    } else {
        // Without a run there is nothing to wait for: say so rather than spin.
        m_phase = Phase::unreadable;
    }
    Q_EMIT changed();
}

QList<RunDetailModel::Row> RunDetailModel::summary(const RunDetail &run) {
    return {
        {QStringLiteral("suite"), run.suite},
        {QStringLiteral("build"), run.appBuild.value_or(kNoValue)},
        {QStringLiteral("device"), run.deviceKey.value_or(kNoValue)},
        {QStringLiteral("attempts"), QString::number(run.attempts)},
        {QStringLiteral("duration"), Fmt::duration(run.startedAt, run.finishedAt)},
        {QStringLiteral("started"), stampOrDash(run.startedAt)},
        {QStringLiteral("finished"), stampOrDash(run.finishedAt)},
    };
}

std::optional<QString> RunDetailModel::errorText(const RunDetail &run) {
    // Missing and empty errors give the same answer, so a caller needs one test.
    if (!run.error || run.error->isEmpty())
        return std::nullopt;
    return run.error;
}

std::optional<QUrl> RunDetailModel::recording(const RunDetail &run) {
    // The match is exact in case: "run.mp4" passes, "run.MP4" does not. A directory with a fitting
    // name fails the isFile test below.
    if (!run.resultPath || !run.resultPath->endsWith(QLatin1String(".mp4"), Qt::CaseSensitive))
        return std::nullopt;
    const QFileInfo file(*run.resultPath);
    if (!file.isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(*run.resultPath);
}

} // namespace tovrel
