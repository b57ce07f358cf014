#include "FarmInstallerCheck.h"

#include "FarmDaemon.h"
#include "FarmLayout.h"

#include "platform/FileOps.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrel::FarmInstallerCheck {

namespace {

// A folder opened only to be looked at and walked through.
#ifdef O_PATH
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool closedToOthers(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const bool ours = st.st_uid == ::getuid() || st.st_uid == 0;
    return ours && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool within(const QString &path, const QString &top) {
    return path == top || path.startsWith(top == QLatin1String("/") ? top : top + QLatin1Char('/'));
}

int openAt(int at, const QByteArray &name, int flags) {
    int fd;
    do {
        fd = ::openat(at, name.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the canonical folder `folder` one component at a time from "/",
// never through a link. Every folder that `strict` names must be closed to
// others, looked at on the descriptor that was opened. Invalid when any step
// fails.
template <typename Strict>
Descriptor walk(const QString &folder, Strict strict) {
    Descriptor at(openAt(AT_FDCWD, "/", folderFlags));
    QString path = QStringLiteral("/");
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0;; ++i) {
        if (!at.ok() || (strict(path) && !closedToOthers(at.get())))
            return Descriptor();
        if (i == parts.size())
            return at;
        at = Descriptor(openAt(at.get(), QFile::encodeName(parts.at(i)), folderFlags));
        path = FarmLayout::child(path == QLatin1String("/") ? QString() : path, parts.at(i));
    }
}

// The farm whose installer an argv names: argv[1] = "<farm>/launchd/install.sh".
std::optional<QString> farmOf(const QStringList &argv) {
    const QString suffix = QLatin1Char('/') + FarmLayout::installer;
    if (argv.size() < 2 || !argv.at(1).endsWith(suffix))
        return std::nullopt;
    return argv.at(1).chopped(suffix.size());
}

} // namespace

Checked::Checked(Checked &&other) noexcept : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)) {}

Checked &Checked::operator=(Checked &&other) noexcept {
    std::swap(m_path, other.m_path);
    std::swap(m_fd, other.m_fd);
    return *this;
}

Checked::~Checked() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList Checked::command(const QString &shell, const QStringList &arguments) const {
    // Sourced by a shell whose "$0" is the installer's path: a script that
    // finds its farm from where it lies still finds it.
    return QStringList{shell, QStringLiteral("-c"), QStringLiteral(". /dev/fd/") + QString::number(m_fd), m_path} +
           arguments;
}

std::optional<Checked> open(const QString &farm) {
    const std::optional<QString> rootReal = FileOps::canonical(FileOps::dropLast(farm));
    const std::optional<QString> farmReal = FileOps::canonical(farm);
    if (!rootReal || !farmReal)
        return std::nullopt;
    const std::optional<QString> installerReal = FileOps::canonical(FarmLayout::child(farm, FarmLayout::installer));
    if (!installerReal || !installerReal->startsWith(*farmReal + QLatin1Char('/')))
        return std::nullopt;
    // A "current" link may lead the farm out of the support root; the root,
    // which holds the link, must be closed to others all the same.
    if (!within(*farmReal, *rootReal) && !walk(*rootReal, [&](const QString &p) { return p == *rootReal; }).ok())
        return std::nullopt;
    const Descriptor folder = walk(FileOps::dropLast(*installerReal), [&](const QString &p) {
        return within(p, *rootReal) || within(p, *farmReal);
    });
    if (!folder.ok())
        return std::nullopt;
    const QString name = installerReal->mid(installerReal->lastIndexOf(QLatin1Char('/')) + 1);
    // Without waiting: a FIFO swapped in would hold the open for ever.
    Descriptor file(openAt(folder.get(), QFile::encodeName(name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!file.ok() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || !closedToOthers(file.get()))
        return std::nullopt;
    // Descriptors 0 to 2 are the child's standard streams: the script must
    // not sit on one of them, which happens when this process lacks one.
    if (file.get() <= STDERR_FILENO) {
        file = Descriptor(::fcntl(file.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!file.ok())
            return std::nullopt;
    }
    return Checked(*installerReal, file.release());
}

std::optional<QString> installer(const QString &farm) {
    const std::optional<Checked> checked = open(farm);
    return checked ? std::optional<QString>(checked->path()) : std::nullopt;
}

std::optional<Checked> openInRoots(const QStringList &roots) {
    for (const QString &root : roots) {
        if (const std::optional<QString> farm = FarmDaemon::installedFarm(root))
            return open(*farm);
    }
    return std::nullopt;
}

std::optional<QString> inRoots(const QStringList &roots) {
    const std::optional<Checked> checked = openInRoots(roots);
    return checked ? std::optional<QString>(checked->path()) : std::nullopt;
}

std::optional<Result<ProcessRunner::Finished>> run(const QStringList &argv, const QProcessEnvironment &environment,
                                                   ProcessRunner &runner) {
    const std::optional<QString> farm = farmOf(argv);
    const std::optional<Checked> checked = farm ? open(*farm) : std::nullopt;
    if (!checked)
        return std::nullopt;
    const QStringList command = checked->command(argv.first(), argv.mid(2));
    ProcessRunner::Request request;
    request.program = command.first();
    request.arguments = command.mid(1);
    request.environment = environment;
    request.passedDescriptors = {checked->descriptor()};
    return runner.run(request);
}

QString refusal() {
    return QStringLiteral("Tovrel couldn't find the farm's own installer in a safe place, so nothing was run. "
                          "Reinstall the farm from Settings.");
}

} // namespace tovrel::FarmInstallerCheck
