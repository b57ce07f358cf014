#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/MenuBarExtra.h"
#include "app/NavCommands.h"
#include "app/Scenes.h"
#include "core/Clock.h"
#include "devices/DeviceCard.h"
#include "devices/DeviceRow.h"
#include "devices/DevicesView.h"
#include "farm/FarmClient.h"
#include "platform/Preferences.h"
#include "platform/SingleInstance.h"
#include "support/OtherXClient.h"
#include "support/Patience.h"
#include "support/PlainPhoneViews.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QtConcurrent>

#include <functional>
#include <memory>

using namespace tovrel;

namespace {

// What the X server and Qt take to pass a change on, on a busy machine.
constexpr int xMs = test::kPatienceMs;

QAction *actionNamed(const QMenu *menu, const QString &text) {
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Presses and releases the mouse on `text` in a menu that is open, as the
// operator does: through the menu's own window.
bool clickMenuLine(QMenu *menu, const QString &text) {
    QAction *line = actionNamed(menu, text);
    if (!line || !QTest::qWaitForWindowExposed(menu, xMs))
        return false;
    const QPoint at = menu->actionGeometry(line).center();
    QTest::mouseMove(menu->windowHandle(), at);
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, at);
    return true;
}

} // namespace

// Every way the operator (or a second start of the app) brings a window
// forward, on a real X display with another program's window in front
// holding the keyboard, as the browser does after the sign-in: the window
// comes up above it with the keyboard, and the action that asked for it
// returns without handling any other event first. An event loop spun under
// the action ran timers, replies and deferred deletes under its caller: the
// card's actions menu, deleted when it closes, was freed under its own
// "Open Full Screen".
class WindowForwardTest : public QObject {
    Q_OBJECT

    // Another program on the same display, as the browser is.
    test::OtherXClient browser;

    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<FarmClient> farm;
    std::unique_ptr<AppState> state;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<Scenes> scenes;
    std::unique_ptr<NavCommands::Actions> commands;
    QPointer<MainWindow> main;
    std::unique_ptr<DevicesView> fleet;
    QList<QPointer<MainWindow>> mainWindows;
    // Actions that handled another event before they returned.
    QStringList nested;

    // `action` as the application wires it, noting when another event was
    // handled before it returned: an event loop ran under it.
    template <typename... Args>
    std::function<void(Args...)> watched(const QString &name, std::function<void(Args...)> action) {
        return [this, name, action](Args... args) {
            auto handled = std::make_shared<bool>(false);
            QMetaObject::invokeMethod(qApp, [handled] { *handled = true; }, Qt::QueuedConnection);
            action(args...);
            if (*handled)
                nested.append(name);
        };
    }

    bool aboveTheBrowser(const QWidget *window) const {
        const QList<xcb_window_t> order = browser.stacking();
        return order.indexOf(xcb_window_t(window->winId())) > order.indexOf(browser.window());
    }

private Q_SLOTS:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QFAIL("needs an X display (the test runs on one of its own)");
        QVERIFY(browser.open());
    }

    void init() {
        nested.clear();
        clock = std::make_unique<ManualClock>();
        FarmClient::Ports ports;
        ports.clock = clock.get();
        farm = std::make_unique<FarmClient>(QUrl(QStringLiteral("http://127.0.0.1:9/")), ports);
        QList<DeviceInfo> phones;
        for (const QString &key : {QStringLiteral("dev-a"), QStringLiteral("dev-b"), QStringLiteral("dev-c")}) {
            DeviceInfo phone;
            phone.key = key;
            phone.name = key;
            phone.status = QStringLiteral("ready");
            phones.append(phone);
        }
        farm->setDevices(phones);
        state = std::make_unique<AppState>();
        prefs = std::make_unique<Preferences>();
        scenes = std::make_unique<Scenes>(*farm);
        scenes->setPhoneWindowViews(test::plainPhoneViews());
        commands = std::make_unique<NavCommands::Actions>(
            *state, watched(QStringLiteral("openWall"), std::function<void()>([this] { scenes->openWall(); })));
        scenes->setCommands(commands.get());

        AppContext c;
        c.farm = farm.get();
        c.appState = state.get();
        c.preferences = prefs.get();
        c.commands = commands.get();
        MainWindowWiring wiring;
        wiring.ports.requestNotifications = [] {};
        wiring.ports.startFarmPoll = [] {};
        wiring.ports.migrateLegacySettings = [](const QString &) {};
        wiring.ports.configure = [](const QString &, const QString &) {};
        wiring.ports.configureAPI = [](const QString &) {};
        wiring.ports.restoreSession = []() -> QCoro::Task<void> { co_return; };
        wiring.ports.startMachineLink = [] {};
        main = new MainWindow(c, wiring);
        mainWindows = {main};
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main, xMs));

        // The fleet page as the main window shows it, opening phones as the
        // application has it do.
        DevicesView::Ports p;
        p.openPhone = watched(QStringLiteral("openPhone"),
                              std::function<void(const QString &)>([this](const QString &key) { scenes->openPhone(key); }));
        p.detailViews = test::plainPhoneViews();
        p.ownerSetupNeeded = [] { return false; };
        fleet = std::make_unique<DevicesView>(*farm, p);
        fleet->resize(1000, 700);
        fleet->show();
        QVERIFY(QTest::qWaitForWindowExposed(fleet.get(), xMs));
        QTRY_COMPARE_WITH_TIMEOUT(fleet->phoneRow()->cards().size(), 3, xMs);

        // The browser above every window of the app, with the keyboard.
        browser.raise();
        browser.focusOn();
        QTRY_COMPARE_WITH_TIMEOUT(browser.focus(), browser.window(), xMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeWindow(), xMs);
    }

    void cleanup() {
        fleet.reset();
        delete main.data();
        scenes.reset();
        commands.reset();
        prefs.reset();
        state.reset();
        farm.reset();
        clock.reset();
    }

    void everyWayComesInFrontAtOnce_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("from");   // the window with the keyboard: "fleet", "main" or "browser"
        QTest::addColumn<QString>("window"); // the window that comes forward: "main", "wall" or a phone's key
        QTest::newRow("a card's click") << QStringLiteral("card click") << QStringLiteral("fleet") << QStringLiteral("dev-a");
        QTest::newRow("Open Full Screen in a card's menu")
            << QStringLiteral("card menu") << QStringLiteral("fleet") << QStringLiteral("dev-a");
        QTest::newRow("Pop Out All") << QStringLiteral("pop out all") << QStringLiteral("fleet") << QStringLiteral("dev-c");
        QTest::newRow("Wall Mode in the View menu")
            << QStringLiteral("view menu") << QStringLiteral("main") << QStringLiteral("wall");
        QTest::newRow("Ctrl+Shift+F") << QStringLiteral("key") << QStringLiteral("main") << QStringLiteral("wall");
        QTest::newRow("the tray icon's click") << QStringLiteral("tray") << QStringLiteral("browser") << QStringLiteral("main");
        QTest::newRow("a second start with the sign-in's callback")
            << QStringLiteral("callback") << QStringLiteral("browser") << QStringLiteral("main");
        QTest::newRow("a plain second start")
            << QStringLiteral("second start") << QStringLiteral("browser") << QStringLiteral("main");
    }
    void everyWayComesInFrontAtOnce() {
        QFETCH(QString, way);
        QFETCH(QString, from);
        QFETCH(QString, window);
        const auto bringMain = [this] { MainWindow::bringForward(mainWindows); };
        // The operator works in one of the app's windows, still behind the
        // browser; or the browser has the keyboard.
        if (from != QLatin1String("browser")) {
            QWidget *start = from == QLatin1String("main") ? static_cast<QWidget *>(main.data()) : fleet.get();
            browser.focusOn(xcb_window_t(start->winId()));
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), start, xMs);
        }

        if (way == QLatin1String("card click")) {
            QTest::mouseClick(fleet->phoneRow()->cards().first(), Qt::LeftButton, {}, QPoint(150, 200));
        } else if (way == QLatin1String("card menu")) {
            DeviceCard *card = fleet->phoneRow()->cards().first();
            QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(40, 40), card->mapToGlobal(QPoint(40, 40)));
            QApplication::sendEvent(card, &press);
            QPointer<QMenu> menu = fleet->findChild<QMenu *>();
            QVERIFY(menu);
            QVERIFY(clickMenuLine(menu, QStringLiteral("Open Full Screen")));
            QTRY_VERIFY_WITH_TIMEOUT(!menu, xMs); // the menu is gone once closed
        } else if (way == QLatin1String("pop out all")) {
            fleet->popOutAllButton()->click();
            QCOMPARE(scenes->openPhoneWindows(), 3);
        } else if (way == QLatin1String("view menu")) {
            QMenu *view = nullptr;
            for (QAction *a : main->menuBar()->actions())
                if (a->text() == QLatin1String("View"))
                    view = a->menu();
            QVERIFY(view);
            view->popup(main->mapToGlobal(QPoint(40, 40)));
            QVERIFY(clickMenuLine(view, QStringLiteral("Wall Mode")));
        } else if (way == QLatin1String("key")) {
            QTest::keyClick(main, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        } else if (way == QLatin1String("tray")) {
            MenuBarExtra tray(*farm, watched(QStringLiteral("tray"), std::function<void()>(bringMain)));
            Q_EMIT tray.trayIcon()->activated(QSystemTrayIcon::Trigger);
        } else {
            // The running instance hears from a second start on its socket,
            // wired as the application wires it.
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("instance"));
            SingleInstance running(path);
            QCOMPARE(running.start(QString()), SingleInstance::Start::run);
            connect(&running, &SingleInstance::urlReceived, this,
                    watched(QStringLiteral("urlReceived"), std::function<void(const QString &)>(
                                                               [bringMain](const QString &) { bringMain(); })));
            connect(&running, &SingleInstance::showRequested, this,
                    watched(QStringLiteral("showRequested"), std::function<void()>(bringMain)));
            const QString text = way == QLatin1String("callback")
                                     ? QStringLiteral("tovrel://auth/callback?code=c&state=s")
                                     : QString();
            auto second = QtConcurrent::run([path, text] { return SingleInstance::handOver(path, text, xMs); });
            QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 2 * xMs);
            QCOMPARE(second.result(), SingleInstance::Handover::taken);
        }

        QPointer<QWidget> target;
        if (window == QLatin1String("main"))
            target = main.data();
        else if (window == QLatin1String("wall"))
            target = scenes->wallWindow();
        else
            target = scenes->phoneWindow(window);
        QVERIFY(target);
        QCOMPARE(nested, QStringList());
        QVERIFY(target->isVisible());
        QVERIFY(!target->isMinimized());
        QTRY_VERIFY_WITH_TIMEOUT(aboveTheBrowser(target), xMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser.focus(), xcb_window_t(target->winId()), xMs);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), target.data(), xMs);
    }
};

QTEST_MAIN(WindowForwardTest)
#include "WindowForwardTest.moc"
