#include "platform/WindowActivation.h"

#include "support/OtherXClient.h"
#include "support/Patience.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace tovrel;

// A window asked to come in front when no input of the operator's led to it
// (the browser's sign-in coming back) gets the keyboard from the window of
// another program that took it last, every time, however busy the machine:
// the X server drops a focus request older than the last focus change.
class WindowActivationTest : public QObject {
    Q_OBJECT

    // Another program on the same display, as the browser is.
    test::OtherXClient browser;

private Q_SLOTS:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QFAIL("needs an X display (the test runs on one of its own)");
        QVERIFY(browser.open(640, 480));
    }

    void comesInFrontOfAnotherProgram() {
        QWidget window;
        window.resize(320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        const auto id = xcb_window_t(window.winId());
        // Each round the other program takes the keyboard first; a request
        // that went out with an older time would be dropped, and the
        // keyboard would stay with it.
        for (int round = 0; round < 30; ++round) {
            browser.focusOn();
            QCOMPARE(browser.focus(), browser.window());
            WindowActivation::request(window.windowHandle());
            QTRY_COMPARE_WITH_TIMEOUT(browser.focus(), id, test::kPatienceMs);
        }
    }

    // A window that goes away while its request waits for the X server's
    // answer leaves nothing behind that could touch it, and the next
    // request, for another window, is answered.
    void aWindowGoneBeforeTheAnswer() {
        QWidget kept;
        kept.resize(320, 240);
        kept.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kept, test::kPatienceMs));
        for (int round = 0; round < 10; ++round) {
            browser.focusOn();
            QCOMPARE(browser.focus(), browser.window());
            auto *gone = new QWidget;
            gone->resize(320, 240);
            gone->show();
            WindowActivation::request(gone->windowHandle());
            delete gone;
            WindowActivation::request(kept.windowHandle());
            QTRY_COMPARE_WITH_TIMEOUT(browser.focus(), xcb_window_t(kept.winId()), test::kPatienceMs);
        }
    }
};

QTEST_MAIN(WindowActivationTest)
#include "WindowActivationTest.moc"
