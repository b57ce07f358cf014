// Every page of the application at a busy farm's size: the whole application
// (KestrelgroveApp, its main window, scenes and sheets) against the farm and
// portal simulators, signed in, visiting each page the way an operator
// reaches it (the sidebar, a card's menu, a click on a card, the View menu,
// a run's row). For each page it prints the longest stall of the main thread
// while the page loads and over several polls after it, against the 100 ms
// target, and the memory held after each. Run by hand:
//
//   build/default/bench/pages/bench_pages [--phones 300] [--tasks 5000] [--triggers 5000]
//       [--approvals 2000] [--jobs 200] [--log-lines 300] [--overflowing] [--log-rate 10]
//       [--polls 3] [--pages fleet,logs,...]
//
// --jobs and --log-lines are what the farm holds; it answers at most what
// each request asks (jobs?limit=200, logs/tail?n=300 on Logs), unless
// --overflowing: then it answers everything it holds, as an older daemon
// does, and the figures show what the application keeps of it, e.g.
//   bench_pages --overflowing --jobs 50000 --log-lines 200000
// It starts itself on a virtual display of its own (scripts/xvfb-test.sh)
// under a session bus with an unlocked keyring, as the walk tests do: the
// application keeps its sign-in in the Secret Service.
//
// A stall is the longest gap between two beats of a 5 ms timer on the main
// thread: the time the event loop could not turn, during which the window
// neither paints nor answers input. A page's load runs from the click that
// opens it until its content shows (the rows, cards or tiles it lists), plus
// half a second for the layouts and paints that follow; its polls are the
// next `--polls` polls of the publishing data (5 s apart), during which the
// farm is polled every 1.5 s. Memory is the resident set (/proc/self/status)
// at the end of each, and the peak over both. The walk's own checks for the
// content run every 20 ms and cost well under a millisecond each.

#include "EventLoop.h"

#include "app/KestrelgroveApp.h"
#include "app/MainWindow.h"
#include "farm/FarmClient.h"
#include "farmviews/ListFailureNotice.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGView.h"
#include "support/AppWalk.h"
#include "support/WalkedApp.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace tovrel;
using test::AppWalk;

namespace {

constexpr double kTargetMs = 100;
constexpr int kBeatMs = 5;
constexpr int kPublishPollMs = 5000;

// ---- the session the application needs ----------------------------------

// Starts this program again on a display of its own, under a session bus
// with an unlocked keyring in a home folder of its own (removed after), as
// tovrel_add_walk_test runs the walks. Returns only when that cannot start.
int restartInSession(int argc, char **argv) {
    const char *script =
        "home=$(mktemp -d) || exit 1; export HOME=\"$home\" XDG_DATA_HOME=\"$home/data\" "
        "XDG_RUNTIME_DIR=\"$home/run\"; mkdir -m 700 \"$home/run\"; eval \"$(printf '\\n' | gnome-keyring-daemon "
        "--unlock --components=secrets)\" >/dev/null; \"$0\" \"$@\"; rc=$?; rm -rf \"$home\"; exit $rc";
    std::vector<char *> args{const_cast<char *>(XVFB_TEST_PATH), const_cast<char *>("1920x1200x24"),
                             const_cast<char *>("dbus-run-session"), const_cast<char *>("--"),
                             const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>(script)};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    setenv("TOVREL_BENCH_PAGES_SESSION", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("TZ", "UTC", 1);
    execv(XVFB_TEST_PATH, args.data());
    std::perror("bench_pages: cannot start " XVFB_TEST_PATH);
    return 1;
}

// ---- what is measured ----------------------------------------------------

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
qint64 statusKiB(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Starts the peak of the resident set (VmHWM) over from what is resident now.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Time the calling thread has waited for a CPU while it could have run (the
// second field of its schedstat), in nanoseconds; -1 where the kernel does
// not say. Read through a descriptor opened on the main thread, which keeps
// naming that thread.
class RunQueueWait {
public:
    RunQueueWait() : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~RunQueueWait() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RunQueueWait(const RunQueueWait &) = delete;
    RunQueueWait &operator=(const RunQueueWait &) = delete;
    qint64 ns() const {
        char text[96];
        const ssize_t n = m_fd < 0 ? -1 : ::pread(m_fd, text, sizeof text - 1, 0);
        if (n <= 0)
            return -1;
        text[n] = 0;
        char *end = nullptr;
        std::strtoll(text, &end, 10);
        const long long waited = std::strtoll(end, &end, 10);
        return waited;
    }

private:
    int m_fd;
};

// The main thread's heartbeat. A stall is the longest gap between two beats,
// less the beat itself: the time the event loop did not turn. On a busy
// machine part of that is the thread waiting for a CPU, which the machine's
// load sets and the application does not: the application's own share of a
// gap leaves that wait out. Until `armed` says so gaps do not count (the
// simulators start with blocking waits of the walk's own).
class StallMeter : public QObject {
public:
    std::function<bool()> armed;
    QElapsedTimer armedAt;

    struct Stalls {
        double wallMs = 0; // the longest gap
        double ownMs = 0;  // the longest gap less the waits for a CPU in it
    };

    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kBeatMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 gap = m_since.nsecsElapsed() - kBeatNs;
            const qint64 waited = m_waits.ns();
            const qint64 waitedInGap = waited >= 0 && m_waited >= 0 ? waited - m_waited : 0;
            m_since.restart();
            m_waited = waited;
            if (armed && !armed())
                return;
            if (armed) {
                armed = nullptr;
                armedAt.start();
            }
            m_wallNs = std::max(m_wallNs, gap);
            m_ownNs = std::max(m_ownNs, gap - waitedInGap);
        });
        m_since.start();
        m_waited = m_waits.ns();
        m_timer.start();
    }
    bool seesWaits() const { return m_waits.ns() >= 0; }
    void reset() {
        m_wallNs = m_ownNs = 0;
        m_since.restart();
        m_waited = m_waits.ns();
    }
    // The longest stalls so far, the gap still open included.
    Stalls longest() const {
        const qint64 open = m_since.nsecsElapsed() - kBeatNs;
        const qint64 waited = m_waits.ns();
        const qint64 waitedInOpen = waited >= 0 && m_waited >= 0 ? waited - m_waited : 0;
        return {double(std::max(m_wallNs, open)) / 1e6, double(std::max(m_ownNs, open - waitedInOpen)) / 1e6};
    }

private:
    static constexpr qint64 kBeatNs = qint64(kBeatMs) * 1'000'000;
    QTimer m_timer;
    QElapsedTimer m_since;
    RunQueueWait m_waits;
    qint64 m_waited = -1;
    qint64 m_wallNs = 0, m_ownNs = 0;
};

struct Figures {
    StallMeter::Stalls stall;
    qint64 residentKiB = 0;
};

struct PageRow {
    QString name;
    bool shown = false;
    qint64 readyMs = 0;
    Figures load, polls;
    qint64 peakKiB = 0;
    QString holds; // what the page's window holds once loaded
    QString note;
};

// ---- driving the application ----------------------------------------------

bool spinnerShown(QWidget *root) {
    return !AppWalk::shownUnder(root, "tovrel::SmallSpinner").isEmpty();
}

// Widgets in `window` and the rows of the lists it shows.
QString holdings(QWidget *window) {
    if (!window)
        return QStringLiteral("-");
    qint64 rows = 0;
    for (QAbstractItemView *v : AppWalk::shownUnder<QAbstractItemView>(window))
        rows += v->model() ? v->model()->rowCount(v->rootIndex()) : 0;
    return QString::number(window->findChildren<QWidget *>().size()) + QStringLiteral(" widgets, ") +
           QString::number(rows) + QStringLiteral(" rows");
}

// What a page says in place of a list the farm's reply did not give (its
// notice's title and reason, cut); empty when it says nothing of the kind.
QString listFailure(QWidget *root) {
    for (ListFailureNotice *notice : AppWalk::shownUnder<ListFailureNotice>(root)) {
        const QString said = notice->titleText() + QStringLiteral(": ") + notice->reasonText();
        return said.size() > 120 ? said.left(120) + QStringLiteral("\u2026") : said;
    }
    return {};
}

QAbstractItemView *listNamed(QWidget *root, const QString &name) {
    for (QAbstractItemView *v : AppWalk::shownUnder<QAbstractItemView>(root))
        if (v->accessibleName() == name)
            return v;
    return nullptr;
}

// One page: how it opens, when it shows its content, the window that holds
// it and how to leave it.
struct Page {
    QString name;
    // What must show before the page can be opened (the fleet for a card's
    // sheet), not measured; none when the page opens from anywhere.
    std::function<bool()> prepare;
    // The click that opens the page; false when it cannot be taken.
    std::function<bool()> open;
    std::function<bool()> ready;
    std::function<QWidget *()> window;
    std::function<void()> leave;
};

class PagesBench {
public:
    PagesBench(test::WalkedApp &walked, StallMeter &meter, int pollMs, int timeoutMs)
        : m_walked(walked), m_meter(meter), m_pollMs(pollMs), m_timeoutMs(timeoutMs),
          m_walk(walked.mainWindow(), nullptr, [timeoutMs] {
              AppWalk::Options o;
              o.timeoutMs = timeoutMs;
              return o;
          }()) {}

    QWidget *main() const { return m_walked.mainWindow(); }
    AppWalk &walk() { return m_walk; }

    // Loads the page and watches its polls.
    PageRow measure(const Page &page) {
        PageRow row;
        row.name = page.name;
        if (page.prepare && !page.prepare()) {
            row.note = QStringLiteral("what it opens from did not show");
            return row;
        }
        runFor(500);
        resetPeak();
        m_meter.reset();
        QElapsedTimer clock;
        clock.start();
        const bool opened = page.open();
        row.shown = opened && waitUntil(page.ready, m_timeoutMs);
        row.readyMs = clock.elapsed();
        if (!opened)
            row.note = QStringLiteral("could not be opened");
        else if (!row.shown)
            row.note = QStringLiteral("its content did not show within ") + QString::number(m_timeoutMs / 1000) +
                       QStringLiteral(" s");
        runFor(500);
        row.load = {m_meter.longest(), statusKiB("VmRSS")};
        QWidget *window = page.window ? page.window() : main();
        row.holds = holdings(window);
        if (const QString said = listFailure(window); !said.isEmpty())
            row.note += (row.note.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("it says \"") + said +
                        QLatin1Char('"');
        finishPolls(row);
        if (page.leave)
            page.leave();
        return row;
    }

    // The polls after a load measured elsewhere (the first page, which
    // loads as the application starts).
    void finishPolls(PageRow &row) {
        m_meter.reset();
        runFor(m_pollMs);
        row.polls = {m_meter.longest(), statusKiB("VmRSS")};
        row.peakKiB = statusKiB("VmHWM");
    }

    bool showSection(const QString &title) {
        for (QAbstractButton *b : AppWalk::shownUnder<QAbstractButton>(main(), "tovrel::SidebarRow"))
            if (b->accessibleName() == title) {
                AppWalk::click(b);
                return true;
            }
        return false;
    }

    QList<QWidget *> phoneCards() const { return AppWalk::shownUnder(main(), "tovrel::DeviceCard"); }

    // Shows a section and waits for `content`.
    bool showing(const QString &title, const std::function<bool()> &content) {
        return showSection(title) && waitUntil(content, m_timeoutMs);
    }
    bool showingFleet() {
        return showing(QStringLiteral("Devices"), [this] { return !phoneCards().isEmpty(); });
    }

    // Activity's filter `name` ("Failed", "All").
    void filterActivity(const QString &name) {
        for (QWidget *w : AppWalk::shownUnder(main()))
            if (w->accessibleName() == QLatin1String("Filter activity"))
                if (QAbstractButton *filter = AppWalk::button(w, name))
                    AppWalk::click(filter);
    }

    // A right click on `widget`, as a desktop sends one, and the menu it brings up.
    QMenu *contextMenu(QWidget *widget) {
        if (!widget)
            return nullptr;
        const QSet<QWidget *> before = AppWalk::shownTopLevels();
        const QPoint at = widget->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &event);
        return qobject_cast<QMenu *>(awaitTopLevel(before, true));
    }

    // Clicks `widget` and waits for the window it brings up.
    QWidget *clickOpening(QWidget *widget, bool popup = false) {
        if (!widget)
            return nullptr;
        const QSet<QWidget *> before = AppWalk::shownTopLevels();
        AppWalk::click(widget);
        return awaitTopLevel(before, popup);
    }
    QWidget *awaitTopLevel(const QSet<QWidget *> &before, bool popup) {
        QWidget *opened = nullptr;
        waitUntil(
            [&] {
                opened = AppWalk::newTopLevel(before);
                return opened && AppWalk::isPopup(opened) == popup;
            },
            m_timeoutMs);
        return opened && AppWalk::isPopup(opened) == popup ? opened : nullptr;
    }

private:
    test::WalkedApp &m_walked;
    StallMeter &m_meter;
    int m_pollMs;
    int m_timeoutMs;
    AppWalk m_walk;
};

// ---- the pages ---------------------------------------------------------------

QList<Page> pagesOf(PagesBench &b) {
    QList<Page> pages;
    // A section is ready once it shows its content, or says why the farm's
    // list could not be had.
    auto section = [&b](const QString &title, std::function<bool()> content) {
        return Page{QString(), nullptr, [&b, title] { return b.showSection(title); },
                    [&b, content] {
                        return !spinnerShown(b.main()) &&
                               (!content || content() || !listFailure(b.main()).isEmpty());
                    },
                    nullptr, nullptr};
    };
    auto named = [](Page p, const QString &name) {
        p.name = name;
        return p;
    };
    auto objectShown = [&b](const char *name) {
        return [&b, name] {
            for (QWidget *w : b.main()->findChildren<QWidget *>(QLatin1String(name)))
                if (w->isVisible())
                    return true;
            return false;
        };
    };
    auto rowsShown = [&b] {
        for (QAbstractItemView *v : AppWalk::shownUnder<QAbstractItemView>(b.main()))
            if (v->model() && v->model()->rowCount(v->rootIndex()) > 0)
                return true;
        return false;
    };

    // The fleet's first card's detail sheet, from its menu's Inspect.
    auto sheet = std::make_shared<QPointer<QWidget>>();
    pages.append({QStringLiteral("phone detail"), [&b] { return b.showingFleet(); },
                  [&b, sheet] {
                      QMenu *menu = b.contextMenu(b.phoneCards().value(0));
                      const QSet<QWidget *> before = AppWalk::shownTopLevels();
                      if (!menu || !b.walk().chooseFromMenu(menu, QStringLiteral("Inspect")))
                          return false;
                      *sheet = b.awaitTopLevel(before, false);
                      return !sheet->isNull();
                  },
                  [sheet] { return *sheet && !spinnerShown(*sheet); }, [sheet] { return sheet->data(); },
                  [&b, sheet] { b.walk().dismiss(*sheet); }});

    // The first card's phone window, once its screen shows a frame.
    auto phone = std::make_shared<QPointer<QWidget>>();
    pages.append({QStringLiteral("phone window"), [&b] { return b.showingFleet(); },
                  [&b, phone] {
                      *phone = b.clickOpening(b.phoneCards().value(0));
                      return !phone->isNull();
                  },
                  [phone] {
                      auto *view = *phone ? (*phone)->findChild<MJPEGView *>() : nullptr;
                      return view && !view->stream()->frame().isNull();
                  },
                  [phone] { return phone->data(); }, [&b, phone] { b.walk().dismiss(*phone); }});

    // The wall, from the View menu's Wall Mode, once its tiles are laid out.
    auto wall = std::make_shared<QPointer<QWidget>>();
    pages.append({QStringLiteral("wall"), nullptr,
                  [&b, wall] {
                      auto *window = qobject_cast<QMainWindow *>(b.main());
                      QMenuBar *bar = window ? window->menuBar() : nullptr;
                      QAction *view = nullptr;
                      for (QAction *a : bar ? bar->actions() : QList<QAction *>{})
                          if (a->text().remove(QLatin1Char('&')) == QLatin1String("View"))
                              view = a;
                      if (!view)
                          return false;
                      const QSet<QWidget *> before = AppWalk::shownTopLevels();
                      QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(view).center());
                      auto *menu = qobject_cast<QMenu *>(b.awaitTopLevel(before, true));
                      const QSet<QWidget *> withMenu = AppWalk::shownTopLevels();
                      if (!menu || !b.walk().chooseFromMenu(menu, QStringLiteral("Wall Mode")))
                          return false;
                      *wall = b.awaitTopLevel(withMenu, false);
                      return !wall->isNull();
                  },
                  [wall] { return *wall && !AppWalk::shownUnder(*wall, "tovrel::WallTile").isEmpty(); },
                  [wall] { return wall->data(); }, [&b, wall] { b.walk().dismiss(*wall); }});

    // The fleet's roam map, from the fleet page's Roam Map.
    pages.append({QStringLiteral("roam map"), [&b] { return b.showingFleet(); },
                  [&b] {
                      QAbstractButton *toggle = AppWalk::button(b.main(), QStringLiteral("Roam Map"));
                      if (toggle)
                          AppWalk::click(toggle);
                      return toggle != nullptr;
                  },
                  [&b] { return !AppWalk::shownUnder(b.main(), "tovrel::FleetRoamMapView").isEmpty(); }, nullptr,
                  [&b] {
                      if (QAbstractButton *back = AppWalk::button(b.main(), QStringLiteral("Phone Grid")))
                          AppWalk::click(back);
                  }});

    // The agent page with its saved-task library open.
    pages.append({QStringLiteral("agent"), nullptr,
                  [&b] {
                      if (!b.showSection(QStringLiteral("Chat")))
                          return false;
                      QAbstractButton *library = nullptr;
                      waitUntil(
                          [&] {
                              for (QAbstractButton *toggle : AppWalk::shownUnder<QAbstractButton>(b.main()))
                                  for (QLabel *l : toggle->findChildren<QLabel *>())
                                      if (l->text().contains(QStringLiteral("Saved Tasks")))
                                          library = toggle;
                              return library != nullptr;
                          },
                          5000);
                      if (library)
                          AppWalk::click(library);
                      return library != nullptr;
                  },
                  [&b] { return !spinnerShown(b.main()) && !AppWalk::shownUnder(b.main(), "tovrel::TaskCard").isEmpty(); },
                  nullptr, nullptr});

    auto jobsListed = [&b] {
        QAbstractItemView *jobs = listNamed(b.main(), QStringLiteral("Jobs"));
        return jobs && jobs->model() && jobs->model()->rowCount() > 0;
    };
    pages.append(named(section(QStringLiteral("Activity"), jobsListed), QStringLiteral("activity")));

    // A failed run's sheet, from its row under Activity's Failed.
    auto run = std::make_shared<QPointer<QWidget>>();
    pages.append({QStringLiteral("run sheet"),
                  [&b, jobsListed] { return b.showing(QStringLiteral("Activity"), jobsListed); },
                  [&b, run] {
                      b.filterActivity(QStringLiteral("Failed"));
                      QAbstractItemView *jobs = listNamed(b.main(), QStringLiteral("Jobs"));
                      if (!jobs || !jobs->model() || jobs->model()->rowCount() == 0)
                          return false;
                      const QModelIndex first = jobs->model()->index(0, 0);
                      jobs->scrollTo(first);
                      const QSet<QWidget *> before = AppWalk::shownTopLevels();
                      QTest::mouseClick(jobs->viewport(), Qt::LeftButton, Qt::NoModifier,
                                        jobs->visualRect(first).center());
                      *run = b.awaitTopLevel(before, false);
                      return !run->isNull();
                  },
                  [run] {
                      if (!*run)
                          return false;
                      for (QWidget *w : (*run)->findChildren<QWidget *>())
                          if (w->isVisible() && w->accessibleName() == QLatin1String("Loading"))
                              return false;
                      return true;
                  },
                  [run] { return run->data(); },
                  [&b, run] {
                      b.walk().dismiss(*run);
                      b.filterActivity(QStringLiteral("All"));
                  }});

    pages.append(named(section(QStringLiteral("Logs"), rowsShown), QStringLiteral("logs")));
    pages.append(named(section(QStringLiteral("Alerts"), nullptr), QStringLiteral("alerts")));
    pages.append(named(section(QStringLiteral("Approvals"), objectShown("ApprovalRow")), QStringLiteral("approvals")));
    pages.append(named(section(QStringLiteral("Tasks"), objectShown("taskRow")), QStringLiteral("tasks")));
    pages.append(named(section(QStringLiteral("Remote"),
                               [&b] {
                                   QWidget *list = b.main()->findChild<QWidget *>(QStringLiteral("RemoteList"));
                                   return list && !AppWalk::shownUnder<QLabel>(list).isEmpty();
                               }),
                       QStringLiteral("remote")));
    pages.append(named(section(QStringLiteral("Settings"), nullptr), QStringLiteral("settings")));
    return pages;
}

// The stall a page is judged by: the application's own share of the gaps
// where the kernel says how long the thread waited for a CPU, else the gaps.
double judged(const PageRow &r, bool ownShare) {
    return ownShare ? std::max(r.load.stall.ownMs, r.polls.stall.ownMs)
                    : std::max(r.load.stall.wallMs, r.polls.stall.wallMs);
}

void printHeader() {
    std::printf("  %-13s %7s  %-17s %-17s %-15s %6s   %-7s %s\n", "page", "ready", "load stall ms", "polls stall ms",
                "RSS MB", "peak", "verdict", "holds once loaded");
    std::printf("  %-13s %7s  %8s %8s %8s %8s %7s %7s %6s\n", "", "ms", "gap", "own", "gap", "own", "load", "polls",
                "MB");
}

void printRow(const PageRow &r, bool ownShare) {
    std::printf("  %-13s %7lld  %8.1f %8.1f %8.1f %8.1f %7.0f %7.0f %6.0f   %-7s %s%s%s\n", qPrintable(r.name),
                (long long)r.readyMs, r.load.stall.wallMs, r.load.stall.ownMs, r.polls.stall.wallMs,
                r.polls.stall.ownMs, double(r.load.residentKiB) / 1024.0, double(r.polls.residentKiB) / 1024.0,
                double(r.peakKiB) / 1024.0, r.shown && judged(r, ownShare) <= kTargetMs ? "PASS" : "FAIL",
                qPrintable(r.holds), r.holds.isEmpty() || r.note.isEmpty() ? "" : "; ", qPrintable(r.note));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("TOVREL_BENCH_PAGES_SESSION"))
        return restartInSession(argc, argv);
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Main-thread stalls and memory of every page at a farm's scale."));
    parser.addHelpOption();
    auto number = [&parser](const char *name, const char *what, const char *fallback) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(what), QStringLiteral("n"),
                             QString::fromLatin1(fallback));
        parser.addOption(o);
        return o;
    };
    const QCommandLineOption phonesOption = number("phones", "Phones in the farm.", "300");
    const QCommandLineOption tasksOption = number("tasks", "Saved tasks.", "5000");
    const QCommandLineOption triggersOption = number("triggers", "Triggers on the saved tasks.", "5000");
    const QCommandLineOption approvalsOption = number("approvals", "Posts waiting for approval.", "2000");
    const QCommandLineOption jobsOption = number("jobs", "Runs the farm holds.", "200");
    const QCommandLineOption linesOption = number("log-lines", "Lines in the farm's log.", "300");
    const QCommandLineOption rateOption = number("log-rate", "Lines a second the farm adds to its log.", "10");
    const QCommandLineOption pollsOption = number("polls", "Publishing polls (5 s apart) after each load.", "3");
    const QCommandLineOption overflowingOption(QStringLiteral("overflowing"),
                                               QStringLiteral("The farm answers all it holds, whatever is asked."));
    const QCommandLineOption pagesOption(QStringLiteral("pages"), QStringLiteral("Only these pages, comma-separated."),
                                         QStringLiteral("names"));
    parser.addOptions({overflowingOption, pagesOption});
    parser.process(app);
    auto value = [&parser](const QCommandLineOption &o, int least, int most) {
        bool ok = false;
        const int v = parser.value(o).toInt(&ok);
        if (!ok || v < least || v > most) {
            std::fprintf(stderr, "--%s takes a whole number from %d to %d\n", qPrintable(o.names().first()), least,
                         most);
            std::exit(2);
        }
        return v;
    };
    const int phones = value(phonesOption, 1, 500);
    const int tasks = value(tasksOption, 0, 100'000);
    const int triggers = value(triggersOption, 0, 100'000);
    const int approvals = value(approvalsOption, 0, 1'000'000);
    const int jobs = value(jobsOption, 0, 1'000'000);
    const int lines = value(linesOption, 0, 1'000'000);
    const int rate = value(rateOption, 0, 100'000);
    const int polls = value(pollsOption, 1, 100);
    const bool overflowing = parser.isSet(overflowingOption);
    const QStringList only = parser.value(pagesOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (triggers > 0 && tasks == 0) {
        std::fprintf(stderr, "triggers need saved tasks to go on\n");
        return 2;
    }

    const QString loadBefore = loadAverage();
    test::WalkedApp::Options options;
    options.phones = phones;
    options.farmArguments = {QStringLiteral("--scale-jobs"), QString::number(jobs), QStringLiteral("--scale-log-lines"),
                             QString::number(lines)};
    if (overflowing)
        options.farmArguments << QStringLiteral("--scale-overflowing");
    options.portalArguments = {QStringLiteral("--scale-approvals"), QString::number(approvals)};
    test::WalkedApp walked(options);

    // The first page loads as the application starts: its stall counts from
    // the gap in which the main window is made.
    StallMeter meter;
    meter.armed = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<MainWindow *>(w))
                return true;
        return false;
    };
    resetPeak();
    if (const QString error = walked.start(); !error.isEmpty()) {
        std::fprintf(stderr, "the application did not start: %s\n", qPrintable(error));
        return 1;
    }
    walked.mainWindow()->resize(1280, 820);
    const int timeoutMs = 60'000;
    PagesBench bench(walked, meter, polls * kPublishPollMs, timeoutMs);
    FarmClient &farm = walked.app().farm();
    PageRow fleet;
    fleet.name = QStringLiteral("fleet");
    fleet.shown = waitUntil([&] { return farm.devices().size() >= phones && !bench.phoneCards().isEmpty(); },
                            timeoutMs);
    if (!fleet.shown)
        fleet.note = QStringLiteral("the fleet did not show within 60 s");
    runFor(500);
    fleet.readyMs = meter.armedAt.isValid() ? meter.armedAt.elapsed() : 0;
    fleet.load = {meter.longest(), statusKiB("VmRSS")};
    fleet.holds = holdings(bench.main());
    fleet.note = fleet.note.isEmpty() ? QStringLiteral("loads as the application starts and signs in; ready counts "
                                                       "from the main window's making")
                                      : fleet.note;

    std::printf("The application's pages with %d phones, %d saved tasks and %d triggers, %d posts waiting for "
                "approval, %d runs and %d log lines held by a farm that %s, %d log lines a second; after each load "
                "%d polls of the publishing data (%d s). Load average %s at the start.\n",
                phones, tasks, triggers, approvals, jobs, lines,
                overflowing ? "answers all it holds whatever is asked" : "keeps to what is asked", rate, polls,
                polls * kPublishPollMs / 1000, qPrintable(loadBefore));
    const bool ownShare = meter.seesWaits();
    std::printf("A stall is the longest gap in the main thread's event loop (a 5 ms beat); \"own\" leaves out "
                "the time the thread waited for a CPU in it, which the machine's load sets. Verdict: %s at most "
                "%.0f ms while the page loads and over its polls.\n",
                ownShare ? "the own share" : "the gap (this kernel does not say how long a thread waits)", kTargetMs);
    printHeader();

    // The saved tasks go in between the first page's load and its polls,
    // outside what is measured.
    if (tasks > 0) {
        const int status = walked.farm().post(QStringLiteral("_sim/library"),
                                              {{QStringLiteral("tasks"), tasks}, {QStringLiteral("triggers"), triggers}});
        if (status != 200)
            fleet.note += QStringLiteral("; the farm refused the library: HTTP ") + QString::number(status);
    }
    if (rate > 0)
        walked.farm().post(QStringLiteral("_sim/logs"), {{QStringLiteral("rate"), rate}});
    bench.finishPolls(fleet);
    QList<PageRow> rows;
    if (only.isEmpty() || only.contains(fleet.name)) {
        printRow(fleet, ownShare);
        rows.append(fleet);
    }
    for (const Page &page : pagesOf(bench)) {
        if (!only.isEmpty() && !only.contains(page.name))
            continue;
        const PageRow row = bench.measure(page);
        printRow(row, ownShare);
        rows.append(row);
    }
    int within = 0;
    for (const PageRow &r : std::as_const(rows))
        within += r.shown && judged(r, ownShare) <= kTargetMs ? 1 : 0;
    std::printf("%d of %lld pages within %.0f ms; load average %s at the end.\n", within, (long long)rows.size(),
                kTargetMs, qPrintable(loadAverage()));
    return 0;
}
