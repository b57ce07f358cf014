/*
 * Finds out which farm version is in use and whether it can be upgraded, in two ways. The control
 * script is run and its exit status and output are sorted into typed answers, or the daemon's
 * service file is followed to its FARM_DIR and the VERSION file there, with no process started.
 * The classifiers take plain status and text, so they work without running anything. Throughout,
 * "unknown" means that the question was answered without a version, and "error" that the answer
 * could not be had.
 */
#include "FarmVersion.h"

#include "FarmCommand.h"
#include "TextCut.h"

#include "core/SmallFile.h"
#include "platform/PropertyList.h"
#include "platform/SystemdUnitFile.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace tovrel::FarmVersion {

namespace {

// Limits how much of the script's output an error sentence quotes.
constexpr int answerExcerpt = 400;
constexpr int versionFileExcerpt = 64;

QString neverStarted() { return QStringLiteral("farmctl could not be run — the subprocess never started"); }

// Arrays and broken JSON both come back as none, so callers can look up keys without further
// checks.
std::optional<QJsonObject> jsonObject(const QByteArray &bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Python's argparse exits with 2 for every usage error, so the status alone is not enough. The
// quoted word ties the message to this command: a complaint about 'foo' does not mark "upgrade" as
// absent.
bool isCommandAbsent(int status, const QString &output, const QString &command) {
    return status == 2 && output.contains(QStringLiteral("invalid choice: '") + command + QLatin1Char('\''));
}

QString exitedSentence(int status, const QString &output) {
    // Both values go into one arg() call, so a "%1" or "%2" inside the script's output is left as
    // it is; chained calls would substitute into it.
    return QStringLiteral("farmctl exited %1: %2").arg(QString::number(status), TextCut::first(output, answerExcerpt));
}

std::optional<Outcome> runConventionally(const QString &farmctlPath, const QStringList &arguments) {
    return run(farmctlPath, arguments, QProcessEnvironment::systemEnvironment(), extraPythonDirectories(QDir::homePath()));
}

// FARM_DIR of the daemon's service file, or the ReadResult that ends the read.
struct FarmDir {
    // None when the service file sets no FARM_DIR, and also when the file can't be understood; the
    // kind of `stop` tells the two apart.
    std::optional<QString> folder;
    // Counts only when its kind is error. A default ReadResult has kind unknown, which here means
    // that there is nothing to report.
    ReadResult stop;
};

QString unreadableAgent(const QString &path) {
    return QStringLiteral("farmd LaunchAgent is not a readable property list: ") + path;
}

FarmDir farmDirFromPlist(const QByteArray &bytes, const QString &path) {
    const Result<PlistValue> root = PropertyList::read(bytes);
    if (!root || !root->isDict())
        return {std::nullopt, ReadResult::error(unreadableAgent(path))};
    const PlistValue *env = root->member(QStringLiteral("EnvironmentVariables"));
    const PlistValue *dir = env ? env->member(QStringLiteral("FARM_DIR")) : nullptr;
    // A property list without the environment dictionary or the key is no error: the folder stays
    // none and the caller words the answer.
    return {dir ? dir->string() : std::nullopt, {}};
}

FarmDir farmDirFromUnit(const QByteArray &bytes, const QString &path) {
    const Result<SystemdUnitFile> unit = SystemdUnitFile::parse(bytes);
    if (!unit)
        return {std::nullopt, ReadResult::error(unreadableAgent(path))};
    const Result<QMap<QString, QString>> env =
        unit->environment(QStringLiteral("Service"), SystemdUnitFile::Specifiers::current());
    if (!env)
        return {std::nullopt, ReadResult::error(unreadableAgent(path))};
    // Asked first because QMap::value() would return an empty string for a missing key and blur it
    // with a variable set to nothing.
    if (!env->contains(QStringLiteral("FARM_DIR")))
        return {std::nullopt, {}};
    return {env->value(QStringLiteral("FARM_DIR")), {}};
}

// Far above what the farm's installer writes; larger files are not taken in.
constexpr qint64 agentLimit = 1 << 20;
// This is 65,536 bytes, against 1,048,576 for the service file; a dotted version needs only a few
// of them.
constexpr qint64 versionLimit = 1 << 16;

// No file at the path: nothing there, a folder, or a file in a folder's place
// on the way.
bool nothingAt(const SmallFile &file) {
    // The caller reports these cases as unknown and other read failures as errors, so adding a
    // case here changes which of the two the user sees.
    return file.kind == SmallFile::Kind::absent || file.kind == SmallFile::Kind::directory ||
           (file.kind == SmallFile::Kind::failed && file.error == ENOTDIR);
}

// An empty piece would pass, so the caller splits with SkipEmptyParts. QChar::isNumber accepts
// every Unicode number character, not just 0 to 9.
bool allNumeric(const QString &piece) {
    for (const char32_t c : piece.toUcs4())
        if (!QChar::isNumber(c))
            return false;
    return true;
}

} // namespace

// The absence test must come before the general status test, because an absent command also exits
// non-zero: status 2 with "invalid choice: 'version'" becomes commandAbsent, while status 2 with
// other text becomes an error.
ReadResult classify(int status, const QString &output, const QString &command) {
    if (isCommandAbsent(status, output, command))
        return ReadResult::commandAbsent();
    if (status != 0)
        return ReadResult::error(exitedSentence(status, output));
    const QByteArray bytes = output.toUtf8();
    const std::optional<QJsonObject> object = jsonObject(bytes);
    if (!object)
        return ReadResult::error(QStringLiteral("farmctl exited 0 but did not answer the JSON `") + command +
                                 QStringLiteral("` returns: ") + TextCut::first(output, answerExcerpt));
    if (const std::optional<QString> version = parseJSON(bytes))
        return ReadResult::value(*version);
    // From here the script did answer with an object, so a missing version is unknown and not an
    // error; the layout, if given, is added as a hint.
    QString why = QStringLiteral("the farm reported no version");
    const QJsonValue layout = object->value(QStringLiteral("layout"));
    if (layout.isString())
        why += QStringLiteral(" (") + layout.toString() + QStringLiteral(" layout)");
    return ReadResult::unknown(why);
}

std::optional<QString> parseJSON(const QByteArray &bytes) {
    const std::optional<QJsonObject> object = jsonObject(bytes);
    if (!object)
        return std::nullopt;
    // The order is the precedence, and an unusable value falls through: {"version": "",
    // "farm_version": "1.4"} gives "1.4".
    for (const QString &key : {QStringLiteral("version"), QStringLiteral("farm_version")}) {
        const QJsonValue value = object->value(key);
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return std::nullopt;
}

// The one routine behind read() and upgrade(): run a command, then classify
// its answer with the command word.
template <typename Answer>
Answer runAndClassify(const QString &farmctlPath, const QStringList &arguments, const QString &command,
                      Answer (*classifier)(int, const QString &, const QString &)) {
    // None covers only an interpreter that failed to start. When no suitable Python is found, the
    // outcome has status -1 and its explanation reaches the classifier as ordinary output, ending
    // as an error.
    const std::optional<Outcome> outcome = runConventionally(farmctlPath, arguments);
    if (!outcome)
        return Answer::error(neverStarted());
    return classifier(outcome->status, outcome->output, command);
}

ReadResult read(const QString &farmctlPath) {
    return runAndClassify(farmctlPath, FarmCommand::version(), QStringLiteral("version"), &classify);
}

// Does not share runAndClassify because help output is plain text: exit status 0 alone proves that
// the command exists, and the output is read only on failure.
CommandAvailability upgradeAvailability(const QString &farmctlPath) {
    const QString command = QStringLiteral("upgrade");
    const std::optional<Outcome> outcome = runConventionally(farmctlPath, FarmCommand::upgradeHelp());
    if (!outcome)
        return CommandAvailability::error(neverStarted());
    if (outcome->status == 0)
        return CommandAvailability::available();
    if (isCommandAbsent(outcome->status, outcome->output, command))
        return CommandAvailability::commandAbsent();
    return CommandAvailability::error(QStringLiteral("farmctl upgrade --help exited %1: %2")
                                          .arg(QString::number(outcome->status), TextCut::first(outcome->output, answerExcerpt)));
}

UpgradeResult upgrade(const QString &farmctlPath) {
    return runAndClassify(farmctlPath, FarmCommand::upgrade(), QStringLiteral("upgrade"), &upgradeClassify);
}

// Follows the same order as classify up to the JSON check. After that, an object whose "ok" is
// missing or false is a refusal carrying the script's answer, not an error.
UpgradeResult upgradeClassify(int status, const QString &output, const QString &command) {
    if (isCommandAbsent(status, output, command))
        return UpgradeResult::commandAbsent();
    if (status != 0)
        return UpgradeResult::error(exitedSentence(status, output));
    const std::optional<QJsonObject> object = jsonObject(output.toUtf8());
    if (!object)
        return UpgradeResult::error(QStringLiteral("farmctl exited 0 but did not answer the JSON `upgrade` returns: ") +
                                    TextCut::first(output, answerExcerpt));
    const std::optional<QString> answer = output.isEmpty() ? std::nullopt : std::optional<QString>(output);
    const QJsonValue ok = object->value(QStringLiteral("ok"));
    // Only the JSON true reports an upgrade; "true" as text or 1 do not.
    if (ok.isBool() && ok.toBool())
        return UpgradeResult::ok(answer);
    return UpgradeResult::refused(answer);
}

ReadResult daemonVersion(const QString &agentPath) {
    // Neither file is waited on: a FIFO at either path would hold a worker
    // for good, and the application's quit with it.
    const SmallFile agent = SmallFile::read(agentPath, agentLimit);
    // Must precede the ok() test, or a daemon that was simply not registered would be reported as
    // an unreadable file.
    if (nothingAt(agent))
        return ReadResult::unknown(QStringLiteral("no farmd LaunchAgent at %1 — the daemon is not registered").arg(agentPath));
    if (!agent.ok())
        return ReadResult::error(QStringLiteral("farmd LaunchAgent exists but could not be read: ") + agentPath);
    const QByteArray &bytes = agent.bytes;

    // The path's ending alone picks the format; the content is not sniffed.
    const FarmDir dir = agentPath.endsWith(QLatin1String(".plist")) ? farmDirFromPlist(bytes, agentPath)
                                                                     : farmDirFromUnit(bytes, agentPath);
    if (!dir.folder && dir.stop.kind == ReadResult::Kind::error)
        return dir.stop;
    // An empty FARM_DIR must stop here too: joined with "/VERSION" it would point at the root of
    // the file system.
    if (!dir.folder || dir.folder->isEmpty())
        return ReadResult::unknown(QStringLiteral("farmd's plist carries no FARM_DIR — an older installer wrote it"));

    const QString farmDir = *dir.folder;
    // Cleaning removes the doubled slash when FARM_DIR ends in one: "/opt/farm/" leads to
    // "/opt/farm/VERSION".
    const QString versionPath = QDir::cleanPath(farmDir + QStringLiteral("/VERSION"));
    const SmallFile version = SmallFile::read(versionPath, versionLimit);
    if (nothingAt(version))
        return ReadResult::unknown(QStringLiteral("the daemon's payload at %1 carries no VERSION file").arg(farmDir));
    const QString unreadable = QStringLiteral("the daemon's VERSION exists but could not be read: ") + versionPath;
    if (!version.ok())
        return ReadResult::error(unreadable);
    // Stateless makes a character cut off at the end of the file an error instead of input held
    // back for a next chunk. hasError() means something only after the text has been decoded.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(version.bytes);
    if (decoder.hasError())
        return ReadResult::error(unreadable);

    const QString trimmed = text.trimmed();
    const QStringList pieces = trimmed.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // "1.4.2" has three numeric pieces and passes. "7" has only one, and "1.4-beta" fails on
    // "4-beta"; both are quoted back as unknown.
    if (pieces.size() >= 2 && std::all_of(pieces.begin(), pieces.end(), allNumeric))
        return ReadResult::value(trimmed);
    return ReadResult::unknown(QStringLiteral("VERSION at %1 does not hold a version: %2")
                                   .arg(farmDir, TextCut::first(trimmed, versionFileExcerpt)));
}

} // namespace tovrel::FarmVersion
