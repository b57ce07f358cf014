#include "platform/WindowActivation.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tovrel::WindowActivation {

namespace {

// How long the window system may take to answer before the request goes
// with the time Qt already knows.
constexpr int answerMs = 2000;

// Sees the notification of one property of one window go by. It lets every
// event through: Qt takes the time from it right after.
class PropertyWatch : public QAbstractNativeEventFilter {
public:
    PropertyWatch(xcb_window_t window, xcb_atom_t atom) : m_window(window), m_atom(atom) {}

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == m_window && notify->atom == m_atom)
            m_seen = true;
        return false;
    }

    bool seen() const { return m_seen; }

private:
    xcb_window_t m_window;
    xcb_atom_t m_atom;
    bool m_seen = false;
};

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

void prepare(QWindow *window) {
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_atom_t atom = internAtom(connection, "_TOVREL_ACTIVATION");
    if (atom == XCB_ATOM_NONE)
        return;
    const auto id = xcb_window_t(window->winId());
    PropertyWatch watch(id, atom);
    QCoreApplication::instance()->installNativeEventFilter(&watch);
    // An empty write changes nothing the operator sees, but the window system
    // answers it with a notification stamped with its time now.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection);
    // Qt keeps that time only once it has handled the notification on this
    // thread, which on a busy machine can be well after a round trip to the
    // server has come back: the request is held until it has.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(answerMs);
    const QDeadlineTimer deadline(answerMs);
    while (!watch.seen() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::instance()->removeNativeEventFilter(&watch);
}

} // namespace tovrel::WindowActivation
