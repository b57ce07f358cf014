// Every window opens inside the screen it opens on, with each of its
// controls within reach: at its own size where the screen has room for it,
// else at the largest size that fits, its content scrolling where it cannot
// shrink.
//
// Built once and run on three screens (an offscreen screen of its own each,
// see CMakeLists.txt): 1280 by 820, on which the phone window and the wall
// were taller than the screen; a large one, on which every window has its
// own size; and 1024 by 600, smaller than the main and phone windows' least
// sizes. The offscreen windows have a frame two pixels wide on every side.
#include "agent/SaveTaskSheet.h"
#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/Scenes.h"
#include "core/Clock.h"
#include "design/WindowScrollArea.h"
#include "devices/DeviceDetailView.h"
#include "devices/EnrollView.h"
#include "farm/FarmClient.h"
#include "farmservice/WDASetupView.h"
#include "history/RunDetailView.h"
#include "platform/CurlTransfers.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "publishing/PublishPageContext.h"
#include "publishing/TasksModel.h"
#include "publishing/TasksView.h"
#include "screens/PhoneWindow.h"
#include "setup/SetupWizardView.h"

#include "support/LayoutCheck.h"
#include "support/Patience.h"
#include "support/PlainPhoneViews.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

using namespace tovrel;

namespace {

DeviceInfo readyPhone(const QString &key) {
    DeviceInfo d;
    d.key = key;
    d.name = key;
    d.status = QStringLiteral("ready");
    return d;
}

// The size a window is expected at on the screen the test runs on.
struct Sizes {
    QSize at1280x820;
    QSize large;
    QSize at1024x600;

    QSize on(const QScreen *screen) const {
        if (screen->size() == QSize(1280, 820))
            return at1280x820;
        if (screen->size() == QSize(1024, 600))
            return at1024x600;
        return large;
    }
};

} // namespace

Q_DECLARE_METATYPE(Sizes)

namespace {

// Scrolls `area` so that the whole of `control` shows in it, where it can.
void scrollTo(QScrollArea *area, QWidget *control) {
    const QRect at(control->mapTo(area->widget(), QPoint(0, 0)), control->size());
    const auto show = [](QScrollBar *bar, int from, int to, int room) {
        if (to - bar->value() > room)
            bar->setValue(to - room);
        if (from < bar->value())
            bar->setValue(from);
    };
    show(area->horizontalScrollBar(), at.left(), at.right() + 1, area->viewport()->width());
    show(area->verticalScrollBar(), at.top(), at.bottom() + 1, area->viewport()->height());
}

// Brings `control` into view as an operator would, scrolling each area it
// lies in; then whether the whole of it shows inside its window and inside
// every widget it lies in.
bool reachable(QWidget *control) {
    for (QWidget *p = control->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p); area && area->widget() && area->widget()->isAncestorOf(control))
            scrollTo(area, control);
    QCoreApplication::processEvents();
    QWidget *window = control->window();
    const QRect at(control->mapTo(window, QPoint(0, 0)), control->size());
    for (QWidget *p = control->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget())
        if (!QRect(p->mapTo(window, QPoint(0, 0)), p->size()).contains(at))
            return false;
    return true;
}

// The controls shown in `window` that no scroll brings into view.
QStringList outOfReach(QWidget *window) {
    QStringList out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        if (!qobject_cast<QAbstractButton *>(w) && !qobject_cast<QLineEdit *>(w) && !qobject_cast<QPlainTextEdit *>(w) &&
            !qobject_cast<QTextEdit *>(w))
            continue;
        if (!reachable(w))
            out << test::LayoutCheck::describe(w, QStringLiteral("out of reach"), w->accessibleName());
    }
    return out;
}

} // namespace

class WindowSizesTest : public QObject {
    Q_OBJECT

    ManualClock clock;
    std::unique_ptr<FarmClient> farm;
    std::unique_ptr<AppState> state;
    std::unique_ptr<Preferences> prefs;
    CurlTransfers net{"test-transfers"};
    MemorySecretStore secrets;
    ScriptedWebAuthSession web;
    std::unique_ptr<PublishClient> publish;
    RecordingDesktop desktop;

    AppContext context() {
        AppContext c;
        c.farm = farm.get();
        c.appState = state.get();
        c.preferences = prefs.get();
        c.publish = publish.get();
        c.desktop = &desktop;
        return c;
    }

    // Opens `name` as the application does, over a main window the operator
    // works in; the main window itself for "main".
    QWidget *open(const QString &name, MainWindow &main, Scenes &scenes) {
        if (name == QLatin1String("main"))
            return &main;
        if (name == QLatin1String("phone"))
            return scenes.openPhone(QStringLiteral("dev-a"));
        if (name == QLatin1String("wall"))
            return scenes.openWall();
        QDialog *sheet = nullptr;
        if (name == QLatin1String("run sheet")) {
            sheet = new RunDetailView(*farm, desktop, 7, &main);
        } else if (name == QLatin1String("compose")) {
            auto *tasks = new TasksView(PublishPageContext{publish.get(), prefs.get(), &desktop, farm.get()}, &main);
            tasks->model().setComposing(true);
            return tasks->sheet();
        } else if (name == QLatin1String("set up this Mac")) {
            return SetupWizard::open(&main, SetupWizardContext{farm.get(), publish.get(), &desktop, {}});
        } else if (name == QLatin1String("phone details")) {
            sheet = new DeviceDetailDialog(*farm, QStringLiteral("dev-a"), test::plainPhoneViews(), &main);
        } else if (name == QLatin1String("add device")) {
            EnrollModel::Ports ports;
            ports.farmctlPath = [] { return QString(); };
            ports.fileExists = [](const QString &) { return false; };
            sheet = new EnrollDialog(*farm, ports, {}, &main);
        } else if (name == QLatin1String("WebDriverAgent setup")) {
            WDASetupModel::Ports ports;
            ports.farmctlPath = [] { return QString(); };
            ports.run = [](const QString &, const QStringList &) { return std::optional<FarmVersion::Outcome>(); };
            ports.detect = []() -> QCoro::Task<QList<DetectedDevice>> { co_return {}; };
            sheet = new WDASetupDialog(ports, &main);
        } else if (name == QLatin1String("save task")) {
            sheet = new SaveTaskSheet(QStringLiteral("Open the feed"), [](const QString &) {}, [] {}, &main);
        }
        if (sheet) {
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        }
        return sheet;
    }

    // The phone window of dev-a as the fleet page opens it, on screen with
    // `drawer` open; none when it did not come on screen.
    PhoneWindow *openPhone(Scenes &scenes, PhoneWindowDrawer drawer) {
        scenes.setPhoneWindowViews(test::plainPhoneViews());
        QWidget *window = scenes.openPhone(QStringLiteral("dev-a"));
        auto *phone = window->findChild<PhoneWindow *>();
        if (!phone || !QTest::qWaitForWindowExposed(window, test::kPatienceMs))
            return nullptr;
        phone->model()->setActiveDrawer(drawer);
        test::LayoutCheck::layOutPending();
        return phone;
    }

private Q_SLOTS:
    void init() {
        FarmClient::Ports ports;
        ports.clock = &clock;
        farm = std::make_unique<FarmClient>(QUrl(QStringLiteral("http://127.0.0.1:9/")), ports);
        farm->setDevices({readyPhone(QStringLiteral("dev-a"))});
        state = std::make_unique<AppState>();
        prefs = std::make_unique<Preferences>();
        publish = std::make_unique<PublishClient>(net, secrets, web);
    }
    void cleanup() {
        publish.reset();
        prefs.reset();
        state.reset();
        farm.reset();
    }

    void windowsOpenInsideTheScreen_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<Sizes>("sizes");
        // The main window fills a screen of its size; on a smaller one it
        // gives up its least size of 1100 by 700 rather than run past the
        // screen's edges.
        QTest::newRow("main") << QStringLiteral("main") << Sizes{{1276, 816}, {1280, 820}, {1020, 596}};
        QTest::newRow("phone") << QStringLiteral("phone") << Sizes{{880, 816}, {880, 840}, {880, 596}};
        QTest::newRow("wall") << QStringLiteral("wall") << Sizes{{1276, 816}, {1280, 860}, {1020, 596}};
        QTest::newRow("run sheet") << QStringLiteral("run sheet") << Sizes{{560, 620}, {560, 620}, {560, 596}};
        QTest::newRow("compose") << QStringLiteral("compose") << Sizes{{520, 620}, {520, 620}, {520, 596}};
        QTest::newRow("set up this Mac") << QStringLiteral("set up this Mac") << Sizes{{700, 780}, {700, 780}, {700, 596}};
        // As wide as its two columns and the line between them.
        QTest::newRow("phone details") << QStringLiteral("phone details") << Sizes{{841, 720}, {841, 720}, {841, 596}};
        QTest::newRow("add device") << QStringLiteral("add device") << Sizes{{560, 620}, {560, 620}, {560, 596}};
        QTest::newRow("WebDriverAgent setup")
            << QStringLiteral("WebDriverAgent setup") << Sizes{{620, 660}, {620, 660}, {620, 596}};
        // As high as its few lines; no screen is too small for it.
        QTest::newRow("save task") << QStringLiteral("save task") << Sizes{};
    }
    void windowsOpenInsideTheScreen() {
        QFETCH(QString, window);
        QFETCH(Sizes, sizes);
        MainWindowWiring wiring;
        MainWindow main(context(), wiring);
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main, test::kPatienceMs));
        Scenes scenes(*farm);
        scenes.setPhoneWindowViews(test::plainPhoneViews());

        const QPointer<QWidget> opened = open(window, main, scenes);
        QVERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened, test::kPatienceMs));
        QScreen *screen = opened->screen();
        QTRY_VERIFY2_WITH_TIMEOUT(screen->availableGeometry().contains(opened->frameGeometry()),
                                  qPrintable(test::LayoutCheck::rectText(opened->frameGeometry())), test::kPatienceMs);
        if (const QSize expected = sizes.on(screen); expected.isValid())
            QCOMPARE(opened->size(), expected);
        // At its own size a window shows its content as it is, unscrolled.
        if (opened->size() == sizes.large)
            for (const QAbstractScrollArea *area : opened->findChildren<WindowScrollArea *>())
                QVERIFY(!area->horizontalScrollBar()->isVisible() && !area->verticalScrollBar()->isVisible());
        const QStringList faults = outOfReach(opened) + test::LayoutCheck::faults(opened);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A phone window made as narrow as it goes widens when a drawer opens
    // beside its screen, rather than squeeze the drawer or scroll it.
    void openingADrawerWidensANarrowPhoneWindow() {
        Scenes scenes(*farm);
        PhoneWindow *phone = openPhone(scenes, PhoneWindowDrawer::screenOnly);
        QVERIFY(phone);
        QWidget *window = phone->window();
        window->resize(window->minimumSize());
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), window->minimumSize(), test::kPatienceMs);
        const int narrow = window->width();

        phone->model()->setActiveDrawer(PhoneWindowDrawer::controlsDrawer);
        QTRY_VERIFY_WITH_TIMEOUT(window->width() >= phone->minimumSizeHint().width(), test::kPatienceMs);
        QVERIFY(window->width() > narrow);
        auto *area = window->findChild<WindowScrollArea *>();
        QVERIFY(area && !area->horizontalScrollBar()->isVisible());
        QCOMPARE(phone->width(), area->viewport()->width());
    }

    // The phone window's bottom rows, which ran past the bottom of a
    // 1280 by 820 screen, with each drawer open: Take control, the typing
    // row and its Send button.
    void thePhoneWindowsControlsAreInReach_data() {
        QTest::addColumn<int>("drawer");
        for (PhoneWindowDrawer d : PhoneWindowDrawers::allCases())
            QTest::newRow(qPrintable(PhoneWindowDrawers::rawValue(d))) << int(d);
    }
    void thePhoneWindowsControlsAreInReach() {
        QFETCH(int, drawer);
        Scenes scenes(*farm);
        PhoneWindow *phone = openPhone(scenes, PhoneWindowDrawer(drawer));
        QVERIFY(phone);
        QWidget *window = phone->window();
        QTRY_VERIFY_WITH_TIMEOUT(window->screen()->availableGeometry().contains(window->frameGeometry()),
                                 test::kPatienceMs);
        QStringList named;
        for (QWidget *w : window->findChildren<QWidget *>()) {
            const QString name = w->accessibleName();
            if (name == QLatin1String("Take control") || name == QLatin1String("Text to type on device") ||
                (qobject_cast<QAbstractButton *>(w) && static_cast<QAbstractButton *>(w)->text() == QLatin1String("Send"))) {
                named << name;
                QVERIFY2(w->isVisible() && reachable(w), qPrintable(test::LayoutCheck::describe(w, QStringLiteral("out of reach"))));
            }
        }
        QCOMPARE(named.size(), 3);
    }
};

QTEST_MAIN(WindowSizesTest)
#include "WindowSizesTest.moc"
