#include "platform/WindowActivation.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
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

// One request waiting for the X server's answer to a property written to
// its window. It sees every native event go by and lets each through: Qt
// takes the time from the answer right after this has seen it, so the
// request itself goes out from the event queue, once that has happened.
// It belongs to the window (gone with it, its filter with it) and ends
// itself once it is done.
class PendingActivation : public QObject, public QAbstractNativeEventFilter {
public:
    PendingActivation(QWindow *window, xcb_window_t id, xcb_atom_t atom)
        : QObject(window), m_window(window), m_id(id), m_atom(atom) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        QTimer::singleShot(answerMs, this, [this] { finish(); });
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
        if (m_answered || type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == m_id && notify->atom == m_atom) {
            m_answered = true;
            QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
        }
        return false;
    }

    // A later request took this one's place: it asks for nothing.
    void drop() {
        m_window = nullptr;
        finish();
    }

private:
    void finish() {
        if (m_done)
            return;
        m_done = true;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        deleteLater();
        if (m_window)
            m_window->requestActivate();
    }

    QPointer<QWindow> m_window;
    xcb_window_t m_id;
    xcb_atom_t m_atom;
    bool m_answered = false;
    bool m_done = false;
};

QPointer<PendingActivation> waiting;

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

void request(QWindow *window) {
    if (!window)
        return;
    if (waiting)
        waiting->drop();
    auto *x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    const xcb_atom_t atom = connection ? internAtom(connection, "_TOVREL_ACTIVATION") : xcb_atom_t(XCB_ATOM_NONE);
    if (atom == XCB_ATOM_NONE) {
        window->requestActivate();
        return;
    }
    const auto id = xcb_window_t(window->winId());
    waiting = new PendingActivation(window, id, atom);
    // An empty write changes nothing the operator sees, but the window system
    // answers it with a notification stamped with its time now.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection);
}

} // namespace tovrel::WindowActivation
