#pragma once

#include <QList>

#include <utility>
#include <vector>

class QThread;

namespace tovrel {

class MJPEGConnection;

// Where stream connections run. One worker thread that reads and decodes
// many streams costs less per frame than many threads that each carry a
// few: it wakes less often and finds the decoder still in its caches. So a
// thread takes new connections until the share of a core its streams cost
// passes a budget, and a thread found over it hands some of its streams to
// another. A connection is on one thread at a time and moves between two of
// its events, so its bytes are still handled in order.
namespace StreamBalance {

// The share of a core one thread's streams may cost.
inline constexpr double kBudget = 0.5;
// What a connection that has not been measured yet counts for.
inline constexpr double kUnmeasured = 0.01;
// At most how many times its measured cost a stream that falls behind
// counts for.
inline constexpr double kMaxBehind = 4.0;

// What a stream costs, as a share of a core: the CPU it took over `elapsedMs`,
// weighed by how far it fell behind. Of the frames it could have shown,
// `decoded` were decoded and `late` were passed over because its thread came
// to them only after a newer one had arrived; keeping up would have cost that
// much more.
double share(qint64 spentNs, qint64 elapsedMs, qint64 decoded, qint64 late);

// How many times over what its streams cost a thread counts, given the share
// of a core it was given (`cpu`, what its streams took) and the frames they
// decoded and came to late. A thread starved of a core on a busy machine
// spends less CPU while its streams fall further behind: what it got is then
// all it can get, however far below the budget that is. So a thread whose
// streams fell behind (more than one frame in ten late) counts as the budget
// stretched over what it got, and hands streams on until what they need fits
// in that; otherwise 1.
double stretch(double cpu, qint64 decoded, qint64 late, double budget = kBudget);

// The thread for a new connection, given what each thread's streams cost:
// the first with room left, else the least loaded.
int place(const std::vector<double> &loads, double budget = kBudget);

struct Carried {
    double share = 0; // of a core, as last measured
    bool movable = false;
};

// Which streams a thread `from` over budget hands on, and where, as pairs of
// (index in `carried`, thread). The costliest go first, each to the first
// thread it fits on, or else to the least loaded one if that evens the two
// out; the thread keeps at least one stream. `loads` is updated as they go.
std::vector<std::pair<int, int>> moves(int from, const std::vector<Carried> &carried, std::vector<double> &loads,
                                       double budget = kBudget);

} // namespace StreamBalance

// The worker threads themselves: started as they are first needed, stopped,
// waited for and freed as the application shuts down.
class StreamThreads {
public:
    // The thread `connection` is to run on; it counts there until leave().
    // From the main thread.
    static QThread *join(MJPEGConnection *connection, bool movable);
    // From the connection's destructor.
    static void leave(MJPEGConnection *connection);
    // Adds thread CPU `ns` to what `connection` costs, with the frames it
    // decoded for it and those it came to too late (see StreamBalance::share);
    // called on its thread, as the last thing it does for an event. About
    // once a second this also weighs the thread's streams and, when they cost
    // more than the budget, moves some of them once the current event is done.
    static void spent(MJPEGConnection *connection, qint64 ns, int decoded = 0, int late = 0);

    // How many connections each started thread carries, for checks.
    static QList<int> carried();
    // The share of a core a thread's streams may cost; for checks.
    static void setBudget(double budget);
};

} // namespace tovrel
