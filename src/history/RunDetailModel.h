#pragma once

#include "farm/LogLine.h"
#include "farm/RunDetail.h"
#include "farmviews/ListFailure.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace tovrel {

class FarmClient;

// The logic of the run detail sheet: loads one run and the recent log lines
// of its phone, once, and says what the sheet shows. Both requests go one
// after the other; nothing is fetched again while the sheet stays open.
class RunDetailModel : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        loading,    // the run is not back yet
        shown,      // the run is here
        unreadable, // both requests are back and there is no run
    };

    struct Row {
        QString label;
        QString value;
    };

    static constexpr int logLines = 60;
    static inline const QString unreadableMessage =
        QStringLiteral("This run could not be loaded \u2014 close and open it again to retry.");
    static inline const QString noRecordingSentence =
        QStringLiteral("No recording \u2014 fail-only capture runs on real hardware (T1-M4).");
    static inline const QString noLogLines = QStringLiteral("No log lines for this device.");

    RunDetailModel(FarmClient &farm, qint64 jobId, QObject *parent = nullptr);

    // Runs once; later calls return at once. Stops quietly when the model
    // goes away while a request is out.
    QCoro::Task<void> load();

    qint64 jobId() const { return m_jobId; }
    QString title() const; // "Run #42"
    Phase phase() const { return m_phase; }
    const std::optional<RunDetail> &run() const { return m_run; }
    const QList<LogLine> &logs() const { return m_logs; }
    // Once settled: what the log block says when the log could not be had or
    // lines of it could not be read; none when it came whole. "No log lines"
    // is said only of a log that came whole.
    const std::optional<ListFailure> &logNotice() const { return m_logNotice; }
    // Both requests are back.
    bool settled() const { return m_settled; }

    // The seven summary rows: suite, build, device, attempts, duration,
    // started, finished.
    static QList<Row> summary(const RunDetail &run);
    // The error to show: present and not empty.
    static std::optional<QString> errorText(const RunDetail &run);
    // The recording as a local file URL: the path ends exactly in ".mp4" and
    // names a file that exists now.
    static std::optional<QUrl> recording(const RunDetail &run);

Q_SIGNALS:
    void changed();

private:
    FarmClient &m_farm;
    qint64 m_jobId;
    bool m_started = false;
    bool m_settled = false;
    Phase m_phase = Phase::loading;
    std::optional<RunDetail> m_run;
    QList<LogLine> m_logs;
    std::optional<ListFailure> m_logNotice;
};

} // namespace tovrel
