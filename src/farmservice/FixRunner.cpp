/*
 * Turns an argument list into one blocking ProcessRunner call and its result into a status with
 * trimmed text; the plain run is the descriptor-passing run with an empty list.
 */
#include "FixRunner.h"

#include "platform/ProcessRunner.h"

#include <QProcessEnvironment>

namespace tovrel {

namespace {

std::optional<RunResult> runPassingLive(const QStringList &argv, const FixEnvironment &environment,
                                        const QList<int> &descriptors) {
    // Checked before first() is used, which must not be called on an empty list.
    if (argv.isEmpty() || !argv.first().startsWith(QLatin1Char('/')))
        return std::nullopt;
    ProcessRunner::Request request;
    request.program = argv.first();
    request.arguments = argv.mid(1);
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        request.environment.insert(it.key(), it.value());
    request.passedDescriptors = descriptors;
    const Result<ProcessRunner::Finished> finished = ProcessRunner::live().run(request);
    if (!finished)
        return std::nullopt;
    // A non-zero status still comes back as a result, so callers must test it themselves.
    return RunResult{finished->status, QString::fromUtf8(finished->output).trimmed()};
}

std::optional<RunResult> runLive(const QStringList &argv, const FixEnvironment &environment) {
    return runPassingLive(argv, environment, {});
}

} // namespace

const FixRunner &FixRunner::live() {
    static const FixRunner runner{&runLive, &ProcessRunner::isExecutable, &runPassingLive};
    return runner;
}

} // namespace tovrel
