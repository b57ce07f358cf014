#pragma once

#include "core/Fence.h"
#include "farm/LogLine.h"
#include "farmviews/ListFailure.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tovrel {

class FarmClient;
class Sleeper;

// The logic of the Logs page without its widgets: the poll of the farm log's
// tail (300 lines, of one phone when the device filter is set, every 1.5 s
// after the last fetch ends), the level filter over what it holds, and when
// the list should follow its newest line.
//
// Rows are the visible lines. Every stored fetch replaces them all: each
// fetch brings lines with new identities. A fetch that fails keeps the lines
// of the last one that worked for the same filter (or none), and the page
// says the log could not be had: a log that did not come is not an empty log.
class LogsModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int tailLines = 300;
    static constexpr std::chrono::milliseconds period{1500};
    // The level chips, in order.
    static QStringList levels();
    static inline const QString emptyTitle = QStringLiteral("No log events yet");
    static inline const QString emptySentence =
        QStringLiteral("Supervisor + dispatcher events stream here once the farm is running.");

    LogsModel(FarmClient &farm, Sleeper &sleeper, QObject *parent = nullptr);
    ~LogsModel() override;

    // The poll runs from start() to stop(); a change of device starts it afresh.
    void start();
    void stop();
    bool running() const { return m_running; }

    const QList<LogLine> &lines() const { return m_lines; }
    const QList<LogLine> &visible() const { return m_visible; }
    const std::optional<QString> &deviceFilter() const { return m_device; }
    const std::optional<QString> &levelFilter() const { return m_level; }
    bool scrollLock() const { return m_scrollLock; }
    // Why the last fetch brought no lines; none when it did.
    const std::optional<QString> &failure() const { return m_failure; }
    // What the page says over its lines when the last fetch failed or left
    // lines out; none when it brought all it asked for.
    std::optional<ListFailure> notice() const { return notice(m_failure, m_unreadable, m_lines.size()); }
    static std::optional<ListFailure> notice(const std::optional<QString> &failure, qsizetype unreadable,
                                             qsizetype held);
    // The empty state says there are no events: only when the log came, whole.
    bool showsEmptyState() const { return m_visible.isEmpty() && !notice(); }

    // A new device fetches at once for it; the lines on screen stay until
    // that fetch lands. The same value again changes nothing.
    void setDeviceFilter(const std::optional<QString> &device);
    // Filters what is held; never fetches.
    void setLevelFilter(const std::optional<QString> &level);
    void setScrollLock(bool on);

    // `event`, and "  job#<n>" when the line names a job.
    // `shown`: for a row on screen, the daemon's event cut before the job
    // goes after it (so a long event never cuts the job off) and isolated
    // from it (an override in it would reorder the app's words).
    static QString eventText(const LogLine &line, bool shown = false);
    // Lines whose level is exactly `level`, in order; all of them for none.
    static QList<LogLine> filtered(const QList<LogLine> &lines, const std::optional<QString> &level);
    // One line as copied: time, device, level and event, tab-separated.
    static QString copyText(const LogLine &line);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void visibleChanged();
    void filtersChanged();
    void scrollLockChanged();
    void noticeChanged();
    // The number of visible lines changed while the list was showing and
    // scroll-lock is on: the list goes to its end.
    void followRequested();

private:
    QCoro::Task<void> pollLogs(Fence::Ticket poll);
    void restart();
    void store(QList<LogLine> lines);
    void setProblem(std::optional<QString> failure, qsizetype unreadable);
    void showVisible(QList<LogLine> visible);

    FarmClient &m_farm;
    Sleeper &m_sleeper;
    QList<LogLine> m_lines;
    // The device filter the held lines were fetched with.
    std::optional<QString> m_linesDevice;
    std::optional<QString> m_failure;
    qsizetype m_unreadable = 0;
    QList<LogLine> m_visible;
    std::optional<QString> m_device;
    std::optional<QString> m_level;
    bool m_scrollLock = true;
    bool m_running = false;
    // Each loop holds one ticket; a loop that is no longer current stores
    // nothing, so an old phone's lines never land under a new chip.
    Fence m_polls;
};

} // namespace tovrel
