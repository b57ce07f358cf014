#pragma once

#include "core/Result.h"
#include "platform/Transfers.h"
#include "screens/WDAGestures.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace tovrel {

class LeaseAffirming;

// The WebDriverAgent client of one phone for one stretch of control. Every
// operation first has its authority (the control lease) affirmed; a refusal
// retires the control for good. Requests are fenced by a local epoch that
// invalidate() raises: work started under an older epoch sends nothing more
// and its replies are thrown away.
//
// Main thread. Operations interleave at their waits; the swipe queue and the
// shared session creation are what serialise them.
class WDAControl : public QObject {
    Q_OBJECT
public:
    using Gesture = WDAGestures::Gesture;

    // Failure kinds, as Error::code with Error::domain "WDAControl".
    enum Failure {
        Cancelled = 1,
        InvalidSession,    // WebDriverAgent no longer knows the session
        BadServerResponse, // the reply is not what was asked for
        Transport,         // no reply: refused, reset, timed out
    };

    // `port` is the phone's WebDriverAgent port on loopback. Sends nothing.
    // Without an authority the control fences itself out at its first
    // operation.
    WDAControl(int port, std::shared_ptr<LeaseAffirming> authority, QObject *parent = nullptr);
    ~WDAControl() override;

    // True when the phone accepted the actions.
    QCoro::Task<bool> tap(double x, double y);
    // One swipe in flight and one waiting; a newer swipe replaces the waiting
    // one. Returns when the queue has been worked off.
    QCoro::Task<void> swipe(double x0, double y0, double x1, double y1, int ms, QList<QPointF> swipeWaypoints);
    QCoro::Task<void> scroll(double dy);
    QCoro::Task<void> home();
    QCoro::Task<void> appSwitcher();
    QCoro::Task<void> androidBack();
    QCoro::Task<void> androidApps();
    QCoro::Task<void> pinch(double scale, double velocity);
    QCoro::Task<void> type(QString text);
    // The screen as PNG bytes; none on any failure.
    QCoro::Task<std::optional<QByteArray>> screenshot();

    // Raises the epoch and forgets the session, a creation in flight, the
    // swipe queue and open requests. The control stays usable.
    void invalidate();
    // Final: nothing more is sent.
    void retire();

    bool isRetired() const { return m_retired; }
    bool isFencedOut() const { return m_fencedOut; }
    qint64 epoch() const { return m_epoch; }
    std::optional<QString> sessionId() const { return m_sessionId; }

    // A session id goes into request paths: only these characters pass.
    static bool isSafeSessionId(const QString &sid);

private:
    struct Session {
        QString id;
        QSizeF size;
    };
    struct PendingSession;
    struct QueuedSwipe {
        double x0, y0, x1, y1;
        int ms;
        QList<QPointF> waypoints;
        qint64 epoch;
    };
    // What runs under a session: a gesture, a pinch or typing.
    struct Operation {
        enum Kind { Actions, Pinch, Keys } kind;
        Gesture gesture;
        QJsonObject body;
        const char *logPrefix;
    };

    QCoro::Task<bool> affirmAuthority();
    QCoro::Task<bool> guard();
    QCoro::Task<bool> runUnderSession(const Operation &op, qint64 e);
    QCoro::Task<Result<QJsonObject>> sendOperation(const Operation &op, const Session &session, qint64 e);
    QCoro::Task<void> runSwipe(const QueuedSwipe &s, qint64 e);
    QCoro::Task<Result<Session>> ensureSession(qint64 e);
    QCoro::Task<Result<Session>> createSession(qint64 e);
    // Arguments by reference: every caller awaits at once and keeps them alive
    // (temporaries in an awaited call are mishandled by g++ 12).
    QCoro::Task<Result<QJsonObject>> post(const QString &path, const QJsonObject *body, qint64 e);
    QCoro::Task<void> fireAndForget(QString path);
    void abortRequests();

    const QUrl m_base;
    std::shared_ptr<LeaseAffirming> m_authority;
    bool m_fencedOut = false;
    std::optional<QString> m_sessionId;
    std::optional<QSizeF> m_size;
    std::shared_ptr<PendingSession> m_pending;
    bool m_swipeInFlight = false;
    std::optional<QueuedSwipe> m_queuedSwipe;
    // The requests out, given up together.
    std::vector<std::weak_ptr<Transfer::Call>> m_inFlight;
    qint64 m_epoch = 0;
    bool m_retired = false;
};

} // namespace tovrel
