#include "history/LogsModel.h"

#include "core/Clock.h"
#include "core/ShownText.h"
#include "design/Fmt.h"
#include "farm/FarmClient.h"

#include <QPointer>
#include <QTextDocument>

namespace tovrel {

QStringList LogsModel::levels() { return {QStringLiteral("info"), QStringLiteral("warn"), QStringLiteral("error")}; }

LogsModel::LogsModel(FarmClient &farm, Sleeper &sleeper, QObject *parent)
    : QAbstractListModel(parent), m_farm(farm), m_sleeper(sleeper) {}

LogsModel::~LogsModel() { stop(); }

void LogsModel::start() {
    if (m_running)
        return;
    m_running = true;
    restart();
}

void LogsModel::stop() {
    m_running = false;
    m_polls.cancel();
}

void LogsModel::restart() { pollLogs(m_polls.start()); }

void LogsModel::setDeviceFilter(const std::optional<QString> &device) {
    if (device == m_device)
        return;
    m_device = device;
    Q_EMIT filtersChanged();
    if (m_running)
        restart();
}

void LogsModel::setLevelFilter(const std::optional<QString> &level) {
    if (level == m_level)
        return;
    m_level = level;
    Q_EMIT filtersChanged();
    showVisible(filtered(m_lines, m_level));
}

void LogsModel::setScrollLock(bool on) {
    if (on == m_scrollLock)
        return;
    m_scrollLock = on;
    Q_EMIT scrollLockChanged();
}

QCoro::Task<void> LogsModel::pollLogs(Fence::Ticket poll) {
    // A current ticket also means this model, whose fence it is, still lives.
    QPointer<FarmClient> farm(&m_farm);
    Sleeper &sleeper = m_sleeper;
    while (farm) {
        // The device is read afresh for every fetch, and the answer is that
        // device's.
        const std::optional<QString> device = m_device;
        QCoro::Task<Result<FarmClient::LogTail>> fetch = farm->fetchLogTail(device, tailLines);
        Result<FarmClient::LogTail> tail = co_await std::move(fetch);
        if (poll.isLate())
            co_return;
        if (tail) {
            m_linesDevice = device;
            setProblem(std::nullopt, tail->unreadable);
            store(std::move(tail->lines));
        } else {
            // The lines held stay, as older ones, only under the filter they
            // were fetched for: another phone's lines are not this one's.
            if (m_linesDevice != device)
                store({});
            setProblem(tail.error().message, 0);
        }
        QCoro::Task<void> pause = sleeper.sleep(period, this);
        co_await std::move(pause);
        if (poll.isLate())
            co_return;
    }
}

void LogsModel::store(QList<LogLine> lines) {
    const std::optional<ListFailure> before = notice();
    m_lines = std::move(lines);
    showVisible(filtered(m_lines, m_level));
    if (notice() != before)
        Q_EMIT noticeChanged();
}

void LogsModel::setProblem(std::optional<QString> failure, qsizetype unreadable) {
    const std::optional<ListFailure> before = notice();
    m_failure = std::move(failure);
    m_unreadable = unreadable;
    if (notice() != before)
        Q_EMIT noticeChanged();
}

std::optional<ListFailure> LogsModel::notice(const std::optional<QString> &failure, qsizetype unreadable,
                                             qsizetype held) {
    return ListFailure::logTail(QStringLiteral("the farm log"), QStringLiteral("lines"), failure, unreadable, held > 0);
}

void LogsModel::showVisible(QList<LogLine> visible) {
    const qsizetype before = m_visible.size();
    beginResetModel();
    m_visible = std::move(visible);
    endResetModel();
    Q_EMIT visibleChanged();
    // A list that has just appeared (after nothing or the empty state) starts
    // at its first line; only a change of count on a shown list follows.
    if (m_scrollLock && before > 0 && !m_visible.isEmpty() && m_visible.size() != before)
        Q_EMIT followRequested();
}

QString LogsModel::eventText(const LogLine &line, bool shown) {
    const QString event = shown ? ShownText::capped(line.event) : line.event;
    if (!line.job)
        return event;
    return (shown ? ShownText::isolated(event) : event) + QStringLiteral("  job#") + QString::number(*line.job);
}

QList<LogLine> LogsModel::filtered(const QList<LogLine> &lines, const std::optional<QString> &level) {
    if (!level)
        return lines;
    QList<LogLine> out;
    for (const LogLine &l : lines)
        if (l.level == *level)
            out.append(l);
    return out;
}

QString LogsModel::copyText(const LogLine &line) {
    return Fmt::clock(line.ts) + QLatin1Char('\t') + line.device + QLatin1Char('\t') + line.level.toUpper()
           + QLatin1Char('\t') + eventText(line);
}

int LogsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_visible.size()); }

QVariant LogsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_visible.size())
        return {};
    const LogLine &line = m_visible.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return eventText(line);
    case Qt::ToolTipRole:
        // Tooltips render rich text: the raw line is escaped and wrapped so
        // that whatever the daemon wrote shows as written.
        return Qt::convertFromPlainText(ShownText::capped(line.raw), Qt::WhiteSpaceNormal);
    case Qt::AccessibleTextRole:
        return copyText(line);
    default:
        return {};
    }
}

} // namespace tovrel
