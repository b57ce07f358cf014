#pragma once

#include "core/Fence.h"
#include "core/Json.h"
#include "core/Result.h"
#include "farm/AcceptResponse.h"
#include "farm/Alert.h"
#include "farm/ChatReply.h"
#include "farm/DetectedDevice.h"
#include "farm/DeviceContextRecord.h"
#include "farm/DeviceContextResponse.h"
#include "farm/DeviceInfo.h"
#include "farm/EnrollResult.h"
#include "farm/JobInfo.h"
#include "farm/LeaseAPI.h"
#include "farm/LogLine.h"
#include "farm/PendingApproval.h"
#include "farm/ReplyBounds.h"
#include "farm/RoamFormat.h"
#include "farm/RoamOrder.h"
#include "farm/RoamOutcome.h"
#include "farm/RunDetail.h"
#include "farm/TaskInfo.h"
#include "farm/TriggerInfo.h"
#include "platform/OffThread.h"
#include "platform/Transfers.h"

#include <QByteArray>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tovrel {

class Clock;
class FarmTokenCache;
class Notifier;
class Sleeper;

// The one object through which the application talks to the farm daemon: the
// request plumbing (token, one retry after 401, status mapping, decoding), the
// fleet state every page shows, the poll loop and the farm alerts.
//
// Lives on the main thread. Setters notify only when the value really changes,
// so a steady fleet redraws nothing. Operations on phones, the agent and roam
// are further members defined in their own source files; they report failures
// through setLastError() and call refresh() after a change.
class FarmClient : public QObject, public LeaseAPISending {
    Q_OBJECT
public:
    static constexpr int transferTimeoutMs = 10'000;

    // How long a request may take from its sending to its last byte. The
    // pause limit (transferTimeoutMs) restarts with every byte: a farm
    // sending its reply one byte a second would hold the request, and
    // whatever waits on it, for ever. A poll has the ten seconds every farm
    // request has: a list the farm answers in seven is read, not failed.
    enum class Deadline {
        poll,   // a list read every second or two: the next read waits for it
        read,   // a record or a saved list, read once, and the lease calls
        action, // a request that has the farm do something, which may keep it busy a while
    };
    struct Deadlines {
        std::chrono::milliseconds poll{10'000};
        std::chrono::milliseconds read{10'000};
        std::chrono::milliseconds action{30'000};
    };

    // What the client works with. Every member may stay null:
    // no token cache sends no Authorization header, no notifier posts nothing,
    // no transfers send through the farm's own (Transfers::of), no clock or
    // sleeper uses the system's.
    struct Ports {
        FarmTokenCache *tokens = nullptr;
        Notifier *notifier = nullptr;
        Transfers *network = nullptr;
        const Clock *clock = nullptr;
        Sleeper *sleeper = nullptr;
        int transferTimeoutMs = FarmClient::transferTimeoutMs; // per request; tests shorten it
        Deadlines deadlines{}; // tests shorten them
    };

    // An HTTP answer as it came: its status and its body.
    struct Reply {
        int status = 0;
        QByteArray body;
    };

    // What exchange() builds, and builds again for its one retry.
    struct Request {
        QByteArray method; // "GET" or "POST"
        QString path;
        QByteArray body; // POST only
        // The most body the reply may bring (replybounds): past it the reply
        // is refused without reading the rest.
        qint64 maxBytes = replybounds::record;
        // GET reads, POST acts, unless the caller says otherwise.
        Deadline deadline = Deadline::read;
    };

    template <typename T>
    using Read = std::function<Result<T>(const QJsonValue &)>;

    static constexpr int alertLimit = 200;
    static QUrl defaultBase(); // "http://127.0.0.1:8700/"

    explicit FarmClient(QUrl base = defaultBase(), QObject *parent = nullptr);
    FarmClient(QUrl base, Ports ports, QObject *parent = nullptr);
    ~FarmClient() override;

    // ---- fleet state ----
    const QUrl &base() const { return m_base; }
    const QList<DeviceInfo> &devices() const { return m_devices; }
    const QList<JobInfo> &jobs() const { return m_jobs; }
    // False only when neither list of the last poll was read, whatever kept
    // them: no answer, an HTTP error, or an answer that could not be read
    // (not in HTTP, cut short, packed, too large). True when either was.
    bool connected() const { return m_connected; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    // Why the last poll's "devices" reply could not be read, when the farm
    // answered with one this app refused (a record it cannot read) while its
    // job list was read; none when it was read, did not come, or nothing of
    // the poll was read (then the farm counts as unreachable). devices() then
    // still holds the last list that could be read, not the farm's fleet as
    // it is.
    const std::optional<QString> &unreadableDevices() const { return m_unreadableDevices; }
    // Why the last poll brought no job list, whatever kept it (an unreachable
    // farm, an HTTP status, a reply that could not be read); none when it was
    // read. jobs() then still holds the last list that could be read: a page
    // must not show it as the farm's jobs now, nor its absence as no jobs.
    const std::optional<QString> &jobsFailure() const { return m_jobsFailure; }
    // Why the last poll brought no phone list, whatever kept it: the reply
    // came too late or not at all, with an HTTP status, or could not be read
    // (then, when the job list was read, unreadableDevices() says so too);
    // none when it was read. The phones of devices() are then the last list
    // that could be read.
    const std::optional<QString> &devicesFailure() const { return m_devicesFailure; }
    const QList<Alert> &alerts() const { return m_alerts; } // newest first

    int readyCount() const;
    int busyCount() const;
    int quarantinedCount() const;
    int queuedCount() const;

    // Written by the poll and by operations that update a phone in place or
    // report a failure.
    void setDevices(QList<DeviceInfo> devices);
    void setLastError(std::optional<QString> text);
    // Any page may replace the alerts (the alerts page drops what it cleared).
    // Always notifies: alerts have no equality.
    void setAlerts(QList<Alert> alerts);

    // Polls at once and then `interval` after each poll ends. Starts once per
    // client; later calls change nothing. The loop does not keep the client alive.
    void startPolling(std::chrono::milliseconds interval);
    // One poll of "devices" and "jobs?limit=200" side by side. Returns at once
    // when a poll is already running.
    QCoro::Task<void> refresh();

    // Puts an alert at the head of alerts() (at most 200 are kept) and posts a
    // notification titled `banner`, or by level when there is none.
    void raise(const QString &level, const QString &source, const QString &message,
               const std::optional<QString> &banner = std::nullopt);

    // ---- requests ----

    // An outside value (a device key, a name) as one path segment: every
    // character but the unreserved ones is percent-encoded, "/" included, and
    // "." and ".." cannot climb out of the path.
    static QString segment(const QString &value);
    // Why a phone's key cannot name it in a farm path ("", "." and ".."
    // cannot: no request about the phone could be sent), as a sentence for
    // the operator; nothing when it can.
    static std::optional<QString> keyRefusal(const QString &key);

    // The path resolved against base(). A path that names its own scheme or
    // host is refused: farm requests never leave the daemon.
    Result<QUrl> url(const QString &path) const;

    // Sends the request; after an HTTP 401 drops the cached token header and
    // sends it once more, freshly built. A transport failure is an Error, and
    // so is an answer not in HTTP (one that could not be read, "JSON").
    QCoro::Task<Result<Reply>> exchange(Request request);

    // The failure a reply's status stands for, if any: 401 is the token's
    // rejection, any other status from 300 up a "FarmAPI" error whose code is
    // the status. Redirects are failures because they are never followed.
    static std::optional<Error> statusError(const Reply &reply);

    template <typename T>
    static Result<T> decode(const Reply &reply, const Read<T> &read) {
        if (auto e = statusError(reply))
            return *e;
        Result<QJsonValue> value = json::parse(reply.body);
        if (!value)
            return value.error();
        return read(*value);
    }

    // As decode(), with the JSON literal null read as no record.
    template <typename T>
    static Result<std::optional<T>> decodeOptional(const Reply &reply, const Read<T> &read) {
        if (auto e = statusError(reply))
            return *e;
        Result<QJsonValue> value = json::parse(reply.body);
        if (!value)
            return value.error();
        if (value->isNull())
            return std::optional<T>();
        Result<T> r = read(*value);
        if (!r)
            return r.error();
        return std::optional<T>(std::move(r).value());
    }

    // decode() and decodeOptional() as the client runs them: a reply past a
    // few tens of KB is read on a worker (offthread), so a long list or log
    // tail never holds the main thread. `read` runs there too: it must be a
    // pure function of the value, as the records' read functions are.
    template <typename T>
    static QCoro::Task<Result<T>> decodeAside(Reply reply, Read<T> read) {
        const qsizetype bytes = reply.body.size();
        return offthread::read(bytes, [reply = std::move(reply), read = std::move(read)] {
            return decode<T>(reply, read);
        });
    }
    template <typename T>
    static QCoro::Task<Result<std::optional<T>>> decodeOptionalAside(Reply reply, Read<T> read) {
        const qsizetype bytes = reply.body.size();
        return offthread::read(bytes, [reply = std::move(reply), read = std::move(read)] {
            return decodeOptional<T>(reply, read);
        });
    }

    // Sends a request the caller built (one whose reply has bounds of its
    // own: a long list, a log tail, a poll) and decodes the reply. A client
    // closed while the reply is read ends the request as closed, as one
    // closed while it is out does.
    template <typename T>
    QCoro::Task<Result<T>> fetch(Request request, Read<T> read = &T::read) {
        QPointer<FarmClient> self(this);
        Result<Reply> reply = co_await exchange(std::move(request));
        if (!reply)
            co_return reply.error();
        QCoro::Task<Result<T>> reading = decodeAside<T>(std::move(reply).value(), std::move(read));
        Result<T> decoded = co_await std::move(reading);
        if (!self)
            co_return closed();
        co_return decoded;
    }

    template <typename T>
    QCoro::Task<Result<T>> get(QString path, Read<T> read = &T::read) {
        return fetch<T>(getRequest(std::move(path)), std::move(read));
    }

    template <typename T>
    QCoro::Task<Result<std::optional<T>>> getOptional(QString path, Read<T> read = &T::read) {
        // Built before the co_await: g++ 12 destroys a braced temporary in
        // the awaited expression twice.
        Request request = getRequest(std::move(path));
        QPointer<FarmClient> self(this);
        Result<Reply> reply = co_await exchange(std::move(request));
        if (!reply)
            co_return reply.error();
        QCoro::Task<Result<std::optional<T>>> reading = decodeOptionalAside<T>(std::move(reply).value(), std::move(read));
        Result<std::optional<T>> decoded = co_await std::move(reading);
        if (!self)
            co_return closed();
        co_return decoded;
    }

    // An absent body is sent as the empty object "{}".
    template <typename T>
    QCoro::Task<Result<T>> post(QString path, std::optional<QJsonObject> body = std::nullopt, Read<T> read = &T::read) {
        return fetch<T>(postRequest(std::move(path), body), std::move(read));
    }

    static Request postRequest(QString path, const std::optional<QJsonObject> &body);
    static Request getRequest(QString path) { return Request{QByteArrayLiteral("GET"), std::move(path), {}}; }

    // Never fails: no reply at all, or one not in HTTP, gives status 0 and an
    // empty object; any HTTP status, 401 and 409 included, arrives as such
    // with the body's object.
    // A release goes the same way: no request waits for another to end.
    QCoro::Task<LeaseAPIResult> postLease(QString path, LeaseJSON body) override;

    // ---- device operations, detection and enrolment, runs ----
    //
    // None of these throws: a failure sets lastError() to the operation's
    // prefix, its subject, ": " and the description, and gives an empty result.
    // A failed delete, action or Developer Mode request also raises an
    // "Action failed" alert for the phone; a change the farm took is followed
    // by one refresh().

    // A reply of "ok": false is a failure like any other.
    QCoro::Task<void> deleteDevice(QString key);
    // `action`: "release", "quarantine", "reboot", "restart-wda".
    QCoro::Task<void> deviceAction(QString key, QString action);
    // The sentence to show the operator, or nothing when the request failed.
    QCoro::Task<std::optional<QString>> enableDevmode(QString key);
    // The phones attached to this Mac, enrolled or not.
    QCoro::Task<QList<DetectedDevice>> detect();
    // As detect(), with the failure handed back as well: no phone attached
    // and a list that could not be had are different answers.
    QCoro::Task<Result<QList<DetectedDevice>>> detectAttached();
    // An empty name or model is left out of the request.
    QCoro::Task<std::optional<EnrollResult>> enroll(QString udid, std::optional<QString> name = std::nullopt,
                                                    std::optional<QString> model = std::nullopt);
    // Nothing, and lastError() untouched, when the farm answers null.
    QCoro::Task<std::optional<RunDetail>> fetchRun(qint64 id);

    // ---- agent, chat, context, saved tasks, triggers and logs ----
    //
    // None of these throws or raises an alert; except for the chat message a
    // failure sets lastError() to the operation's prefix and the description.

    // Fails silently: the chat views fall back to an agent run on nothing.
    // A reply is followed by one refresh().
    QCoro::Task<std::optional<ChatReply>> sendChatMessage(QString message, std::optional<QString> device = std::nullopt);
    // The farm's "ok"; false on any failure.
    QCoro::Task<bool> resolveApproval(QString id, bool approve);
    // The calls waiting, or why they could not be had.
    QCoro::Task<Result<QList<PendingApproval>>> fetchPending();
    // The newest `n` lines, of one phone and one source when given; lines
    // that do not parse are dropped.
    QCoro::Task<QList<LogLine>> fetchLogs(std::optional<QString> device, int n, std::optional<QString> source = std::nullopt);
    // The lines of a log tail the farm sent, and how many of its texts could
    // not be read as log lines and are left out.
    struct LogTail {
        QList<LogLine> lines;
        qsizetype unreadable = 0;
    };
    // As fetchLogs(), with the failure handed back and the lines left out
    // counted: a log that could not be had is not an empty log.
    QCoro::Task<Result<LogTail>> fetchLogTail(std::optional<QString> device, int n,
                                              std::optional<QString> source = std::nullopt);
    QCoro::Task<std::optional<DeviceContextResponse>> fetchDeviceContext(QString key);
    // The context as the farm stored it.
    QCoro::Task<std::optional<DeviceContextResponse>> saveDeviceContext(QString key, DeviceContextRecord record);
    // On failure: not accepted, with the failure's description as reason.
    QCoro::Task<AcceptResponse> runTask(qint64 id, QString device);
    // `kind`: "button" (no when), "schedule" (a moment, seconds since 1970) or
    // "cron" (an interval in seconds). The new trigger's id.
    QCoro::Task<std::optional<qint64>> createTrigger(qint64 taskId, QString kind, std::optional<double> whenSpec = std::nullopt);
    // The lists, or why they could not be had (a reply that could not be
    // read included); never an empty list in place of a failure.
    QCoro::Task<Result<QList<TaskInfo>>> fetchTasks();
    QCoro::Task<Result<QList<TriggerInfo>>> fetchTriggers();

public:
    // ---- roam ----

    // Puts `status` in place of the roam state of the first phone whose key is
    // `key` (an absent status clears it), so every view shows it at once. No
    // phone with that key: nothing happens.
    void applyRoamLocal(const QString &key, std::optional<RoamStatus> status);

    // The other roam requests never invent success. When one fails (transport,
    // HTTP status, undecodable reply, a number JSON cannot carry, or a reply
    // saying "ok": false) lastError reads "roam <operation>: " and the reason,
    // the phones keep the state they last had, and the outcome says so. A
    // request the farm took but answered with a state that says it did not
    // happen (a pin answered as real GPS, a pause still moving, a restore
    // still simulated) fails the same way, naming what the farm reports, and
    // the phone shows that answer. No answer shows over a newer request's.

    // GET "devices/<key>/roam", shown and returned. A failure is not reported:
    // the phone's current state comes back (none without a phone or state).
    // A read that a request for the phone sent or answered while it was out
    // may have overtaken is older than what the phone shows: it is dropped,
    // and none comes back.
    QCoro::Task<std::optional<RoamStatus>> fetchRoamStatus(QString key);
    // "pause", "resume" or "reverse". Shows the expected state before asking,
    // then the daemon's state when it carries one (active or a latitude), else
    // keeps the expected one; refreshes after success. A failure puts back the
    // state the newest request the farm took left (or the one from before the
    // first still out), unless a poll or a newer request has replaced it.
    QCoro::Task<RoamOutcome> roamControl(QString key, QString action);
    // One stick movement. Shows nothing before the reply; then the daemon's
    // state when it carries one, else the step the stick implies. No refresh.
    QCoro::Task<std::optional<RoamStatus>> roamJoystick(QString key, double headingDeg, double speedKmh);
    // Every phone back to its home place; refreshes after success. True when
    // the farm took it.
    QCoro::Task<bool> roamSnapAllHome();
    // Every phone pinned around the centre; refreshes after success. True when
    // the farm took it.
    QCoro::Task<bool> roamScatter(double lat, double lon, double radiusM, QString label);
    // The same two, with the farm's reason when it refuses ("roam scatter: ",
    // "roam snap-home: "), for the view the operator acted in.
    QCoro::Task<RoamOutcome> sendRoamSnapAllHome();
    QCoro::Task<RoamOutcome> sendRoamScatter(double lat, double lon, double radiusM, QString label);
    // Back to real GPS. Shows the daemon's answer as sent, then refreshes; an
    // answer still saying active is a failure ("roam restore: the farm still
    // reports …").
    QCoro::Task<RoamOutcome> roamRestore(QString key);

    // Pin and route (POST "devices/<key>/roam/pin" and ".../route") show the
    // state they expect before asking, as roamControl does, and take it back
    // the same way on failure ("roam pin: ", "roam route: "). Home (".../home",
    // the daemon pins the phone there too) shows nothing before the reply and
    // nothing on failure ("roam home: "). Each takes the daemon's state when it
    // carries one, else the expected state, and refreshes after success.
    QCoro::Task<RoamOutcome> sendRoamPin(QString key, double lat, double lon, QString label, bool jitter,
                                         QString gcj02);
    // `waypoints` in travel order; the phone is expected at the first one.
    QCoro::Task<RoamOutcome> sendRoamRoute(QString key, QList<RoamFormat::CoordinatePair> waypoints, QString mode,
                                           double speedKmh, QString label, bool jitter);
    QCoro::Task<RoamOutcome> sendRoamHome(QString key, QString label, double lat, double lon);

Q_SIGNALS:
    void devicesChanged();
    void jobsChanged();
    void connectedChanged();
    void lastErrorChanged();
    void unreadableDevicesChanged();
    void jobsFailureChanged();
    void devicesFailureChanged();
    void alertsChanged();

private:
    // What a request ends with when the client went before it did.
    static Error closed();
    // The one sequence of control, pin, route and home: `expected` shown first
    // when `showFirst`, the daemon's state taken when it carries one, a
    // refresh after success, and on failure "roam <operation>: " with only our
    // own guess taken back.
    QCoro::Task<RoamOutcome> sendRoamState(QString key, QString path, QJsonObject body, RoamStatus expected,
                                           bool showFirst, const char *operation);
    // A fleet-wide roam request (POST "roam/<operation>"): on failure the
    // line "roam <operation>: " and the reason, shown; on success a refresh.
    QCoro::Task<RoamOutcome> sendFleetRoam(const char *operation, std::optional<QJsonObject> body);
    QCoro::Task<Result<Reply>> send(const Request &request);
    std::chrono::milliseconds deadline(Deadline kind) const;
    // A poll request's failure: the text for lastError, the failure's own
    // sentence, and whether the farm's reply came but could not be read.
    struct FetchFailure {
        QString text;
        QString reason;
        bool unreadable = false;
    };
    static FetchFailure fetchFailure(const QString &path, const Error &error);
    QCoro::Task<std::optional<FetchFailure>> fetchDevices();
    QCoro::Task<std::optional<FetchFailure>> fetchJobs();
    void noteTransitions(const QList<DeviceInfo> &sorted);
    void setJobs(QList<JobInfo> jobs);
    void setConnected(bool connected);
    void setUnreadableDevices(std::optional<QString> reason);
    void setJobsFailure(std::optional<QString> reason);
    void setDevicesFailure(std::optional<QString> reason);

    QUrl m_base;
    Ports m_ports;
    Transfers &m_network;
    const Clock &m_clock;
    Sleeper &m_sleeper;

    QList<DeviceInfo> m_devices;
    QList<JobInfo> m_jobs;
    bool m_connected = false;
    std::optional<QString> m_lastError;
    std::optional<QString> m_unreadableDevices;
    std::optional<QString> m_jobsFailure;
    std::optional<QString> m_devicesFailure;
    QList<Alert> m_alerts;

    // The roam requests of each phone in the order they were sent: no answer
    // shows over a newer request's guess or answer.
    RoamOrder m_roamOrder;

    QHash<QString, QString> m_lastStatus;
    bool m_seededStatuses = false;
    bool m_isRefreshing = false;
    bool m_polling = false;
};

} // namespace tovrel
