/*
 * Repairs the phone tools that a doctor report lists as failing on this Mac. repair probes, maps
 * each wanted failure to an action, lets perform run it, and probes again, so that its closing
 * lines rest on the second check and not on what the fixes claim. Programs are started through the
 * caller's FixRunner with an environment whose PATH is widened first, and their results pass
 * through judged, which either lets a repair go on or ends it with a message. The PATH fix starts
 * no program: it appends a line to ~/.zshrc itself.
 */
#include "AutoFix.h"

#include "FarmDaemon.h"
#include "FarmInstallerCheck.h"
#include "FarmLayout.h"

#include "core/ShownText.h"
#include "core/SmallFile.h"
#include "platform/FileOps.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QProcessEnvironment>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrel::AutoFix {

Q_LOGGING_CATEGORY(lcAutoFix, "io.quorvane.kestrelgrove.autofix")

namespace {

// Stands in when the inherited environment has no PATH or an empty one.
const QString defaultSearchPath = QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");
// Far above any login script; a larger ~/.zshrc is not taken in.
constexpr qint64 shellFileLimit = 1 << 20;
const QString serviceKeepsItsPath = QStringLiteral(
    "The farm's own service keeps its own PATH, so check again after reinstalling it from Settings if this stays listed.");

// "/usr/bin/curl" gives "curl". Without a slash lastIndexOf gives -1, so the cut starts at 0 and
// the whole text comes back.
QString lastComponent(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// What one program of a repair gave back: none when it exited 0, else the
// outcome that ends the repair.
std::optional<FixOutcome> judged(const std::optional<RunResult> &result, const QStringList &argv, const QString &what) {
    // No result means the program did not start, which reads differently from one that ran and
    // exited with an error.
    if (!result)
        return couldNotStart(argv, what);
    if (result->status == 0)
        return std::nullopt;
    // The log gets the program's name and status; its output goes into the outcome for the user.
    qCInfo(lcAutoFix).noquote() << lastComponent(argv.first()) << "exited" << result->status;
    return FixOutcome{false, what + QStringLiteral(" (exit ") + QString::number(result->status) + QLatin1Char(')') +
                                 tail(result->output)};
}

// A value here means stop: callers return it at once, so later steps run only after earlier ones
// exited 0.
std::optional<FixOutcome> step(const FixRunner &runner, const QStringList &argv, const FixEnvironment &env,
                               const QString &what) {
    return judged(runner.run(argv, env), argv, what);
}

FixOutcome succeeded(QString message) { return FixOutcome{true, std::move(message)}; }

FixOutcome performBrew(BrewFormula formula, const FixRunner &runner, const FixEnvironment &env) {
    const QString name = rawValue(formula);
    // Looked up at fixed places and run by its full path, so the step does not hang on what PATH
    // holds.
    const std::optional<QString> brew = brewPath(runner);
    if (!brew)
        return FixOutcome{false, QStringLiteral("Homebrew isn't installed on this Mac, so Tovrel can't install ") + name +
                                     QStringLiteral(" for you yet.")};
    if (auto failed = step(runner, {*brew, QStringLiteral("install"), name}, env,
                           QStringLiteral("Homebrew couldn't install ") + name))
        return *failed;
    return succeeded(QStringLiteral("Installed ") + name + QLatin1Char('.'));
}

// Uses an npm that is already there, and only without one installs Node.js through Homebrew first.
// A Mac with npm but no Homebrew can therefore still be repaired.
FixOutcome performNpm(NpmPackage package, const FixRunner &runner, const QString &home, const FixEnvironment &env,
                      const RepairSettings &settings) {
    const QString name = rawValue(package, settings);
    std::optional<QString> npm;
    for (const QString &candidate : {QStringLiteral("/opt/homebrew/bin/npm"), QStringLiteral("/usr/local/bin/npm"),
                                     home + QStringLiteral("/node/bin/npm")}) {
        // The first match wins, so the Homebrew folders come before the copy under the home
        // folder.
        if (runner.isExecutable(candidate)) {
            npm = candidate;
            break;
        }
    }
    if (!npm) {
        const std::optional<QString> brew = brewPath(runner);
        if (!brew)
            return FixOutcome{false, QStringLiteral("Node.js and Homebrew aren't installed on this Mac, so Tovrel can't "
                                                    "install ") +
                                         name + QStringLiteral(" for you yet.")};
        if (auto failed = step(runner, {*brew, QStringLiteral("install"), QStringLiteral("node")}, env,
                               QStringLiteral("Homebrew couldn't install Node.js, which ") + name + QStringLiteral(" needs")))
            return *failed;
        // Homebrew puts npm beside itself; a missing one shows as the next
        // step's could-not-start.
        npm = FileOps::dropLast(*brew) + QStringLiteral("/npm");
    }
    if (auto failed = step(runner, {*npm, QStringLiteral("install"), QStringLiteral("-g"), name}, env,
                           QStringLiteral("npm couldn't install ") + name))
        return *failed;
    return succeeded(QStringLiteral("Installed ") + name + QLatin1Char('.'));
}

// A folder only this user can enter, for a downloaded installer between its
// download and its run: the shared /tmp would let another user swap the file
// after it was checked. Removed with everything in it when this goes away.
class PrivateFolder {
public:
    // Takes the first of the two variables that names an existing folder, else /tmp. mkdtemp
    // replaces the X's in place, so it needs a writable buffer, and makes the folder with mode
    // 0700. When it fails the path stays empty, which callers must test before using it.
    PrivateFolder() {
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QString base;
        for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            const QString value = env.value(QString::fromLatin1(name));
            if (!value.isEmpty() && FileOps::isDirectory(value)) {
                base = value;
                break;
            }
        }
        if (base.isEmpty())
            base = QStringLiteral("/tmp");
        QByteArray pattern = QFile::encodeName(base + QStringLiteral("/tovrel-uv-XXXXXX"));
        if (::mkdtemp(pattern.data()))
            m_path = QFile::decodeName(pattern);
    }
    ~PrivateFolder() { remove(); }
    // A copy would own the same folder, and the first of the two to go would delete it under the
    // other.
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    const QString &path() const { return m_path; }
    void remove() {
        if (!m_path.isEmpty())
            FileOps::removeTree(m_path); // an error of the removal changes nothing of the repair
        // Clearing the path makes a second call do nothing, so the destructor is harmless after an
        // explicit removal.
        m_path.clear();
    }

private:
    QString m_path;
};

// True only when the file's SHA-256 equals the expected hex text. An empty expectation, a file
// that cannot be opened and a failed read all count as a mismatch, so the installer is not run on
// a doubtful answer.
bool matchesDigest(const QString &file, const QString &expected) {
    if (expected.isEmpty())
        return false;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return false;
    const QString actual = QString::fromLatin1(hash.result().toHex());
    // toHex writes lower case, so the expected text is lowered too and a digest given in capitals
    // still matches.
    if (actual == expected.toLower())
        return true;
    qCWarning(lcAutoFix).noquote() << QStringLiteral("the downloaded Python installer has the digest %1 instead of %2; "
                                                     "it was not run")
                                          .arg(actual, expected.toLower());
    return false;
}

// Installs Python through uv, fetching uv first when it is not in ~/.local/bin. The fetch goes
// download, digest, run, and a failure at one of these ends the repair before the next.
FixOutcome performPython(const FixRunner &runner, const QString &home, const FixEnvironment &env,
                         const RepairSettings &settings) {
    const QString uv = home + QStringLiteral("/.local/bin/uv");
    if (!runner.isExecutable(uv)) {
        PrivateFolder folder;
        if (folder.path().isEmpty())
            return FixOutcome{false, QStringLiteral("Couldn't download the Python installer: no private temporary "
                                                    "folder could be made, so nothing was run.")};
        const QString script = folder.path() + QLatin1Char('/') + FarmLayout::freshName(QStringLiteral("tovrel-uv-install-")) +
                               QStringLiteral(".sh");
        // -f turns an HTTP error into a non-zero exit instead of saving the error page as the
        // script, -L follows redirects, and -sS drops the progress display but keeps error text
        // for the message.
        if (auto failed = step(runner, {QStringLiteral("/usr/bin/curl"), QStringLiteral("-LsSf"), settings.uvInstallerURL,
                                        QStringLiteral("-o"), script},
                               env, QStringLiteral("Couldn't download the Python installer")))
            return *failed;
        // Has to stand between the download and the shell: after the next step the script has
        // already run.
        if (!matchesDigest(script, settings.uvInstallerSHA256))
            return FixOutcome{false, QStringLiteral("The Python installer could not be verified, so nothing was run.")};
        if (auto failed = step(runner, {QStringLiteral("/bin/sh"), script}, env, QStringLiteral("The Python installer stopped")))
            return *failed;
        // The early returns above leave this to the destructor.
        folder.remove();
    }
    // Also the test of the installer's work: if it left no uv at this path, the step ends as
    // could-not-start.
    if (auto failed = step(runner,
                           {uv, QStringLiteral("python"), QStringLiteral("install"), rawValue(PythonVersion::v3_12),
                            QStringLiteral("--default"), QStringLiteral("--preview")},
                           env, QStringLiteral("Couldn't install Python 3.12")))
        return *failed;
    return succeeded(QStringLiteral("Installed Python 3.12."));
}

// Runs the farm's own installer from the first acceptable place in the roots. The child must
// inherit the open descriptor, so this goes through runPassing and judged instead of step.
FixOutcome performFarmInstaller(const FixRunner &runner, const QStringList &roots, const FixEnvironment &env) {
    const std::optional<FarmInstallerCheck::Checked> installer = FarmInstallerCheck::openInRoots(roots);
    if (!installer)
        return FixOutcome{false, FarmInstallerCheck::refusal()};
    // The shell reads the file that was checked, whatever its path names by
    // the time the shell would open it.
    const QStringList argv = installer->command(QStringLiteral("/bin/sh"), {});
    const QString what = QStringLiteral("The farm's installer stopped");
    // A runner without runPassing gives no result, which judged reports as a shell that could not
    // be started.
    const std::optional<RunResult> result =
        runner.runPassing ? runner.runPassing(argv, env, {installer->descriptor()}) : std::nullopt;
    if (auto failed = judged(result, argv, what))
        return *failed;
    return succeeded(QStringLiteral("The farm's installer finished."));
}

// Strips spaces, tabs and carriage returns from both ends, so an indented line or one from a file
// with CRLF endings still compares equal. A line of blanks comes back empty.
QByteArray trimmedLine(QByteArray line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    qsizetype start = 0, end = line.size();
    while (start < end && blank(line.at(start)))
        ++start;
    while (end > start && blank(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

// The whole file; none when it cannot be taken in (a folder, a FIFO or a
// file larger than any login script in its place included), an empty text
// when there is no file. Never waits on what stands at the path.
std::optional<QByteArray> readWhole(const QString &file) {
    SmallFile read = SmallFile::read(file, shellFileLimit);
    // A missing file is no error: the caller then finds no matching line and openForAppend creates
    // the file.
    if (read.kind == SmallFile::Kind::absent)
        return QByteArray();
    if (!read.ok())
        return std::nullopt;
    return std::move(read.bytes);
}

// Opens for appending; a file made here gets 0644 whatever the umask. Never
// waits: a FIFO put in the file's place after it was read is refused.
int openForAppend(const QString &file) {
    // Tries an existing file first, without O_CREAT, so that fchmod below touches only a file made
    // here. For a link to nowhere the first open gives ENOENT, the exclusive create EEXIST and the
    // last try ENOENT again, which the caller reports.
    const QByteArray path = QFile::encodeName(file);
    // With O_NONBLOCK a FIFO without a reader fails at once instead of waiting for one; a FIFO
    // with a reader does open, and the caller's fstat turns it away.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    // O_EXCL makes this succeed only if the file is created by this very call.
    const int made = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made >= 0) {
        ::fchmod(made, 0644);
        return made;
    }
    // Made by someone else meanwhile, or a link to nowhere: one more plain try
    // says which.
    if (errno == EEXIST)
        return ::open(path.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return -1;
}

// write may take fewer bytes than asked, so the loop goes on from what is done, and a call broken
// by a signal is repeated. On false, errno still holds the reason and part of the bytes may be in
// the file.
bool writeAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

FixOutcome notUpdated(int error) {
    return FixOutcome{false, QStringLiteral("Couldn't update ~/.zshrc (") + qt_error_string(error) +
                                 QStringLiteral("), so PATH was not changed.")};
}

} // namespace

// Adds folders behind the inherited PATH, so a program found there before is still found first.
// With PATH "/a" and home "/h" the result is
// "/a:/opt/homebrew/bin:/usr/local/bin:/h/.npm-global/bin:/h/.local/bin".
FixEnvironment environment(const QString &home, const FixEnvironment &base) {
    FixEnvironment env = base;
    const QString inherited = base.value(QStringLiteral("PATH"));
    env.insert(QStringLiteral("PATH"), (inherited.isEmpty() ? defaultSearchPath : inherited) +
                                           QStringLiteral(":/opt/homebrew/bin:/usr/local/bin:") + home +
                                           QStringLiteral("/.npm-global/bin:") + home + QStringLiteral("/.local/bin"));
    return env;
}

FixEnvironment processEnvironment() {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    FixEnvironment env;
    for (const QString &key : system.keys())
        env.insert(key, system.value(key));
    return env;
}

// Ends a failure message: a full stop when the program printed nothing, else a colon and its last
// six non-empty lines. Of 8 lines, mid starts at 8 - 6 = 2 and drops the first two; with 4 lines
// qMax holds the start at 0.
QString tail(const QString &output) {
    if (output.isEmpty())
        return QStringLiteral(".");
    const QStringList lines = ShownText::lines(output, Qt::SkipEmptyParts);
    return QStringLiteral(":\n") + lines.mid(qMax<qsizetype>(0, lines.size() - 6)).join(QLatin1Char('\n'));
}

// Also used by judged for a run without a result; an empty argv shows as "?" since there is no
// first word to name.
FixOutcome couldNotStart(const QStringList &argv, const QString &what) {
    const QString program = argv.isEmpty() ? QStringLiteral("?") : lastComponent(argv.first());
    return FixOutcome{false, what + QStringLiteral(": ") + program +
                                 QStringLiteral(" could not be started, so nothing is known to have changed.")};
}

// Worked out on the first call and kept for the life of the process, so a root that changes later
// is not noticed. The support root comes before the development one.
const QStringList &farmRoots() {
    static const QStringList roots = [] {
        const FarmDaemon &daemon = FarmDaemon::live();
        QStringList out{daemon.supportRoot()};
        if (const std::optional<QString> development = daemon.developmentRoot())
            out.append(*development);
        return out;
    }();
    return roots;
}

FixOutcome perform(const FixAction &action, const FixRunner &runner, const QString &home, const QStringList &roots,
                   const RepairSettings &settings) {
    const FixEnvironment env = environment(home, processEnvironment());
    switch (action.kind) {
    // Nothing is run for guidance, so it counts as not fixed and its text becomes the message.
    case FixAction::Kind::guidance:
        return FixOutcome{false, action.text};
    case FixAction::Kind::unsupported:
        return FixOutcome{false, QStringLiteral("This version of Tovrel can't fix that automatically. Update Tovrel, "
                                                "then check again.")};
    case FixAction::Kind::xcodeTools:
        // Exit 0 says only that the request was accepted. The tools arrive after the user has
        // clicked through the window, hence the wording of the success message.
        if (auto failed = step(runner, {QStringLiteral("/usr/bin/xcode-select"), QStringLiteral("--install")}, env,
                               QStringLiteral("Apple's developer tools installer didn't open")))
            return *failed;
        return succeeded(QStringLiteral("Apple's installer window is open. Click Install, wait for it to finish, then "
                                        "check again."));
    case FixAction::Kind::brew:
        return performBrew(action.formula, runner, env);
    case FixAction::Kind::npmGlobal:
        return performNpm(action.package, runner, home, env, settings);
    case FixAction::Kind::python:
        return performPython(runner, home, env, settings);
    case FixAction::Kind::farmInstaller:
        return performFarmInstaller(runner, roots, env);
    case FixAction::Kind::addToPath:
        return addToShellPath(folder(action.dir, home), home);
    }
    return FixOutcome{};
}

// Repairs the named items that are failing now and returns one line for each, or a single line
// when the first probe fails or nothing named is failing.
QStringList repair(const QStringList &names, const Probe &probe, const FixRunner &runner, const QString &home) {
    const std::optional<FarmDoctorReport> before = probe();
    if (!before)
        return {QStringLiteral("Tovrel couldn't check this Mac's phone tools, so nothing was changed.")};
    QList<FarmDoctorReport::Item> targets;
    // Targets follow the report's order, not that of the names; a name that is not failing is
    // passed over.
    for (const FarmDoctorReport::Item &item : before->failures())
        if (names.contains(item.name))
            targets.append(item);
    if (targets.isEmpty())
        return {QStringLiteral("This Mac's phone tools are working — the cable or the phone itself is the next thing "
                               "to check.")};

    // Runs parallel to targets: entry i is the outcome of target i, so every target must append
    // exactly one.
    QList<FixOutcome> outcomes;
    for (const FarmDoctorReport::Item &target : targets) {
        // A failure with no known action becomes the unsupported one, so it still gets an outcome
        // and a line.
        const FixAction action = FixAction::forItem(target, home).value_or(FixAction::unsupported());
        outcomes.append(perform(action, runner, home, farmRoots()));
    }

    // One probe after all the repairs, so an item that a later repair put right also shows as
    // fixed.
    const std::optional<FarmDoctorReport> after = probe();
    QStringList lines;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QString &name = targets.at(i).name;
        const FixOutcome &outcome = outcomes.at(i);
        // Stays null both when the second probe fails and when its report no longer has the item;
        // the two read as unconfirmed.
        const FarmDoctorReport::Item *now = nullptr;
        if (after) {
            for (const FarmDoctorReport::Item &item : after->items) {
                if (item.name == name) {
                    now = &item;
                    break;
                }
            }
        }
        // The second check outranks the outcome: a repair that failed still reads as fixed if the
        // item now passes. If it does not pass, the line shows the check's detail after a repair
        // that claimed success, else the repair's own message.
        if (!now)
            lines.append(name + QStringLiteral(": ") + outcome.message +
                         QStringLiteral(" Tovrel couldn't check it again afterwards, so it isn't confirmed fixed."));
        else if (now->ok)
            lines.append(name + QStringLiteral(": fixed."));
        else
            lines.append(name + QStringLiteral(": still not working — ") + (outcome.ok ? now->detail : outcome.message));
    }
    return lines;
}

// Homebrew's folder on Apple silicon first, then the one on Intel Macs.
std::optional<QString> brewPath(const FixRunner &runner) {
    for (const QString &candidate : {QStringLiteral("/opt/homebrew/bin/brew"), QStringLiteral("/usr/local/bin/brew")})
        if (runner.isExecutable(candidate))
            return candidate;
    return std::nullopt;
}

std::optional<QString> farmInstaller(const QStringList &roots) { return FarmInstallerCheck::inRoots(roots); }

// Puts the folder on PATH by appending one export line to ~/.zshrc, leaving the text already there
// as it is. A second call finds that line and writes nothing.
FixOutcome addToShellPath(const QString &folder, const QString &home) {
    const QString file = home + QStringLiteral("/.zshrc");
    // $PATH goes into the file as written and is expanded by the shell later; the new folder
    // stands in front of it.
    const QByteArray line = (QStringLiteral("export PATH=\"") + folder + QStringLiteral(":$PATH\"")).toUtf8();
    const std::optional<QByteArray> contents = readWhole(file);
    if (!contents)
        return FixOutcome{false, QStringLiteral("Couldn't read ~/.zshrc, so PATH was not changed.")};
    // Only a whole line equal to the one built above counts, apart from blanks at its ends. The
    // folder added in another spelling is not recognised.
    for (const QByteArray &piece : contents->split('\n'))
        if (!piece.isEmpty() && trimmedLine(piece) == line)
            return FixOutcome{true, folder + QStringLiteral(" is already on your login shell's PATH (~/.zshrc). ") +
                                        serviceKeepsItsPath};

    const int fd = openForAppend(file);
    if (fd < 0)
        return notUpdated(errno);
    struct stat st {};
    // Asks the open descriptor and not the path, since something else may have taken the file's
    // place after readWhole looked at it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FixOutcome{false, QStringLiteral("Couldn't update ~/.zshrc (not a regular file), so PATH was not changed.")};
    }
    // A last line without a line break would run into the new one: "alias a=b" would become "alias
    // a=bexport PATH=...". An empty or new file needs no leading break.
    QByteArray bytes;
    if (!contents->isEmpty() && !contents->endsWith('\n'))
        bytes.append('\n');
    bytes.append(line).append('\n');
    const bool written = writeAll(fd, bytes);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!written)
        return notUpdated(error);
    return FixOutcome{true, QStringLiteral("Added ") + folder + QStringLiteral(" to your login shell's PATH (~/.zshrc). ") +
                                serviceKeepsItsPath};
}

// Quotes twice, for the shell and then for the AppleScript string around it. The argument it's
// becomes 'it'\''s' for the shell and 'it'\\''s' inside the script, which AppleScript reads back
// as the shell's form.
QString adminScript(const QStringList &argv) {
    QStringList quoted;
    for (const QString &arg : argv) {
        QString q = arg;
        q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        quoted.append(QLatin1Char('\'') + q + QLatin1Char('\''));
    }
    QString command = quoted.join(QLatin1Char(' '));
    // Backslashes go first: done after the double quotes, this would double the backslashes just
    // put before them and end the string early.
    command.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    command.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QStringLiteral("do shell script \"") + command + QStringLiteral("\" with administrator privileges");
}

} // namespace tovrel::AutoFix
