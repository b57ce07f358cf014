#include "platform/WindowActivation.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace tovrel;

// A window asked to come in front when no input of the operator's led to it
// (the browser's sign-in coming back) gets the keyboard from the window of
// another program that took it last, every time, however busy the machine:
// the X server drops a focus request older than the last focus change.
class WindowActivationTest : public QObject {
    Q_OBJECT

    // Another program on the same display, as the browser is.
    xcb_connection_t *other = nullptr;
    xcb_window_t browser = 0;

    xcb_window_t focus() const {
        xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr);
        const xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_NONE);
        std::free(reply);
        return window;
    }

private Q_SLOTS:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        other = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
        browser = xcb_generate_id(other);
        xcb_create_window(other, XCB_COPY_FROM_PARENT, browser, screen->root, 0, 0, 640, 480, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(other, browser);
        xcb_flush(other);
    }

    void cleanupTestCase() {
        if (other)
            xcb_disconnect(other);
    }

    void comesInFrontOfAnotherProgram() {
        QWidget window;
        window.resize(320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto id = xcb_window_t(window.winId());
        // Each round the other program takes the keyboard first; a request
        // that went out with an older time would be dropped, and the
        // keyboard would stay with it.
        for (int round = 0; round < 30; ++round) {
            xcb_set_input_focus(other, XCB_INPUT_FOCUS_PARENT, browser, XCB_CURRENT_TIME);
            QCOMPARE(focus(), browser);
            WindowActivation::prepare(window.windowHandle());
            window.raise();
            window.activateWindow();
            QTRY_COMPARE_WITH_TIMEOUT(focus(), id, 10000);
        }
    }
};

QTEST_MAIN(WindowActivationTest)
#include "WindowActivationTest.moc"
