#include "screens/StreamThreads.h"

#include "core/Clock.h"
#include "screens/MJPEGConnection.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <algorithm>

namespace tovrel {

namespace StreamBalance {

int place(const std::vector<double> &loads, double budget) {
    for (size_t i = 0; i < loads.size(); ++i) {
        if (loads[i] < budget)
            return int(i);
    }
    return int(std::min_element(loads.begin(), loads.end()) - loads.begin());
}

std::vector<std::pair<int, int>> moves(int from, const std::vector<Carried> &carried, std::vector<double> &loads,
                                       double budget) {
    std::vector<std::pair<int, int>> out;
    std::vector<int> order;
    for (int i = 0; i < int(carried.size()); ++i) {
        if (carried[size_t(i)].movable && carried[size_t(i)].share > 0)
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&carried](int a, int b) { return carried[size_t(a)].share > carried[size_t(b)].share; });
    auto kept = int(carried.size());
    for (const int i : order) {
        if (loads[size_t(from)] <= budget || kept <= 1)
            break;
        const double share = carried[size_t(i)].share;
        int to = -1;
        for (int t = 0; t < int(loads.size()) && to < 0; ++t) {
            if (t != from && loads[size_t(t)] + share <= budget)
                to = t;
        }
        if (to < 0) {
            // Nowhere within budget: the least loaded thread, if the stream
            // costs less there than it does here. Every move lowers the
            // sum of the squared loads, so streams never go round in circles.
            int least = -1;
            for (int t = 0; t < int(loads.size()); ++t) {
                if (t != from && (least < 0 || loads[size_t(t)] < loads[size_t(least)]))
                    least = t;
            }
            if (least >= 0 && loads[size_t(least)] + share < loads[size_t(from)])
                to = least;
        }
        if (to < 0)
            continue;
        loads[size_t(from)] -= share;
        loads[size_t(to)] += share;
        --kept;
        out.emplace_back(i, to);
    }
    return out;
}

double share(qint64 spentNs, qint64 elapsedMs, qint64 decoded, qint64 late) {
    if (elapsedMs <= 0)
        return 0;
    const double cpu = double(spentNs) / (double(elapsedMs) * 1e6);
    if (late <= 0)
        return cpu;
    const double behind = decoded > 0 ? double(decoded + late) / double(decoded) : kMaxBehind;
    return cpu * std::min(behind, kMaxBehind);
}

double stretch(double cpu, qint64 decoded, qint64 late, double budget) {
    const bool behind = late > 2 && late * 10 > decoded + late;
    if (!behind || cpu >= budget)
        return 1;
    return budget / std::max(cpu, kUnmeasured);
}

} // namespace StreamBalance

// Kept in a namespace of its own: this file may be compiled together with
// others.
namespace StreamPool {
namespace {

// How often a thread weighs what its streams cost.
constexpr qint64 kWeighEveryMs = 1000;

struct Entry {
    MJPEGConnection *connection = nullptr;
    quint64 id = 0;
    int thread = 0;
    bool movable = false;
    qint64 spentNs = 0;
    qint64 decoded = 0;
    qint64 late = 0;
    double share = StreamBalance::kUnmeasured;
};

struct Slot {
    QThread *thread = nullptr;
    QObject *mover = nullptr; // lives on the thread; moves its streams away
    qint64 weighedAt = 0; // monotonic ms
};

// Everything below is guarded by `mutex`.
struct Table {
    QMutex mutex;
    std::vector<Slot> workers;
    std::vector<Entry> entries;
    quint64 nextId = 1;
    double budget = StreamBalance::kBudget;
    bool stopping = false; // the application is shutting down
};

Table &table() {
    static Table t;
    return t;
}

void stopAll();

void makeSlots(Table &t) {
    if (!t.workers.empty())
        return;
    t.workers.resize(size_t(std::clamp(QThread::idealThreadCount(), 2, 8)));
    qAddPostRoutine(stopAll);
}

QThread *started(Table &t, int index) {
    Slot &slot = t.workers[size_t(index)];
    if (!slot.thread) {
        slot.thread = new QThread;
        slot.thread->setObjectName(QStringLiteral("mjpeg-%1").arg(index));
        // A thread started for a stream that moves is made on a worker; it
        // belongs to the main thread, which stops it.
        if (QCoreApplication *app = QCoreApplication::instance())
            slot.thread->moveToThread(app->thread());
        slot.thread->start();
        slot.mover = new QObject;
        slot.mover->moveToThread(slot.thread);
    }
    return slot.thread;
}

std::vector<double> loads(const Table &t) {
    std::vector<double> out(t.workers.size(), 0.0);
    for (const Entry &e : t.entries)
        out[size_t(e.thread)] += e.share;
    return out;
}

Entry *find(Table &t, const MJPEGConnection *connection) {
    const auto it = std::find_if(t.entries.begin(), t.entries.end(),
                                 [connection](const Entry &e) { return e.connection == connection; });
    return it == t.entries.end() ? nullptr : &*it;
}

// On the thread the streams leave, between two events: none of them is in
// the middle of anything. A stream that ended meanwhile is not in the table.
void moveNow(const std::vector<std::pair<quint64, int>> &moves) {
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    if (t.stopping)
        return; // no thread is started any more
    for (const auto &move : moves) {
        const quint64 id = move.first;
        const int to = move.second;
        const auto it = std::find_if(t.entries.begin(), t.entries.end(), [id](const Entry &e) { return e.id == id; });
        if (it == t.entries.end() || it->connection->thread() != QThread::currentThread())
            continue;
        it->thread = to;
        it->spentNs = 0;
        it->decoded = 0;
        it->late = 0;
        // Under the lock, so no other thread decides about the stream while
        // it is on its way; Qt takes its socket and waiting events along,
        // and the connection its idle check (MJPEGConnection::event).
        it->connection->moveToThread(started(t, to));
    }
}

// The threads are stopped and waited for outside the lock: connections
// deleted as their thread finishes leave the table. Each thread stops once
// it has done what was sent to it before: a connection cancelled as the
// application ends (its stream let go a moment before) is then closed and
// deleted, where a thread told to quit at once ended with the cancel still
// waiting, and the connection was never deleted.
void stopAll() {
    std::vector<Slot> workers;
    {
        QMutexLocker lock(&table().mutex);
        workers = table().workers;
        table().stopping = true;
        for (Slot &slot : table().workers)
            slot = Slot();
    }
    for (Slot &slot : workers) {
        if (!slot.thread)
            continue;
        QThread *thread = slot.thread;
        QMetaObject::invokeMethod(slot.mover, [thread] { thread->quit(); }, Qt::QueuedConnection);
    }
    for (Slot &slot : workers) {
        if (!slot.thread)
            continue;
        slot.thread->wait();
        delete slot.mover;
        delete slot.thread;
    }
}

} // namespace
} // namespace StreamPool

using namespace StreamPool;

QThread *StreamThreads::join(MJPEGConnection *connection, bool movable) {
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    makeSlots(t);
    const int index = StreamBalance::place(loads(t), t.budget);
    Entry e;
    e.connection = connection;
    e.id = t.nextId++;
    e.thread = index;
    e.movable = movable;
    t.entries.push_back(e);
    return started(t, index);
}

void StreamThreads::leave(MJPEGConnection *connection) {
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    t.entries.erase(std::remove_if(t.entries.begin(), t.entries.end(),
                                   [connection](const Entry &e) { return e.connection == connection; }),
                    t.entries.end());
}

void StreamThreads::spent(MJPEGConnection *connection, qint64 ns, int decoded, int late) {
    Table &t = table();
    std::vector<std::pair<quint64, int>> leaving;
    QObject *mover = nullptr;
    {
        QMutexLocker lock(&t.mutex);
        Entry *entry = find(t, connection);
        if (!entry)
            return;
        entry->spentNs += ns;
        entry->decoded += decoded;
        entry->late += late;
        const int here = entry->thread;
        Slot &slot = t.workers[size_t(here)];
        const qint64 now = Clock::system().monotonicMs();
        if (slot.weighedAt == 0)
            slot.weighedAt = now;
        const qint64 elapsed = now - slot.weighedAt;
        if (elapsed < kWeighEveryMs)
            return;
        slot.weighedAt = now;
        std::vector<size_t> mine;
        std::vector<StreamBalance::Carried> carried;
        qint64 spentHere = 0, decodedHere = 0, lateHere = 0;
        for (size_t i = 0; i < t.entries.size(); ++i) {
            Entry &e = t.entries[i];
            if (e.thread != here)
                continue;
            e.share = StreamBalance::share(e.spentNs, elapsed, e.decoded, e.late);
            spentHere += e.spentNs;
            decodedHere += e.decoded;
            lateHere += e.late;
            e.spentNs = 0;
            e.decoded = 0;
            e.late = 0;
            mine.push_back(i);
            carried.push_back({e.share, e.movable});
        }
        std::vector<double> weighed = loads(t);
        const double stretch =
            StreamBalance::stretch(double(spentHere) / (double(elapsed) * 1e6), decodedHere, lateHere, t.budget);
        if (stretch > 1) {
            // Weighed against what this thread can get: its streams are
            // handed on as if each cost that much more, here and where it
            // goes, so they spread wide rather than pile onto one other
            // thread that may be starved as well.
            weighed[size_t(here)] *= stretch;
            for (StreamBalance::Carried &c : carried)
                c.share *= stretch;
        }
        if (weighed[size_t(here)] <= t.budget)
            return;
        for (const auto &[index, to] : StreamBalance::moves(here, carried, weighed, t.budget))
            leaving.emplace_back(t.entries[mine[size_t(index)]].id, to);
        mover = slot.mover;
    }
    if (!leaving.empty() && mover) // none once the threads are being stopped
        QMetaObject::invokeMethod(mover, [leaving] { moveNow(leaving); }, Qt::QueuedConnection);
}

QList<int> StreamThreads::carried() {
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    qsizetype started = 0;
    for (size_t i = 0; i < t.workers.size(); ++i) {
        if (t.workers[i].thread)
            started = qsizetype(i) + 1;
    }
    QList<int> out(started, 0);
    for (const Entry &e : t.entries) {
        if (e.thread < started)
            ++out[e.thread];
    }
    return out;
}

void StreamThreads::setBudget(double budget) {
    QMutexLocker lock(&table().mutex);
    table().budget = budget;
}

} // namespace tovrel
