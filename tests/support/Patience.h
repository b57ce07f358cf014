#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tovrel::test {

// How long a test waits for what takes longer the busier the machine is: a
// simulator or another program it starts (to its first line, or to its end
// when its work is short: a refusal, a fixture, a script), a movie to load,
// frames to decode. Each needs well under a second of CPU, but beside a
// dozen other test programs and a build they took 10 to 15 s of wall time
// (load 77 to 118 on 8 cores). The bound is there to end a wait on what
// hangs, never to judge speed, so it stays far past anything a starved
// machine takes: one for every such wait, so none of them is the one that
// gives way first.
inline constexpr int kPatienceMs = 60'000;

// The deadline (or the longest pause) of a request a test lets a reply run
// into, trickling or stalled, while another reply held to the same bound
// must come in whole: a farm poll holds its two lists to one deadline, a
// read's retry has the pause its first attempt had. What must come takes
// milliseconds of CPU, but a starved machine took longer than 300 ms of wall
// time to bring it; each reply that runs into the bound costs the test this
// much.
inline constexpr std::chrono::milliseconds kSharedDeadline{3000};

// Starts `program` and waits until it runs.
inline bool startProgram(QProcess &process, const QString &program, const QStringList &arguments) {
    process.start(program, arguments);
    return process.waitForStarted(kPatienceMs);
}

// The next whole line `process` writes on its standard output (without its
// line end), waiting for it at most kPatienceMs in all; none when the
// program ended or stayed silent that long first. A line may come in more
// than one piece: it is only taken once it is whole.
inline std::optional<QString> nextLine(QProcess &process) {
    const QDeadlineTimer deadline(kPatienceMs);
    while (!process.canReadLine()) {
        if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

// Waits until `process` has ended, at most kPatienceMs.
inline bool ended(QProcess &process) {
    return process.waitForFinished(kPatienceMs);
}

} // namespace tovrel::test
