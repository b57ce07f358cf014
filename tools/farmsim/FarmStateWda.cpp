// Each phone's WebDriverAgent, as the console's control client meets it.
#include "FarmState.h"

#include "PhoneScreen.h"

#include <QJsonDocument>
#include <QUuid>

namespace farmsim {

namespace {

// Wraps a result in the JSON envelope shared by every WebDriver answer here: the result under
// "value" beside a "sessionId", which is JSON null, not an empty string, when no session is named.
SimReply wdaValue(const QJsonValue &value, const QString &sid = {}) {
    QJsonObject o{{QStringLiteral("value"), value}};
    o.insert(QStringLiteral("sessionId"), sid.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(sid));
    return SimReply::json(o);
}

// Builds on wdaValue, so an error has the same envelope with an object holding "error" and
// "message" as its value. The status is set afterwards because the helper takes none.
SimReply wdaError(int status, const QString &error, const QString &message, const QString &sid = {}) {
    SimReply r = wdaValue(QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("message"), message}}, sid);
    r.status = status;
    return r;
}

} // namespace

// Answers one WebDriver request for the phone with this key. The checks run in a fixed order:
// phone, body, endpoints that need no session, then endpoints under a session. Whatever matches
// nothing falls through to the 404 at the end.
SimReply FarmState::handleWda(const QString &key, const QString &method, const QString &rawPath, const QByteArray &rawBody) {
    SimPhone *p = nullptr;
    // Iterates by reference so that p points at the stored phone; sessions and touches recorded
    // below must land there, not in a copy.
    for (SimPhone &q : m_phones)
        if (q.key == key)
            p = &q;
    // An unknown phone and one whose WebDriverAgent is down look the same to the client: no
    // WebDriver error, just a reply with status 0.
    if (!p || !p->wdaUp())
        return SimReply{0, {}, true};

    // All leading slashes go, so "/status" and "//status" both become "status". A trailing slash
    // stays and counts as part of the path.
    QString path = rawPath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const QStringList parts = path.split(QLatin1Char('/'));
    QJsonObject body;
    // The body is parsed before any routing, so malformed JSON, or an array, gets a 400 on every
    // endpoint, "status" included. An empty or blank body is fine and leaves an empty object.
    if (!rawBody.trimmed().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(rawBody);
        if (!doc.isObject())
            return wdaError(400, QStringLiteral("invalid argument"), QStringLiteral("The body is not a JSON object."));
        body = doc.object();
    }
    const bool post = method == QLatin1String("POST");

    if (path == QLatin1String("status"))
        return wdaValue(QJsonObject{{QStringLiteral("ready"), true}, {QStringLiteral("message"), QStringLiteral("WebDriverAgent is ready")}});
    if (path == QLatin1String("session") && post) {
        // Uppercase like the rest of the id's life here: later requests are looked up by this
        // exact text. Opening a session does not remove the ones already in the set.
        const QString sid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        p->wdaSessions.insert(sid);
        p->sessionCount += 1;
        return wdaValue(QJsonObject{{QStringLiteral("sessionId"), sid},
                                    {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("device"), p->isAndroid() ? QStringLiteral("android") : QStringLiteral("iphone")},
                                                                                 {QStringLiteral("sdkVersion"), p->osVersion}}}},
                        sid);
    }
    // Needs no session. JSON cannot carry raw bytes, so the PNG travels as base64 text.
    if (path == QLatin1String("screenshot") && !post)
        return wdaValue(QString::fromLatin1(PhoneScreen::png(frame(key, 0)).toBase64()));
    if (parts.size() == 2 && parts[0] == QLatin1String("wda") && post) {
        const QString what = parts[1];
        // "back" and "apps" exist on Android only; an iPhone asked for them falls through to the
        // 404. "homescreen" is recorded as "home", the other two under their own names.
        if (what == QLatin1String("homescreen") || (p->isAndroid() && (what == QLatin1String("back") || what == QLatin1String("apps")))) {
            Touch t;
            t.kind = what == QLatin1String("homescreen") ? QStringLiteral("home") : what;
            t.source = QStringLiteral("wda");
            recordTouch(*p, t);
            return wdaValue(QJsonValue::Null);
        }
    }
    if (parts.size() >= 3 && parts[0] == QLatin1String("session")) {
        const QString sid = parts[1];
        // Nothing under a session runs unless its id is in the phone's set, so a stale id gets
        // this 404 before the endpoint is even looked at.
        if (!p->wdaSessions.contains(sid))
            return wdaError(404, QStringLiteral("invalid session id"), QStringLiteral("Session does not exist"), sid);
        // What follows the session id: "session/ABC/window/size" gives "window/size".
        const QString rest = parts.mid(2).join(QLatin1Char('/'));
        if (rest == QLatin1String("window/size") && !post)
            return wdaValue(QJsonObject{{QStringLiteral("width"), p->window.width()}, {QStringLiteral("height"), p->window.height()}}, sid);
        // The settings are only echoed; nothing is stored or applied, and a missing "settings"
        // comes back as an empty object.
        if (rest == QLatin1String("appium/settings") && post)
            return wdaValue(body.value(QLatin1String("settings")).toObject(), sid);
        if (rest == QLatin1String("actions") && post) {
            // One touch pointer: the press starts the touch, moves after it
            // draw the path, the release ends it.
            const QJsonArray sources = body.value(QLatin1String("actions")).toArray();
            // Only the first source is read. An empty list gives an empty object, whose missing
            // type fails the pointer check below.
            const QJsonObject source = sources.isEmpty() ? QJsonObject() : sources.first().toObject();
            if (source.value(QLatin1String("type")).toString() != QLatin1String("pointer"))
                return wdaError(400, QStringLiteral("invalid argument"), QStringLiteral("Expected one pointer input source."), sid);
            // Hides the request path of the same name until the end of this block.
            QList<QPointF> path;
            // Minus one marks "no move seen yet"; the check after the loop relies on it.
            QPointF at(-1, -1);
            bool down = false, up = false;
            for (const QJsonValue &v : source.value(QLatin1String("actions")).toArray()) {
                const QJsonObject a = v.toObject();
                const QString type = a.value(QLatin1String("type")).toString();
                if (type == QLatin1String("pointerMove")) {
                    if (!a.value(QLatin1String("x")).isDouble() || !a.value(QLatin1String("y")).isDouble())
                        return wdaError(400, QStringLiteral("invalid argument"), QStringLiteral("pointerMove needs x and y."), sid);
                    at = QPointF(a.value(QLatin1String("x")).toDouble(), a.value(QLatin1String("y")).toDouble());
                    // Moves before the press only set where it lands, and moves after the release
                    // add nothing.
                    if (down && !up)
                        path << at;
                } else if (type == QLatin1String("pointerDown")) {
                    down = true;
                    // The path starts at the last move's position. A press with no move before it
                    // starts at (-1, -1) and is refused below.
                    path = {at};
                } else if (type == QLatin1String("pointerUp")) {
                    up = true;
                }
            }
            if (!down || !up || path.isEmpty() || path.first().x() < 0)
                return wdaError(400, QStringLiteral("invalid argument"), QStringLiteral("A touch needs a move, a press and a release."), sid);
            Touch t;
            t.source = QStringLiteral("wda");
            // Touches are kept as fractions of the window, so they can be drawn at any frame size:
            // x 195 on a window 390 wide is stored as 0.5.
            t.x = path.first().x() / p->window.width();
            t.y = path.first().y() / p->window.height();
            // Any move between press and release makes it a swipe, however short. Only the two
            // ends are kept; the points between are dropped.
            if (path.size() > 1) {
                t.kind = QStringLiteral("swipe");
                t.x2 = path.last().x() / p->window.width();
                t.y2 = path.last().y() / p->window.height();
            } else {
                t.kind = QStringLiteral("tap");
            }
            recordTouch(*p, t);
            return wdaValue(QJsonValue::Null, sid);
        }
        if (rest == QLatin1String("wda/pinch") && post) {
            if (!body.value(QLatin1String("scale")).isDouble() || !body.value(QLatin1String("velocity")).isDouble())
                return wdaError(400, QStringLiteral("invalid argument"), QStringLiteral("pinch needs scale and velocity."), sid);
            Touch t;
            t.kind = QStringLiteral("pinch");
            t.source = QStringLiteral("wda");
            t.scale = body.value(QLatin1String("scale")).toDouble();
            t.velocity = body.value(QLatin1String("velocity")).toDouble();
            recordTouch(*p, t);
            return wdaValue(QJsonValue::Null, sid);
        }
        if (rest == QLatin1String("wda/keys") && post) {
            const QJsonArray value = body.value(QLatin1String("value")).toArray();
            QString text;
            // The strings are joined in order, so ["h", "i"] is recorded as one touch with the
            // text "hi". A single entry that is not a string refuses the whole request before
            // anything is recorded.
            for (const QJsonValue &v : value) {
                if (!v.isString())
                    return wdaError(400, QStringLiteral("invalid argument"), QStringLiteral("keys takes a list of strings."), sid);
                text += v.toString();
            }
            Touch t;
            t.kind = QStringLiteral("keys");
            t.source = QStringLiteral("wda");
            t.text = text;
            recordTouch(*p, t);
            return wdaValue(QJsonValue::Null, sid);
        }
        if (rest.isEmpty() && method == QLatin1String("DELETE")) {
            p->wdaSessions.remove(sid);
            return wdaValue(QJsonValue::Null, sid);
        }
    }
    // A known path with the wrong method ends here too: GET on "session" reports "Unhandled
    // endpoint: GET session".
    return wdaError(404, QStringLiteral("unknown command"), QStringLiteral("Unhandled endpoint: ") + method + QLatin1Char(' ') + path);
}

} // namespace farmsim
