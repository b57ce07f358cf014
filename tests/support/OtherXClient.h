#pragma once

#include <QList>

#include <xcb/xcb.h>

#include <cstdlib>

namespace tovrel::test {

// Another program on the test's X display, as the browser is: a window of
// its own, which it can raise and give the keyboard at the server's time
// now, and what it sees of the display. Link PkgConfig::TOVREL_XCB.
class OtherXClient {
public:
    OtherXClient() = default;
    OtherXClient(const OtherXClient &) = delete;
    OtherXClient &operator=(const OtherXClient &) = delete;
    ~OtherXClient() {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // Connects and maps its window at the top left, `width` by `height`
    // (0: the screen's). False when the display cannot be reached.
    bool open(uint16_t width = 0, uint16_t height = 0) {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0,
                          width ? width : screen->width_in_pixels, height ? height : screen->height_in_pixels, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
        return true;
    }

    xcb_window_t window() const { return m_window; }

    // Its window above every other.
    void raise() {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(m_connection);
    }

    // Gives `window` (its own by default) the keyboard, as a click there would.
    void focusOn(xcb_window_t window = XCB_NONE) {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window ? window : m_window, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    // The window that has the keyboard.
    xcb_window_t focus() const {
        xcb_get_input_focus_reply_t *reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_NONE);
        std::free(reply);
        return window;
    }

    // The top-level windows from the bottom up.
    QList<xcb_window_t> stacking() const {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        QList<xcb_window_t> out;
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                out.append(children[i]);
        }
        std::free(tree);
        return out;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
};

} // namespace tovrel::test
