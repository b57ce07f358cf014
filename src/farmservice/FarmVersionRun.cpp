// The interpreter search and the script run of FarmVersion.

#include "FarmVersion.h"

#include "TextCut.h"

#include "platform/FileOps.h"
#include "platform/ProcessRunner.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace tovrel::FarmVersion {

namespace {

const QString defaultSearchPath = QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");
// Caps the start of the output kept for the error message; the version search uses its own window,
// so a long banner does not hide a later version line.
constexpr int keptOutputCharacters = 512;
constexpr int versionWindowCharacters = 128;

// The output explains a rejected candidate in the final message; the version is set only if the
// interpreter also exited successfully.
struct Probe {
    QString output;
    std::optional<std::pair<qint64, qint64>> version; // major, minor
};

// The version must fill a whole line. The lookahead for a line break matters while output is
// streaming: a chunk ending in "Python 3.1" is not taken for 3.1 when the next one brings "2.4".
// Suffixes such as "3.13.0rc1" and a final "+" are accepted.
const QRegularExpression &versionPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^Python [0-9]+\\.[0-9]+(?:\\.[0-9]+(?:(?:a|b|rc)[0-9]+)?\\+?)?(?=[\\r\\n])"),
        QRegularExpression::MultilineOption);
    return pattern;
}

std::optional<std::pair<qint64, qint64>> findVersion(const QString &window) {
    const QRegularExpressionMatch match = versionPattern().match(window);
    if (!match.hasMatch())
        return std::nullopt;
    // Skips the 7 characters of "Python ": "Python 3.12.4" leaves "3.12.4", of which the first two
    // pieces give (3, 12). A number too large for 64 bits makes the conversion fail and counts as
    // no version.
    const QStringList pieces = match.captured(0).mid(7).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    bool majorOk = false, minorOk = false;
    const qint64 major = pieces.at(0).toLongLong(&majorOk);
    const qint64 minor = pieces.at(1).toLongLong(&minorOk);
    if (!majorOk || !minorOk)
        return std::nullopt;
    return std::make_pair(major, minor);
}

// Asks a candidate for its version with "-V": a chatty interpreter costs at
// most 512 kept characters and a 128-character window, a silent or hung one
// at most the deadline.
Probe probePython(const QString &candidate, const QProcessEnvironment &environment, const ProbeLimits &limits) {
    ProcessRunner::Request request;
    request.program = candidate;
    request.arguments = {QStringLiteral("-V")};
    request.environment = environment;
    QString kept;
    int keptLength = 0;
    QString window;
    std::optional<std::pair<qint64, qint64>> version;
    // One decoder for the whole output: a read may end inside a character.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Runs for each chunk read. `kept` grows from the start of the output until it is full, while
    // `window` slides along its end; the search comes before the trimming, so a version line early
    // in a large chunk is still found.
    const auto take = [&](const QByteArray &chunk) {
        const QString text = decoder.decode(chunk);
        if (keptLength < keptOutputCharacters) {
            const QString piece = TextCut::first(text, keptOutputCharacters - keptLength);
            kept += piece;
            keptLength += TextCut::length(piece);
        }
        window += text;
        if (!version)
            version = findVersion(window);
        // The leading space stops the cut from creating a false line start: without it, "xPython
        // 3.12" cut just after the "x" would match the pattern.
        if (window.size() > versionWindowCharacters && TextCut::length(window) > versionWindowCharacters)
            window = QLatin1Char(' ') + TextCut::last(window, versionWindowCharacters);
    };
    const Clock &clock = limits.clock ? *limits.clock : Clock::system();
    const Result<ProcessRunner::Streamed> ran = ProcessRunner::live().stream(request, limits.deadlineMs, clock, take);
    if (!ran)
        return {QStringLiteral("Python probe could not start: ") + ran.message(), std::nullopt};
    if (ran->timedOut)
        return {QStringLiteral("Python version probe timed out after 10 seconds"), std::nullopt};
    // A version line that ends the output without a line break still counts
    // once the interpreter has exited.
    if (!version)
        version = findVersion(window + QLatin1Char('\n'));
    Probe probe;
    probe.output = kept.trimmed();
    // A version printed by an interpreter that then failed is discarded, but its output is still
    // kept for the message.
    if (ran->ok())
        probe.version = version;
    return probe;
}

// Compares numbers, not text, so 3.9 is rejected although "9" sorts after "12"; 4.0 is accepted.
bool newEnough(const std::pair<qint64, qint64> &version) {
    return version.first > 3 || (version.first == 3 && version.second >= 12);
}

} // namespace

QStringList extraPythonDirectories(const QString &home) {
    return {home + QStringLiteral("/.local/bin"), QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin")};
}

std::optional<Outcome> run(const QString &farmctlPath, const QStringList &arguments,
                           const QProcessEnvironment &environment, const QStringList &extraPythonDirectories,
                           const ProbeLimits &limits) {
    // Only an unset PATH gets the default. One that is set but empty splits into a single empty
    // entry, which the loop reads as the current folder.
    const QString searchPath = environment.contains(QStringLiteral("PATH")) ? environment.value(QStringLiteral("PATH"))
                                                                           : defaultSearchPath;
    const QStringList searchList = searchPath.split(QLatin1Char(':')) + extraPythonDirectories;

    QSet<QString> seen;
    QStringList records;
    std::optional<QString> accepted;
    for (const QString &entry : searchList) {
        const QString folder = entry.isEmpty() ? QStringLiteral(".") : entry;
        // Relative entries are resolved and the path is cleaned before the duplicate check, so
        // "/usr/bin" and "/usr/bin/" lead to one probe. Symbolic links are not resolved, so two
        // links to one interpreter are probed separately.
        const QString candidate = QDir::cleanPath(QDir::current().absoluteFilePath(folder) + QStringLiteral("/python3"));
        if (seen.contains(candidate))
            continue;
        seen.insert(candidate);
        if (!ProcessRunner::isExecutable(candidate))
            continue;
        const Probe probe = probePython(candidate, environment, limits);
        if (probe.version && newEnough(*probe.version)) {
            accepted = candidate;
            break;
        }
        // Each rejected candidate leaves its reason here, for the message shown when none is
        // accepted.
        records.append(candidate + QStringLiteral(": ") +
                       (probe.output.isEmpty() ? QStringLiteral("no version returned") : probe.output));
    }
    if (!accepted) {
        Outcome none;
        none.status = -1;
        none.output = QStringLiteral("Cannot run farmctl: Python >= 3.12 is required. ") +
                      (records.isEmpty() ? QStringLiteral("No executable python3 found in ") + searchList.join(QLatin1Char(':'))
                                         : records.join(QStringLiteral("; ")));
        return none;
    }

    ProcessRunner::Request request;
    request.program = *accepted;
    request.arguments = QStringList{farmctlPath} + arguments;
    request.environment = environment;
    // Putting the accepted interpreter's folder first lets a "python3" started by the script by
    // name resolve to the same one. This must follow the copy of the environment, which would
    // otherwise overwrite it.
    request.environment.insert(QStringLiteral("PATH"),
                               FileOps::dropLast(*accepted) + QLatin1Char(':') +
                                   searchList.join(QLatin1Char(':')));
    request.inheritInput = true;
    const Result<ProcessRunner::Finished> finished = ProcessRunner::live().run(request);
    // Only a failed launch gives none; a script that ran and exited non-zero is still an outcome.
    if (!finished)
        return std::nullopt;
    Outcome outcome;
    outcome.output = QString::fromUtf8(finished->output).trimmed();
    outcome.status = finished->status;
    outcome.ok = finished->ok();
    return outcome;
}

} // namespace tovrel::FarmVersion
