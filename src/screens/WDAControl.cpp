/*
 * Drives one phone's WebDriverAgent over loopback HTTP. Gestures, pinches and typing go through
 * runUnderSession(), which affirms the lease, gets or creates the session and sends the request;
 * home, back, apps and screenshots need no session and pass guard() instead. Both ways end in
 * post(), which sends the requests and judges the replies. An operation reads the epoch as it
 * starts and hands it down, so that one overtaken by invalidate() fails its next check. The
 * control may be destroyed during a wait, so coroutines hold a QPointer to it and test that before
 * they touch a member again.
 */
#include "screens/WDAControl.h"

#include "core/SingleFlight.h"
#include "platform/Transfer.h"
#include "platform/Transfers.h"
#include "screens/GestureBudget.h"
#include "screens/LeaseAffirming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cmath>

namespace tovrel {

Q_LOGGING_CATEGORY(lcWDA, "io.quorvane.kestrelgrove.wda")

namespace {

constexpr int kRequestTimeoutMs = 5000;
// WebDriverAgent answers with a session, a window size or a null value: a
// few kilobytes. Anything near this is not WebDriverAgent speaking.
constexpr Transfer::Bounds kReplyBounds{1 * Transfer::mib, std::chrono::milliseconds(kRequestTimeoutMs)};
// With its two end points a swipe has at most 15 segments, which need 75 ms at the 5 ms minimum
// per segment.
constexpr int kMaxWaypoints = 14;

Error failure(WDAControl::Failure kind, QString text) {
    return Error(std::move(text), QStringLiteral("WDAControl"), kind);
}
Error cancelled() { return failure(WDAControl::Cancelled, QStringLiteral("The request was cancelled.")); }
Error badServerResponse() {
    return failure(WDAControl::BadServerResponse, QStringLiteral("The server returned a bad response."));
}

bool isObjectWith(const QJsonValue &v, QLatin1String key) { return v.isObject() && v.toObject().contains(key); }

} // namespace

// One session creation, shared by the operation that runs it and those that wait for it. Each
// holds its own reference, so invalidate() can drop m_pending without freeing it under a waiter.
// The result is set before the signal is emitted.
struct WDAControl::PendingSession {
    detail::FlightSignal done;
    std::optional<Result<Session>> result;
};

WDAControl::WDAControl(int port, std::shared_ptr<LeaseAffirming> authority, QObject *parent)
    : QObject(parent),
      m_base(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/")),
      m_authority(std::move(authority)) {}

WDAControl::~WDAControl() {
    // Waiting operations resume with a cancellation and find the control
    // retired, so none of them sends anything on the way out.
    m_retired = true;
    ++m_epoch;
    abortRequests();
}

bool WDAControl::isSafeSessionId(const QString &sid) {
    // A leading dot is refused, so "." and "..", which would change the path when the URL is
    // resolved, do not pass.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    return safe.match(sid).hasMatch();
}

// The epoch rises first, so whatever resumes from the aborted requests already counts as
// overtaken. Resetting m_pending only lets the next operation start a creation of its own; those
// waiting on the old one still get its result. The swipe flag is cleared here because the running
// swipe() leaves it alone once it sees another epoch.
void WDAControl::invalidate() {
    ++m_epoch;
    m_pending.reset();
    m_queuedSwipe.reset();
    m_swipeInFlight = false;
    m_sessionId.reset();
    m_size.reset();
    abortRequests();
}

void WDAControl::retire() {
    m_retired = true;
    invalidate();
}

void WDAControl::abortRequests() {
    // State is settled first: the waiting operations resume with the
    // cancellation, and must see the new epoch.
    const std::vector<std::weak_ptr<Transfer::Call>> calls = std::exchange(m_inFlight, {});
    // The loop runs over a list of its own: a post() that resumes erases its entry from
    // m_inFlight, which must not upset the iteration. A call that is already gone no longer locks
    // and is skipped.
    for (const std::weak_ptr<Transfer::Call> &held : calls) {
        if (const std::shared_ptr<Transfer::Call> call = held.lock())
            call->cancel();
    }
}

QCoro::Task<bool> WDAControl::affirmAuthority() {
    if (!m_authority) {
        m_fencedOut = true;
        co_return false;
    }
    // The local reference keeps the authority alive through the wait even if the control, and
    // m_authority with it, is destroyed meanwhile.
    std::shared_ptr<LeaseAffirming> authority = m_authority;
    QPointer<WDAControl> self(this);
    const bool held = co_await authority->affirm();
    if (!self)
        co_return false;
    if (!held) {
        // Both flags are set before invalidate() aborts the requests, so operations that resume
        // from it find the control closed. Nothing in this class clears them again.
        m_fencedOut = true;
        m_retired = true;
        invalidate();
        co_return false;
    }
    co_return true;
}

// The check for operations without a session. A control that is retired or fenced out answers from
// its flags and does not ask the authority again.
QCoro::Task<bool> WDAControl::guard() {
    if (m_retired || m_fencedOut)
        co_return false;
    co_return co_await affirmAuthority();
}

// ---- gestures ----

QCoro::Task<bool> WDAControl::tap(double x, double y) {
    // The operation is a named local because runUnderSession() takes it by reference: it has to
    // live in this coroutine's frame until the wait is over.
    const Operation op{Operation::Actions, WDAGestures::Tap{x, y}, {}, "WDAControl: gesture not confirmed: "};
    co_return co_await runUnderSession(op, m_epoch);
}

QCoro::Task<void> WDAControl::appSwitcher() {
    const Operation op{Operation::Actions, WDAGestures::AppSwitcher{}, {}, "WDAControl: gesture not confirmed: "};
    co_await runUnderSession(op, m_epoch);
}

QCoro::Task<void> WDAControl::pinch(double scale, double velocity) {
    // The scale has a floor: 0.02 is sent as 0.1. The velocity goes out as given.
    const QJsonObject body{{QStringLiteral("scale"), std::max(scale, 0.1)}, {QStringLiteral("velocity"), velocity}};
    const Operation op{Operation::Pinch, {}, body, "WDAControl: pinch not confirmed: "};
    co_await runUnderSession(op, m_epoch);
}

QCoro::Task<void> WDAControl::type(QString text) {
    if (text.isEmpty())
        co_return;
    // The whole text travels as one array element, in a single request.
    const QJsonObject body{{QStringLiteral("value"), QJsonArray{text}}, {QStringLiteral("frequency"), 240}};
    const Operation op{Operation::Keys, {}, body, "WDAControl: type not confirmed: "};
    co_await runUnderSession(op, m_epoch);
}

QCoro::Task<void> WDAControl::swipe(double x0, double y0, double x1, double y1, int ms, QList<QPointF> swipeWaypoints) {
    const qint64 e = m_epoch;
    // The request carries its epoch, so that one left in the queue can be told from those of a
    // later epoch.
    const QueuedSwipe request{x0, y0, x1, y1, ms, std::move(swipeWaypoints), e};
    // A caller that finds a swipe in flight leaves its request and returns at once; the running
    // call sends it. If B and then C arrive while A is under way, C replaces B and the phone gets
    // A and C.
    if (m_swipeInFlight) {
        m_queuedSwipe = std::move(request); // the latest wins
        co_return;
    }
    m_swipeInFlight = true;
    QPointer<WDAControl> self(this);
    co_await runSwipe(request, e);
    if (!self)
        co_return;
    while (m_queuedSwipe) {
        // After an invalidate() the queue may already hold a swipe of the new epoch, which belongs
        // to another running swipe(). This loop must leave it there.
        if (m_retired || m_epoch != e)
            break;
        const QueuedSwipe next = std::move(*m_queuedSwipe);
        // Emptied before the wait, so a swipe that arrives while this one runs is queued and found
        // by the next turn of the loop.
        m_queuedSwipe.reset();
        if (next.epoch != e)
            continue;
        co_await runSwipe(next, e);
        if (!self)
            co_return;
    }
    // After an invalidate() the flag belongs to the new epoch.
    if (m_epoch == e)
        m_swipeInFlight = false;
}

// Waypoints that are not finite or lie outside 0..1 are dropped, and the first 14 usable ones are
// kept in order. The end points are not checked here.
QCoro::Task<void> WDAControl::runSwipe(const QueuedSwipe &s, qint64 e) {
    QList<QPointF> waypoints;
    for (const QPointF &w : s.waypoints) {
        if (waypoints.size() == kMaxWaypoints)
            break;
        const bool usable = std::isfinite(w.x()) && std::isfinite(w.y()) && w.x() >= 0 && w.x() <= 1 &&
                            w.y() >= 0 && w.y() <= 1;
        if (usable)
            waypoints.append(w);
    }
    const int n = int(waypoints.size());
    // Each segment needs 5 ms, the same minimum allocateSegmentDurations() applies, so it does not
    // have to stretch the time again. With 14 waypoints a 20 ms swipe becomes 75 ms; with none, a
    // 10 ms swipe is raised to 50.
    const int ms = std::clamp(std::max(s.ms, 5 * (n + 1)), 50, 2500);
    const Operation op{Operation::Actions, WDAGestures::Swipe{s.x0, s.y0, s.x1, s.y1, ms, std::move(waypoints)},
                       {}, "WDAControl: gesture not confirmed: "};
    co_await runUnderSession(op, e);
}

QCoro::Task<void> WDAControl::scroll(double dy) {
    // The travel as a share of the window height, centred on the middle. A dy of 150 gives 0.5, a
    // move from 0.25 to 0.75; a dy of -30 gives 0.1, raised to 0.15, a move from 0.575 to 0.425.
    // Even a dy of 0 travels 0.15.
    const double c = std::clamp(std::fabs(dy) / 300.0, 0.15, 0.6);
    const QList<QPointF> noWaypoints;
    const double from = dy < 0 ? 0.5 + c / 2 : 0.5 - c / 2; // the finger moves against dy
    const double to = 1.0 - from;
    co_await swipe(0.5, from, 0.5, to, 100, noWaypoints);
}

// Makes at most two attempts, the second only after the phone no longer knew the session. The
// lease is affirmed anew for each attempt. True means the request itself was accepted; failures
// are logged, while a refusal, a new epoch or a destroyed control ends it silently.
QCoro::Task<bool> WDAControl::runUnderSession(const Operation &op, qint64 e) {
    if (m_retired)
        co_return false;
    QPointer<WDAControl> self(this);
    Error last;
    for (int attempt = 1;; ++attempt) {
        if (m_epoch != e || m_fencedOut)
            co_return false;
        const bool held = co_await affirmAuthority();
        if (!self || !held)
            co_return false;
        // Stays empty when no session was obtained. The comparison below then matches only if none
        // is stored either, so a session created by someone else is kept.
        std::optional<QString> inUse;
        Result<Session> session = co_await ensureSession(e);
        if (!self)
            co_return false;
        if (session) {
            inUse = session->id;
            Result<QJsonObject> sent = co_await sendOperation(op, *session, e);
            if (!self)
                co_return false;
            if (sent)
                co_return true;
            last = sent.error();
        } else {
            last = session.error();
        }
        // The session that failed is forgotten, unless another one has
        // already taken its place.
        if (m_epoch == e && m_sessionId == inUse) {
            // Done for every kind of failure, a timeout included, so the next operation creates a
            // session. Id and size are dropped together, as ensureSession() only reuses the pair.
            m_sessionId.reset();
            m_size.reset();
        }
        // Only an unknown session is worth a second try. After a transport failure the phone may
        // already have acted, and sending again could repeat the gesture or the typing.
        if (attempt == 1 && last.code == InvalidSession) {
            if (m_retired)
                co_return false;
            continue;
        }
        qCWarning(lcWDA).noquote() << QLatin1String(op.logPrefix) + last.message;
        co_return false;
    }
}

QCoro::Task<Result<QJsonObject>> WDAControl::sendOperation(const Operation &op, const Session &session, qint64 e) {
    // Pinch and typing come with a finished body. A gesture becomes one only here, because its
    // points need the window size of the session.
    const QString prefix = QStringLiteral("session/") + session.id;
    if (op.kind != Operation::Actions) {
        const QString path = prefix + (op.kind == Operation::Pinch ? QStringLiteral("/wda/pinch") : QStringLiteral("/wda/keys"));
        co_return co_await post(path, &op.body, e);
    }
    QPointer<WDAControl> self(this);
    // Its outcome does not matter: the gesture goes out all the same.
    auto [coolPath, coolBody] = GestureBudget::coolOffReassert(session.id);
    co_await post(coolPath, &coolBody, e);
    if (!self)
        co_return cancelled();
    const std::optional<QJsonArray> seq = WDAGestures::pointerSeq(op.gesture, session.size);
    if (!seq)
        co_return badServerResponse(); // only an absurd window size gets here
    const QString actionsPath = prefix + QStringLiteral("/actions");
    const QJsonObject actions{{QStringLiteral("actions"), *seq}};
    // If the epoch rose during the request before, post() sees that and sends nothing.
    co_return co_await post(actionsPath, &actions, e);
}

// ---- keys and screenshot ----

QCoro::Task<void> WDAControl::fireAndForget(QString path) {
    // Read before the lease is affirmed: an invalidate() during that wait then makes post()
    // refuse.
    const qint64 e = m_epoch;
    QPointer<WDAControl> self(this);
    const bool allowed = co_await guard();
    if (!self || !allowed)
        co_return;
    // An empty object rather than no body, because post() makes a POST only when it is given one.
    const QJsonObject empty;
    co_await post(path, &empty, e);
}

// Fire and forget: the caller's task is the request's, no wrapper frame.
QCoro::Task<void> WDAControl::home() { return fireAndForget(QStringLiteral("wda/homescreen")); }
QCoro::Task<void> WDAControl::androidBack() { return fireAndForget(QStringLiteral("wda/back")); }
QCoro::Task<void> WDAControl::androidApps() { return fireAndForget(QStringLiteral("wda/apps")); }

QCoro::Task<std::optional<QByteArray>> WDAControl::screenshot() {
    const qint64 e = m_epoch;
    QPointer<WDAControl> self(this);
    const bool allowed = co_await guard();
    if (!self || !allowed)
        co_return std::nullopt;
    const QString path = QStringLiteral("screenshot");
    Result<QJsonObject> reply = co_await post(path, nullptr, e);
    if (!self || !reply || m_retired || m_epoch != e)
        co_return std::nullopt;
    const QJsonValue value = reply->value(QLatin1String("value"));
    if (!value.isString())
        co_return std::nullopt;
    // With this option a malformed string gives no result instead of partly decoded bytes. Whether
    // the bytes are an image is not checked.
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        co_return std::nullopt;
    co_return *decoded;
}

// ---- sessions ----

QCoro::Task<Result<WDAControl::Session>> WDAControl::ensureSession(qint64 e) {
    // Returns the stored session, joins a creation under way or starts one. Operations that arrive
    // together thus share one creation, and its failure too.
    if (m_retired || m_epoch != e)
        co_return cancelled();
    if (m_sessionId && m_size)
        co_return Session{*m_sessionId, *m_size};
    if (std::shared_ptr<PendingSession> pending = m_pending) {
        // A result already there means the signal may have been emitted, and waiting for it could
        // then last forever.
        if (!pending->result)
            co_await qCoro(&pending->done, &detail::FlightSignal::done);
        co_return *pending->result;
    }
    auto pending = std::make_shared<PendingSession>();
    m_pending = pending;
    QPointer<WDAControl> self(this);
    Result<Session> created = co_await createSession(e);
    pending->result = created;
    // After an invalidate() a newer creation may have taken the slot, and that one must stay.
    if (self && m_pending == pending)
        m_pending.reset();
    // Emitted even when the control is gone: the waiters depend on it to resume, and it touches
    // only the shared object, not a member.
    Q_EMIT pending->done.done();
    co_return created;
}

QCoro::Task<Result<WDAControl::Session>> WDAControl::createSession(qint64 e) {
    QPointer<WDAControl> self(this);
    // Two requests make a session: one for the id and one for the window size. Nothing is stored
    // until both have succeeded, so an id is not kept without its size.
    const QJsonObject capabilities{
        {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("alwaysMatch"), QJsonObject{}}}}};
    const QString sessionPath = QStringLiteral("session");
    Result<QJsonObject> created = co_await post(sessionPath, &capabilities, e);
    if (!self)
        co_return cancelled();
    if (!created)
        co_return created.error();
    // The id is looked for inside "value" first, then at the top level of the reply. A "value"
    // that is no object reads as an empty one and leads to the second place.
    QJsonValue sidValue = created->value(QLatin1String("value")).toObject().value(QLatin1String("sessionId"));
    if (!sidValue.isString())
        sidValue = created->value(QLatin1String("sessionId"));
    // The id is put into request paths: anything beyond a plain token is a
    // bad answer, not a path to follow.
    if (!sidValue.isString() || !isSafeSessionId(sidValue.toString()))
        co_return badServerResponse();
    const QString sid = sidValue.toString();
    const QString sizePath = QStringLiteral("session/") + sid + QStringLiteral("/window/size");
    Result<QJsonObject> sized = co_await post(sizePath, nullptr, e);
    if (!self)
        co_return cancelled();
    if (!sized)
        co_return sized.error();
    const QJsonValue value = sized->value(QLatin1String("value"));
    const QJsonValue width = value.toObject().value(QLatin1String("width"));
    const QJsonValue height = value.toObject().value(QLatin1String("height"));
    if (!value.isObject() || !width.isDouble() || !height.isDouble())
        co_return badServerResponse();
    // A creation overtaken during its last request must not store its session in the new epoch.
    if (m_retired || m_epoch != e)
        co_return cancelled();
    const QSizeF size(width.toDouble(), height.toDouble());
    m_sessionId = sid;
    m_size = size;
    co_return Session{sid, size};
}

// ---- transport ----

QCoro::Task<Result<QJsonObject>> WDAControl::post(const QString &path, const QJsonObject *body, qint64 e) {
    if (m_retired || m_epoch != e)
        co_return cancelled();
    // The path is resolved against the base, so "session" lands on the phone's port. One that
    // reads as a full URL would replace the host or the port, and the comparison turns it away.
    const QUrl url = m_base.resolved(QUrl(path, QUrl::StrictMode));
    if (!url.isValid() || url.host() != m_base.host() || url.port() != m_base.port())
        co_return badServerResponse();
    Transfer::Request request(url);
    request.pause = std::chrono::milliseconds(kRequestTimeoutMs);
    if (body) {
        request.method = QByteArrayLiteral("POST");
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.setHeader("Content-Type", "application/json");
    }
    // A whole request, not only a pause in it, ends at the timeout: a peer
    // sending a byte now and then would otherwise hold the gesture behind it.
    request.bounds = kReplyBounds;
    std::shared_ptr<Transfer::Call> call = Transfers::of(Peer::phones).start(std::move(request));
    // Listed before the wait, so that abortRequests() can reach the call. The list holds weak
    // pointers and does not prolong a call's life.
    m_inFlight.push_back(call);
    QPointer<WDAControl> self(this);
    QCoro::Task<Transfer::Read> ending = Transfer::result(call);
    // A reply cut short or stalled after its headers has a status too. One
    // refused for its size came, but is no answer to use.
    const Transfer::Read read = co_await ending;
    if (!self)
        co_return cancelled();
    // Taken off the list before the epoch is checked, so both outcomes clean up. After an abort
    // the list was already emptied and nothing matches.
    std::erase_if(m_inFlight, [&call](const std::weak_ptr<Transfer::Call> &held) { return held.lock() == call; });
    if (m_retired || m_epoch != e)
        co_return cancelled(); // thrown away unread

    if (read.unreadable())
        co_return failure(BadServerResponse, read.reason);
    // Something answered, but not in HTTP: that is no WebDriverAgent, and
    // the log says what it was.
    if (read.notHttp())
        co_return failure(BadServerResponse, read.reason);
    // The cases above got an answer of the wrong sort and count as BadServerResponse; only what is
    // left is a transport failure.
    if (!read.ok())
        co_return failure(Transport, read.reason);
    const int status = read.status;
    const QJsonDocument doc = QJsonDocument::fromJson(read.body);
    const std::optional<QJsonObject> object = doc.isObject() ? std::optional(doc.object()) : std::nullopt;
    const QJsonValue value = object ? object->value(QLatin1String("value")) : QJsonValue(QJsonValue::Undefined);

    // Tested before the general status check, which would turn it into BadServerResponse, and
    // runUnderSession() retries only on InvalidSession.
    if (status == 404 && value.isObject() &&
        value.toObject().value(QLatin1String("error")) == QJsonValue(QStringLiteral("invalid session id")))
        co_return failure(InvalidSession, QStringLiteral("The WebDriverAgent session is no longer valid."));
    if (status < 200 || status > 299 || !object)
        co_return badServerResponse();
    // An error can come with a 2xx status too, at the top level or inside "value".
    if (object->contains(QLatin1String("error")) || isObjectWith(value, QLatin1String("error")))
        co_return badServerResponse();
    const bool isSession = path == QLatin1String("session");
    // Only the session request may lack "value", and only with the id at the top level, where
    // createSession() looks second.
    if (!object->contains(QLatin1String("value"))) {
        if (isSession && object->value(QLatin1String("sessionId")).isString())
            co_return *object;
        co_return badServerResponse();
    }
    // Requests without a body, session creation and settings answer with data, so their "value"
    // may be anything. For the rest {"value":null} passes and {"value":{}} is refused.
    if (!body || isSession || path.endsWith(QLatin1String("/appium/settings")))
        co_return *object;
    // An action WebDriverAgent carried out answers with a null value.
    if (!value.isNull())
        co_return badServerResponse();
    co_return *object;
}

} // namespace tovrel
