#pragma once

#include "EventLoop.h"
#include "FfmpegScale.h"
#include "ThreadCpu.h"

#include <QElapsedTimer>
#include <QSize>
#include <QString>

#include <algorithm>
#include <chrono>
#include <functional>

// The streams and ffmpeg take turns, about a second each, so a change in the
// machine's load during a run falls on both alike: timed once after the
// streams, ffmpeg alone met whatever load came then, and a verdict read from
// the two flipped with it.

// The steady clock in nanoseconds, the clock a stream frame's receivedAt() reads.
inline qint64 steadyClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What ffmpeg is timed on in its turns: `frames` frames in `framesFile`,
// decoded and scaled to `size` (see ffmpegScaleMs).
struct FfmpegYardstick {
    QString framesFile;
    qsizetype frames = 0;
    QSize size;
    bool painterFormat = false;
};

struct TurnTotals {
    double seconds = 0;    // wall time of the streams' turns
    double processCpu = 0; // every thread of this process in those turns
    double mainCpu = 0;    // the main thread in those turns
    double ffmpegMs = -1;  // ffmpeg's CPU per frame, the mean of its turns; negative when it never ran
    int ffmpegTurns = 0;
};

// `turns` turns of the event loop, `seconds` in all, each followed by one of
// ffmpeg on `yardstick` (none when it is null). `begin(sinceNs)` is called as
// each of the streams' turns starts and `end()` as it ends: a frame counts
// only when it was read after `sinceNs`, since one read while ffmpeg had its
// turn was decoded outside the CPU the turns add up. The streams get a short
// untimed moment after each of ffmpeg's turns, so the paints that catch up
// with the frames read meanwhile fall outside the timed turns too.
inline TurnTotals takeTurnsWithFfmpeg(double seconds, int turns, const FfmpegYardstick *yardstick,
                                      const std::function<void(qint64 sinceNs)> &begin,
                                      const std::function<void()> &end) {
    turns = std::max(1, turns);
    TurnTotals totals;
    double ffmpegSum = 0;
    for (int turn = 0; turn < turns; ++turn) {
        if (turn > 0)
            runFor(200);
        begin(steadyClockNs());
        const double process0 = processCpuSeconds();
        const double main0 = threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        runFor(int(seconds * 1000 / turns));
        totals.seconds += double(clock.nsecsElapsed()) / 1e9;
        totals.processCpu += processCpuSeconds() - process0;
        totals.mainCpu += threadCpuSeconds() - main0;
        end();
        if (!yardstick)
            continue;
        const double ms =
            ffmpegScaleMs(yardstick->framesFile, yardstick->frames, yardstick->size, yardstick->painterFormat);
        if (ms > 0) {
            ffmpegSum += ms;
            ++totals.ffmpegTurns;
        }
    }
    if (totals.ffmpegTurns > 0)
        totals.ffmpegMs = ffmpegSum / totals.ffmpegTurns;
    return totals;
}
