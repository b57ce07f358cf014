// What the farm keeps across runs: the fleet and what the operator set up on
// it. A saved state is read whole or not at all.
#include "FarmState.h"

#include "core/Json.h"

#include <QJsonArray>
#include <QSet>

#include <utility>

namespace farmsim {

namespace {

using tovrel::json::Keys;
using tovrel::json::Reader;

// Written by savedState and compared for equality in restoreState, so raising it makes states
// saved with the old number unreadable.
constexpr int kVersion = 1;

QJsonArray latLon(const LatLon &at) { return {at.lat, at.lon}; }

// Reads what latLon writes, latitude first. The size is tested before the elements are touched,
// and a wrong type or a place off the map gives no value.
std::optional<LatLon> readLatLon(const QJsonArray &pair) {
    if (pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble())
        return std::nullopt;
    const LatLon at{pair[0].toDouble(), pair[1].toDouble()};
    // Written as a negated range check so that NaN, for which each comparison is false, is refused
    // as well.
    if (!(at.lat >= -90 && at.lat <= 90 && at.lon >= -180 && at.lon <= 180))
        return std::nullopt;
    return at;
}

} // namespace

// The phone and attached-phone keys written here are read back by name in restoreState, so the two
// must change together. Leases, routes and joystick walks are not written.
QJsonObject FarmState::savedState() const {
    QJsonArray phones;
    for (const SimPhone &p : m_phones) {
        QJsonObject o{{QStringLiteral("key"), p.key},           {QStringLiteral("index"), p.index},
                      {QStringLiteral("name"), p.name},         {QStringLiteral("model"), p.model},
                      {QStringLiteral("udid"), p.udid},         {QStringLiteral("platform"), p.platform},
                      {QStringLiteral("os_version"), p.osVersion}};
        // Unset optional fields are left out instead of being written as null, so an absent key
        // stands for "not set" when the state is read back.
        if (p.role)
            o.insert(QStringLiteral("role"), *p.role);
        if (p.notes)
            o.insert(QStringLiteral("notes"), *p.notes);
        if (p.accounts)
            o.insert(QStringLiteral("accounts"), *p.accounts);
        if (p.contextUpdatedTs)
            o.insert(QStringLiteral("context_updated_ts"), *p.contextUpdatedTs);
        if (p.home) {
            o.insert(QStringLiteral("home"), latLon(*p.home));
            o.insert(QStringLiteral("home_label"), p.homeLabel);
        }
        // A pinned location stays where the operator put it; a route or a
        // joystick walk ends with the run.
        if (p.roam.active && p.roam.mode == QLatin1String("pin") && p.roam.lat && p.roam.lon)
            o.insert(QStringLiteral("pin"), QJsonObject{{QStringLiteral("at"), latLon({*p.roam.lat, *p.roam.lon})},
                                                        {QStringLiteral("label"), p.roam.label},
                                                        {QStringLiteral("jitter"), p.roam.jitter},
                                                        {QStringLiteral("gcj02"), p.roam.gcj02}});
        phones.append(o);
    }
    QJsonArray attached;
    for (const AttachedPhone &a : m_attached)
        attached.append(QJsonObject{{QStringLiteral("udid"), a.udid},         {QStringLiteral("model"), a.model},
                                    {QStringLiteral("version"), a.version},   {QStringLiteral("name"), a.name},
                                    {QStringLiteral("platform"), a.platform}, {QStringLiteral("state"), a.state},
                                    {QStringLiteral("connection"), a.connection}});
    QJsonArray tasks;
    for (const Task &t : m_tasks)
        tasks.append(taskJson(t));
    QJsonArray triggers;
    for (const Trigger &t : m_triggers) {
        QJsonObject o = triggerJson(t);
        // restoreState reads "when_value" as a number for each trigger, so it is put in here next
        // to what triggerJson supplies.
        o.insert(QStringLiteral("when_value"), t.whenValue);
        triggers.append(o);
    }
    return {{QStringLiteral("version"), kVersion},   {QStringLiteral("phones"), phones},
            {QStringLiteral("attached"), attached},  {QStringLiteral("tasks"), tasks},
            {QStringLiteral("triggers"), triggers},  {QStringLiteral("next_task"), m_nextTask},
            {QStringLiteral("next_trigger"), m_nextTrigger}};
}

// Works in two stages. Everything is first read and checked into local lists, and only when all of
// it is good are the members replaced. A false return therefore leaves the running farm untouched,
// with the reason in error.
bool FarmState::restoreState(const QJsonObject &saved, QString *error) {
    Reader top(saved, Keys::Exact, QStringLiteral("the saved farm"));
    // The ok test is evaluated after the read, so a missing or mistyped version keeps the reader's
    // own message, and the version message appears only for a real number that differs.
    if (top.integer(QStringLiteral("version")) != kVersion && top.ok())
        top.fail(QStringLiteral("its version is not ") + QString::number(kVersion));
    const QJsonArray phoneList = top.array(QStringLiteral("phones"));
    const QJsonArray attachedList = top.array(QStringLiteral("attached"));
    const QJsonArray taskList = top.array(QStringLiteral("tasks"));
    const QJsonArray triggerList = top.array(QStringLiteral("triggers"));
    const qint64 nextTask = top.integer(QStringLiteral("next_task"));
    const qint64 nextTrigger = top.integer(QStringLiteral("next_trigger"));
    // The counters are checked before any item, because task and trigger ids are compared with
    // them further down. Both 1 and kLastId are allowed.
    for (const auto &[key, next] : {std::pair{"next_task", nextTask}, std::pair{"next_trigger", nextTrigger}})
        if (top.ok() && (next < 1 || next > kLastId))
            top.fail(QStringLiteral("\"") + QLatin1String(key) + QStringLiteral("\" is not from 1 to ") +
                     QString::number(kLastId));
    if (!top.ok()) {
        *error = top.error();
        return false;
    }

    QList<SimPhone> phones;
    QSet<QString> seen;
    for (const QJsonValue &v : phoneList) {
        Reader r(v, Keys::Exact, QStringLiteral("a saved phone"));
        const QString key = r.string(QStringLiteral("key"));
        const qint64 index = r.integer(QStringLiteral("index"));
        // Checked before it is made a phone's number and ports.
        if (r.ok() && (index < 1 || index > kLastIndex))
            r.fail(QStringLiteral("its index is not from 1 to ") + QString::number(kLastIndex));
        // After a failed read the index may be out of range, so 1 stands in for it and the
        // narrowing to int is only done on a checked value. The phone made that way is dropped at
        // the ok test below.
        SimPhone p = makePhone(r.ok() ? int(index) : 1, key, r.string(QStringLiteral("name")), r.string(QStringLiteral("model")),
                               r.string(QStringLiteral("platform")), r.string(QStringLiteral("udid")),
                               r.string(QStringLiteral("os_version")));
        p.role = r.optString(QStringLiteral("role"));
        p.notes = r.optString(QStringLiteral("notes"));
        p.accounts = r.optArray(QStringLiteral("accounts"));
        p.contextUpdatedTs = r.optNumber(QStringLiteral("context_updated_ts"));
        // An absent home is fine and leaves the phone without one, but a home that is present and
        // unreadable rejects the whole state. The label is required only together with a home.
        if (const std::optional<QJsonArray> home = r.optArray(QStringLiteral("home"))) {
            p.home = readLatLon(*home);
            if (!p.home)
                r.fail(QStringLiteral("\"home\" is not a place on the map"));
            p.homeLabel = r.string(QStringLiteral("home_label"));
        }
        // Sets the same fields as FarmState::pin, but on a phone that is not in the farm yet and
        // without writing a log entry.
        if (const std::optional<QJsonObject> pinned = r.optObject(QStringLiteral("pin"))) {
            Reader pin(*pinned, Keys::Exact, QStringLiteral("a saved pin"));
            const std::optional<LatLon> at = readLatLon(pin.array(QStringLiteral("at")));
            p.roam.mode = QStringLiteral("pin");
            p.roam.active = true;
            p.roam.progress = 1.0;
            p.roam.label = pin.string(QStringLiteral("label"));
            p.roam.jitter = pin.boolean(QStringLiteral("jitter"));
            p.roam.gcj02 = pin.string(QStringLiteral("gcj02"));
            // The nested reader keeps its own error, which has to be passed on to r or the phone
            // would be accepted. If the reader is content, the remaining cause is a position that
            // readLatLon refused.
            if (!pin.ok() || !at)
                r.fail(pin.ok() ? QStringLiteral("its pin is not a place on the map") : pin.error());
            else {
                p.roam.lat = at->lat;
                p.roam.lon = at->lon;
            }
        }
        // Leases and removal signals go by key, so two phones must not share one. The first phone
        // with a key passes, the second fails the whole load.
        if (r.ok() && (key.isEmpty() || seen.contains(key)))
            r.fail(QStringLiteral("its key is missing or used twice"));
        if (r.ok() && p.platform != QLatin1String("ios") && p.platform != QLatin1String("android"))
            r.fail(QStringLiteral("its platform is neither ios nor android"));
        // Leaving here is harmless to the farm, since only local lists have been filled so far.
        if (!r.ok()) {
            *error = r.error();
            return false;
        }
        seen.insert(key);
        phones.append(p);
    }

    QList<AttachedPhone> attached;
    for (const QJsonValue &v : attachedList) {
        Reader r(v, Keys::Exact, QStringLiteral("a saved attached phone"));
        AttachedPhone a;
        a.udid = r.string(QStringLiteral("udid"));
        a.model = r.string(QStringLiteral("model"));
        a.version = r.string(QStringLiteral("version"));
        a.name = r.string(QStringLiteral("name"));
        a.platform = r.string(QStringLiteral("platform"));
        a.state = r.string(QStringLiteral("state"));
        a.connection = r.string(QStringLiteral("connection"));
        if (!r.ok()) {
            *error = r.error();
            return false;
        }
        attached.append(a);
    }

    QList<Task> tasks;
    for (const QJsonValue &v : taskList) {
        Reader r(v, Keys::Exact, QStringLiteral("a saved task"));
        Task t;
        t.id = r.integer(QStringLiteral("id"));
        t.name = r.string(QStringLiteral("name"));
        t.kind = r.string(QStringLiteral("kind"));
        t.body = r.string(QStringLiteral("body"));
        t.createdAt = r.number(QStringLiteral("created_at"));
        t.deviceSelector = r.optString(QStringLiteral("device_selector"));
        t.params = r.optString(QStringLiteral("params"));
        // New ids come after the saved ones, so with "next_task" at 7 a task with id 6 passes and
        // one with id 7 is refused.
        if (r.ok() && t.id >= nextTask)
            r.fail(QStringLiteral("its id is not below \"next_task\""));
        if (!r.ok()) {
            *error = r.error();
            return false;
        }
        tasks.append(t);
    }

    QList<Trigger> triggers;
    for (const QJsonValue &v : triggerList) {
        Reader r(v, Keys::Exact, QStringLiteral("a saved trigger"));
        Trigger t;
        t.id = r.integer(QStringLiteral("id"));
        t.taskId = r.integer(QStringLiteral("task_id"));
        t.kind = r.string(QStringLiteral("kind"));
        t.whenValue = r.number(QStringLiteral("when_value"));
        t.enabled = int(r.integer(QStringLiteral("enabled")));
        t.createdAt = r.number(QStringLiteral("created_at"));
        t.whenSpec = r.optString(QStringLiteral("when_spec"));
        t.lastFired = r.optNumber(QStringLiteral("last_fired"));
        // The same rule as for tasks, against the trigger counter.
        if (r.ok() && t.id >= nextTrigger)
            r.fail(QStringLiteral("its id is not below \"next_trigger\""));
        if (!r.ok()) {
            *error = r.error();
            return false;
        }
        triggers.append(t);
    }

    // From here on nothing is refused. The list of keys is taken while the old phones are still in
    // m_phones.
    const QStringList before = keys();
    for (const QString &key : before) {
        // Drops leases on the old phones, so a restored phone with the same key does not start out
        // under an earlier holder's control. The removal signal goes out for each old key, even
        // one that is about to return.
        m_leases.forget(key);
        emit phoneRemoved(key);
    }
    m_phones.clear();
    // Phones are added one by one through insertPhone, in saved order, after the old list is
    // empty, so old and new phones with equal keys do not meet.
    for (const SimPhone &p : phones)
        insertPhone(p);
    m_attached = attached;
    m_tasks = tasks;
    m_triggers = triggers;
    // The counters move together with the lists they were checked against; keeping the old ones
    // could hand out an id that a restored task or trigger already has.
    m_nextTask = nextTask;
    m_nextTrigger = nextTrigger;
    return true;
}

} // namespace farmsim
