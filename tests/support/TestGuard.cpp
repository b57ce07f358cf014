// Runs a test's command and ends whatever the command started once the
// command itself has ended, however it ended: a test program aborted by
// QtTest's own time limit, one that crashed or was killed with SIGKILL never
// stops the simulators, scripts and helpers it started, and those went on
// running (a portal simulator still listened half an hour later).
//
// This program is the child subreaper of everything below it, so a process
// whose parent ends is handed to it rather than to init. When the command has
// ended it kills every process left below it, those handed over and those
// whose parents still run, until none is left, and returns what the command
// returned: its exit code, or its signal raised again. Its own end (ctest
// kills what a test runs past its TIMEOUT with SIGKILL, this program first
// among them) takes the command with it; ctest kills the rest of the tree
// itself. INT, TERM and HUP are passed on to the command.
//
// A QtTest program that checked nothing where it ran, every test function of
// it skipped (or the whole of it, skipped in initTestCase), is counted
// skipped, not passed: the command's standard output passes through this
// program, which reads QtTest's lines on the way, and an exit of 0 under
// which every function was skipped is returned as 77, the skip code ctest is
// told (tovrel_register_test), with the first reason given. A function that
// ran, passed or not, or any failure leaves the command's end as it was.
//
// Usage: tovrel_test_guard command [argument...]

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t commandPid = 0;

void passOn(int signal) {
    if (commandPid > 0)
        ::kill(pid_t(commandPid), signal);
}

struct Child {
    pid_t pid;
    bool running; // not a zombie: it had not ended by itself
};

// The processes whose parent is this one, as /proc lists them.
std::vector<Child> children() {
    std::vector<Child> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    const pid_t self = ::getpid();
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        FILE *stat = std::fopen(path.c_str(), "re");
        if (!stat)
            continue;
        char text[1024];
        const size_t n = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        text[n] = '\0';
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const char *close = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            found.push_back({pid_t(pid), state != 'Z' && state != 'X'});
    }
    ::closedir(proc);
    return found;
}

// A process's command line (its start), for the note of what was left
// running.
std::string commandLine(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    FILE *file = std::fopen(path.c_str(), "re");
    if (!file)
        return "?";
    char text[160] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    std::string out(text, n);
    while (!out.empty() && out.back() == '\0')
        out.pop_back();
    for (char &c : out)
        if (c == '\0' || c == '\n')
            c = ' ';
    return out.empty() ? "?" : out;
}

// The skip code ctest is told for every test (tovrel_register_test).
constexpr int kSkipped = 77;

// What QtTest's lines in the command's output say: how many functions ran
// (passed, failed, expected to fail, blacklisted) and how many were skipped.
// initTestCase and cleanupTestCase pass around functions that may all have
// been skipped, so they count for neither.
class QtTestTally {
public:
    void line(const std::string &text) {
        if (starts(text, "SKIP   : ")) {
            if (m_skips++ == 0)
                m_reason = text.substr(9);
        } else if (starts(text, "PASS   : ")) {
            if (!setUp(text.substr(9)))
                m_ran = true;
        } else if (starts(text, "FAIL!  : ") || starts(text, "XFAIL  : ") || starts(text, "XPASS  : ") ||
                   starts(text, "BPASS  : ") || starts(text, "BFAIL  : ") || starts(text, "BXPASS : ") ||
                   starts(text, "BXFAIL : ")) {
            m_ran = true;
        } else if (starts(text, "Totals: ")) {
            m_totals = true;
        }
    }
    // Whether every function was skipped: there were QtTest totals, some
    // skip among them, and no function ran.
    bool skippedWholly() const { return m_totals && m_skips > 0 && !m_ran; }
    const std::string &reason() const { return m_reason; }

private:
    static bool starts(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }
    // "Class::initTestCase()" or "Class::cleanupTestCase()".
    static bool setUp(const std::string &function) {
        const size_t open = function.find('(');
        const std::string name = function.substr(0, open);
        const size_t colons = name.rfind("::");
        const std::string bare = colons == std::string::npos ? name : name.substr(colons + 2);
        return bare == "initTestCase" || bare == "cleanupTestCase";
    }

    bool m_totals = false;
    bool m_ran = false;
    int m_skips = 0;
    std::string m_reason;
};

// Passes what comes down `from` on to this program's standard output as it
// comes, and tells `tally` its lines. Ends at the end of what comes, or once
// `done` is set and nothing has come for a second: a process that escaped
// this program and kept the pipe open does not hold it.
void passOutputOn(int from, QtTestTally &tally, const std::atomic<bool> &done) {
    std::string line;
    char buffer[65536];
    bool out = true;
    for (;;) {
        pollfd wait = {from, POLLIN, 0};
        const int ready = ::poll(&wait, 1, done ? 1000 : 200);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (done)
                break;
            continue;
        }
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; out && at < n;) {
            const ssize_t written = ::write(STDOUT_FILENO, buffer + at, size_t(n - at));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                out = false; // read on, so the command is never held up
            else
                at += written;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                // QtTest's lines are told apart by their start.
                if (line.size() < 4096)
                    line += buffer[i];
                continue;
            }
            tally.line(line);
            line.clear();
        }
    }
    if (!line.empty())
        tally.line(line);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s command [argument...]\n", argv[0]);
        return 2;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("tovrel_test_guard: PR_SET_CHILD_SUBREAPER");
        return 2;
    }
    const pid_t self = ::getpid();
    struct sigaction pass = {};
    pass.sa_handler = passOn;
    ::sigemptyset(&pass.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &pass, nullptr);

    // A write to an output already gone fails instead of ending this program.
    ::signal(SIGPIPE, SIG_IGN);
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        std::perror("tovrel_test_guard: pipe");
        return 2;
    }

    const pid_t command = ::fork();
    if (command < 0) {
        std::perror("tovrel_test_guard: fork");
        return 2;
    }
    if (command == 0) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            ::signal(signal, SIG_DFL);
        if (::dup2(output[1], STDOUT_FILENO) < 0)
            ::_exit(127);
        // The command ends with this program; had this program already ended
        // before the request took, the command's parent is another by now.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != self)
            ::_exit(127);
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "tovrel_test_guard: %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    commandPid = command;
    ::close(output[1]);
    QtTestTally tally;
    std::atomic<bool> ended{false};
    std::thread passing(passOutputOn, output[0], std::ref(tally), std::cref(ended));

    int status = 0;
    for (;;) {
        int s = 0;
        const pid_t ended = ::waitpid(-1, &s, 0);
        if (ended == command) {
            status = s;
            break;
        }
        if (ended < 0 && errno != EINTR) {
            std::perror("tovrel_test_guard: waitpid");
            return 2;
        }
    }
    commandPid = 0;

    // Killing a process hands its children over to this one: kill what is
    // below until nothing is.
    std::string left;
    std::set<pid_t> noted;
    for (;;) {
        for (const Child &child : children()) {
            if (child.running && noted.insert(child.pid).second)
                left += "\n  " + std::to_string(child.pid) + " " + commandLine(child.pid);
            ::kill(child.pid, SIGKILL);
        }
        const pid_t ended = ::waitpid(-1, nullptr, 0);
        if (ended < 0 && errno == ECHILD)
            break;
    }
    if (!left.empty())
        std::fprintf(stderr, "tovrel_test_guard: ended what the test left running:%s\n", left.c_str());
    ended = true;
    passing.join();
    ::close(output[0]);

    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0 && tally.skippedWholly()) {
            std::printf("skipped: every test function was skipped, the first for: %s\n", tally.reason().c_str());
            std::fflush(stdout);
            return kSkipped;
        }
        return WEXITSTATUS(status);
    }
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    // The command's end, told the way it ended, without a core of this one.
    const rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(signal, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    return 128 + signal;
}
