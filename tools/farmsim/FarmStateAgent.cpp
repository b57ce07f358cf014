// The farm's agent side: runs that act on a phone step by step, approvals,
// the chat assistant, per-phone context, saved tasks and their triggers.
#include "FarmState.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace farmsim {

namespace {

// The wait between two performed steps of a run. Dry runs use their own shorter 300 ms gap, set
// where their steps are logged.
constexpr qint64 kStepMs = 900;
// Five minutes, measured on the monotonic clock from Approval::createdMs. An approval nobody
// answers in that time counts as declined.
constexpr qint64 kApprovalTimeoutMs = 300000;

// A spot the chat can send phones to. lat and lon are where a pin or a scatter is centred and
// where a walk starts; destLat and destLon are where the walk ends. Keywords must be lower case,
// since they are matched against lowered text.
struct Place {
    QStringList keywords;
    QString title;
    double lat, lon, destLat, destLon;
};

// The order matters twice: placeIn takes the first entry with a matching keyword, and the first
// entry is also the fallback for text that names no place.
const QList<Place> &places() {
    static const QList<Place> list{
        {{QStringLiteral("soho"), QStringLiteral("nyc"), QStringLiteral("new york"), QStringLiteral("manhattan")},
         QStringLiteral("SoHo · NYC"), 40.7233, -74.003, 40.7268, -73.9982},
        {{QStringLiteral("tribeca")}, QStringLiteral("Tribeca · NYC"), 40.7163, -74.0086, 40.7209, -74.0048},
        {{QStringLiteral("williamsburg"), QStringLiteral("brooklyn")}, QStringLiteral("Williamsburg · Brooklyn"), 40.7181,
         -73.9571, 40.7215, -73.9532},
        {{QStringLiteral("mayfair"), QStringLiteral("london"), QStringLiteral("ldn")}, QStringLiteral("Mayfair · LDN"),
         51.5107, -0.1473, 51.5142, -0.1412},
        {{QStringLiteral("shoreditch")}, QStringLiteral("Shoreditch · LDN"), 51.5245, -0.0789, 51.5278, -0.0745},
        {{QStringLiteral("brickell"), QStringLiteral("miami")}, QStringLiteral("Brickell · MIA"), 25.7617, -80.1918,
         25.7669, -80.1885},
        {{QStringLiteral("wynwood")}, QStringLiteral("Wynwood · MIA"), 25.8011, -80.1994, 25.8045, -80.1955},
        {{QStringLiteral("beverly"), QStringLiteral("los angeles"), QStringLiteral("hollywood")},
         QStringLiteral("Beverly Hills · LA"), 34.0736, -118.4004, 34.0692, -118.4055},
        {{QStringLiteral("shibuya"), QStringLiteral("tokyo")}, QStringLiteral("Shibuya · TKY"), 35.6595, 139.7004,
         35.6641, 139.7038},
    };
    return list;
}

// Expects lowered text and matches keywords as plain substrings. List order decides, not word
// order: "from tribeca to soho" gives SoHo, because that entry comes first. The returned reference
// stays valid because the list is static.
const Place &placeIn(const QString &lower) {
    for (const Place &p : places())
        for (const QString &k : p.keywords)
            if (lower.contains(k))
                return p;
    return places().first();
}

// Case-sensitive substring match, so callers pass lowered text and lower-case words. A word also
// matches inside a longer one.
bool hasAny(const QString &text, std::initializer_list<const char *> words) {
    return std::any_of(words.begin(), words.end(), [&](const char *w) { return text.contains(QLatin1String(w)); });
}

QString fmt2(double v) { return QString::number(v, 'f', 2); }

} // namespace

// ---- agent runs ------------------------------------------------------------

SimReply FarmState::agentRun(const QJsonObject &body) {
    // A missing key reads as an undefined value, which is no string either, so this one test
    // covers both absence and a wrong type.
    for (const char *k : {"device", "task"})
        if (!body.value(QLatin1String(k)).isString())
            return SimReply::error(400, QStringLiteral("\"%1\" must be a string.").arg(QLatin1String(k)));
    // These two may be left out and then read as false below. A null counts as present and is
    // refused.
    for (const char *k : {"dry_run", "approve"})
        if (body.contains(QLatin1String(k)) && !body.value(QLatin1String(k)).isBool())
            return SimReply::error(400, QStringLiteral("\"%1\" must be true or false.").arg(QLatin1String(k)));
    if (body.contains(QLatin1String("model")) && !body.value(QLatin1String("model")).isString())
        return SimReply::error(400, QStringLiteral("\"model\" must be a string."));
    // A run that cannot start is still an ordinary JSON reply: the caller has to read "accepted"
    // and "reason". Error replies from here are for malformed bodies.
    return SimReply::json(startAgentRun(body.value(QLatin1String("device")).toString(),
                                        body.value(QLatin1String("task")).toString(),
                                        body.value(QLatin1String("dry_run")).toBool(),
                                        body.value(QLatin1String("approve")).toBool(),
                                        body.value(QLatin1String("model")).toString()));
}

// The common entry for the agent request, the chat, saved tasks and triggers. It checks the phone,
// lays out the complete plan and queues the run; no step is carried out here, that is left to
// advanceAgents.
QJsonObject FarmState::startAgentRun(const QString &device, const QString &task, bool dryRun, bool approve,
                                     const QString &model) {
    auto refuse = [](const QString &reason) {
        return QJsonObject{{QStringLiteral("accepted"), false}, {QStringLiteral("reason"), reason}};
    };
    if (task.trimmed().isEmpty())
        return refuse(QStringLiteral("The task is empty."));
    SimPhone *p = findPhone(device);
    if (!p)
        return refuse(QStringLiteral("No phone named ") + device + QStringLiteral(" is in the farm."));
    // For a phone off the cable the reason says "unplugged" instead of its status, which would not
    // explain the refusal.
    if (!p->wdaUp() || p->status == QLatin1String("quarantined"))
        return refuse(p->name + QStringLiteral(" is ") + (p->connected ? p->status : QStringLiteral("unplugged")) + QLatin1Char('.'));
    // Keeps at most one unfinished run per phone. simAgent relies on this when it ends "the" run
    // of a phone.
    for (const AgentRun &r : m_runs)
        if (!r.finished && r.deviceKey == p->key)
            return refuse(p->name + QStringLiteral(" is already running ") + r.runId + QLatin1Char('.'));

    // From here on nothing refuses, so a refused request uses up no run number.
    AgentRun run;
    run.runId = QStringLiteral("run-") + QString::number(m_nextRun++);
    run.deviceKey = p->key;
    run.task = task;
    run.model = model.trimmed().isEmpty() ? QStringLiteral("farm-default") : model.trimmed();
    run.dryRun = dryRun;
    // A dry run performs nothing, so there is nothing to approve and the flag is dropped.
    run.approve = approve && !dryRun;
    // The plan follows from the task text, so the same task always plays out the same way.
    const QByteArray digest = QCryptographicHash::hash(task.toUtf8(), QCryptographicHash::Sha256);
    // Gives 3 to 5 steps, the opening screenshot included. The cast matters where char is signed:
    // byte 200 gives 200 % 3 = 2 and so 5 steps, while read as -56 it would give -2 and a plan of
    // 1.
    const int count = 3 + quint8(digest[0]) % 3;
    run.steps.append({QStringLiteral("screenshot"), {}, QStringLiteral("look at the screen")});
    // i reaches 4 at most, so the bytes read are 2 to 9 of the 32 in a SHA-256 digest.
    for (int i = 1; i < count; ++i) {
        // Lands between 0.20 and 0.79, which keeps taps away from the edges. A byte of 130 gives
        // 130 % 60 = 10 and so 0.30.
        const double x = 0.2 + (quint8(digest[i * 2]) % 60) / 100.0;
        const double y = 0.2 + (quint8(digest[i * 2 + 1]) % 60) / 100.0;
        // With i between 1 and 4 this is true for i = 2 alone, so every plan has exactly one
        // swipe, as its third step. The x and y worked out above go unused for it.
        if (i % 3 == 2)
            run.steps.append({QStringLiteral("swipe"),
                              {{QStringLiteral("x0"), 0.5}, {QStringLiteral("y0"), 0.75}, {QStringLiteral("x1"), 0.5}, {QStringLiteral("y1"), 0.3}},
                              QStringLiteral("scroll to find the next control")});
        else
            run.steps.append({QStringLiteral("tap"), {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}},
                              QStringLiteral("tap at ") + fmt2(x) + QStringLiteral(", ") + fmt2(y)});
    }
    // The first step is held back a little, on the same monotonic clock that answerApproval hands
    // to advanceAgents.
    run.nextAtMs = m_clock.monotonicMs() + (dryRun ? 300 : 600);
    // Entered before agent_start is logged, so the set already knows the run when its first line
    // is written.
    if (!m_runIds)
        m_hiddenRunIds.insert(run.runId);
    log(QStringLiteral("agent"), p->key, QStringLiteral("agent_start"),
        {{QStringLiteral("run_id"), run.runId}, {QStringLiteral("task"), task}, {QStringLiteral("model"), run.model},
         {QStringLiteral("dry_run"), dryRun}, {QStringLiteral("approve"), run.approve}});
    m_runs.append(run);
    // Drops the oldest runs past 200, but stops at the first unfinished one. A long run at the
    // front therefore keeps the ones behind it, and the list can grow beyond 200 until that run
    // ends.
    while (m_runs.size() > 200 && m_runs.first().finished)
        m_runs.removeFirst();
    if (!m_runIds)
        return {{QStringLiteral("accepted"), true}};
    return {{QStringLiteral("accepted"), true}, {QStringLiteral("run_id"), run.runId}};
}

// Moves every unfinished run on. A performed or planned step sets nextAtMs past `now`, so a run
// takes at most one step per call and a late call does not catch up on missed ones. `run` refers
// into m_runs, so nothing called from this loop may start a run or remove one.
void FarmState::advanceAgents(qint64 now) {
    for (AgentRun &run : m_runs) {
        while (!run.finished) {
            SimPhone *p = findPhone(run.deviceKey);
            // With the phone gone there is nothing left to act on. The run is closed directly,
            // without an agent_end line.
            if (!p) {
                run.finished = true;
                break;
            }
            // While an approval is open it alone decides what happens; nextAtMs is not looked at
            // until the wait is over.
            if (!run.waitingFor.isEmpty()) {
                auto it = std::find_if(m_approvals.begin(), m_approvals.end(),
                                       [&](const Approval &a) { return a.id == run.waitingFor; });
                // The approval no longer exists though the run was not answered. Clearing the wait
                // sends the loop round again, so the same step is considered afresh and asks under
                // a new id.
                if (it == m_approvals.end()) {
                    run.waitingFor.clear();
                    continue;
                }
                // An answer beats the timeout, however late it is noticed. Without one, an
                // approval created at 1,000 ms lapses at 301,000 ms.
                const bool timedOut = !it->answer && now - it->createdMs >= kApprovalTimeoutMs;
                if (!it->answer && !timedOut)
                    break;
                // A timeout leaves no answer, so it falls back to false and takes the declined
                // path; only the logged reason differs.
                const bool approved = it->answer.value_or(false);
                // Copied out first, because the erase below invalidates the iterator and the tool
                // is still needed for the log line.
                const QString tool = it->tool;
                // Used up whichever way it was answered, so one approval covers one step.
                m_approvals.erase(it);
                run.waitingFor.clear();
                if (!approved) {
                    log(QStringLiteral("agent"), run.deviceKey, QStringLiteral("declined"),
                        {{QStringLiteral("run_id"), run.runId}, {QStringLiteral("step"), run.next + 1},
                         {QStringLiteral("tool"), tool},
                         {QStringLiteral("reason"), timedOut ? QStringLiteral("approval timed out") : QStringLiteral("declined by the operator")}},
                        QStringLiteral("warn"));
                    // A declined step ends the whole run; later steps are not tried without it.
                    endRun(run, QStringLiteral("stopped after a declined step"));
                    break;
                }
                // run.next has not moved since the approval was raised, so it still points at the
                // approved step. That step is carried out at once and the usual gap starts after
                // it.
                performStep(run, run.steps[run.next]);
                run.next += 1;
                run.nextAtMs = now + kStepMs;
                continue;
            }
            if (now < run.nextAtMs)
                break;
            // Reached one gap after the last step, so a run ends a moment after its final action
            // and not together with it.
            if (run.next >= run.steps.size()) {
                if (!run.dryRun)
                    log(QStringLiteral("agent"), run.deviceKey, QStringLiteral("done"),
                        {{QStringLiteral("run_id"), run.runId}, {QStringLiteral("reason"), QStringLiteral("Finished: ") + run.task}});
                // A completed real run passes an empty reason, which endRun leaves out of the
                // line; its "Finished" text is in the "done" line just above.
                endRun(run, run.dryRun ? QStringLiteral("dry run: nothing was done") : QString());
                break;
            }
            const PlannedStep &step = run.steps[run.next];
            // Planned steps are logged and nothing more. Skipping performStep means a dry run adds
            // no cost or tokens and leaves no touch on the phone.
            if (run.dryRun) {
                log(QStringLiteral("agent"), run.deviceKey, QStringLiteral("plan"),
                    {{QStringLiteral("run_id"), run.runId}, {QStringLiteral("step"), run.next + 1},
                     {QStringLiteral("tool"), step.tool}, {QStringLiteral("reason"), QStringLiteral("would ") + step.reason}});
                run.next += 1;
                run.nextAtMs = now + 300;
                continue;
            }
            // Looking at the screen changes nothing on the phone, so screenshots go ahead without
            // asking. For the other tools the run stops here with `next` unchanged until
            // advanceAgents finds an answer or a timeout.
            if (run.approve && step.tool != QLatin1String("screenshot")) {
                Approval a;
                a.id = QStringLiteral("ap-") + QString::number(m_nextApproval++);
                a.runId = run.runId;
                a.deviceName = p->name;
                a.tool = step.tool;
                a.args = step.args;
                // Two clocks on purpose: ts is wall time for whoever reads the pending list,
                // createdMs is monotonic time for the timeout.
                a.ts = m_clock.epochSeconds();
                a.createdMs = now;
                m_approvals.append(a);
                // The link between the two lists. The run holds the approval's id and not a
                // pointer, since m_approvals is erased from and appended to.
                run.waitingFor = a.id;
                break;
            }
            performStep(run, step);
            run.next += 1;
            run.nextAtMs = now + kStepMs;
        }
    }
}

// Logs one action and records the touch it makes. It does not move run.next; the caller does that
// afterwards, which is why the logged step number, counted from 1, is run.next + 1.
void FarmState::performStep(AgentRun &run, const PlannedStep &step) {
    // Between 0.0008 and 0.001699, and tokens below between 700 and 1,599. Both draw from the
    // farm's shared generator, so adding, removing or reordering draws shifts every later random
    // value for the same seed.
    const double cost = 0.0008 + m_rng.bounded(900) / 1000000.0;
    const qint64 tokens = 700 + m_rng.bounded(900);
    run.cost += cost;
    run.tokens += tokens;
    QJsonObject fields{{QStringLiteral("run_id"), run.runId}, {QStringLiteral("step"), run.next + 1},
                       {QStringLiteral("tool"), step.tool}, {QStringLiteral("cost"), cost},
                       {QStringLiteral("tokens"), tokens}, {QStringLiteral("args"), step.args}};
    log(QStringLiteral("agent"), run.deviceKey, QStringLiteral("action"), fields);
    // Looked up again by key, as the run holds no pointer to its phone. The action is logged and
    // charged even when the lookup finds nothing.
    if (SimPhone *p = findPhone(run.deviceKey)) {
        Touch t;
        t.source = QStringLiteral("agent");
        t.kind = step.tool;
        if (step.tool == QLatin1String("tap")) {
            t.x = step.args.value(QLatin1String("x")).toDouble();
            t.y = step.args.value(QLatin1String("y")).toDouble();
        } else if (step.tool == QLatin1String("swipe")) {
            t.x = step.args.value(QLatin1String("x0")).toDouble();
            t.y = step.args.value(QLatin1String("y0")).toDouble();
            t.x2 = step.args.value(QLatin1String("x1")).toDouble();
            t.y2 = step.args.value(QLatin1String("y1")).toDouble();
        } else {
            // A screenshot touches nothing, so it ends here with its log line and leaves no touch
            // record.
            return;
        }
        recordTouch(*p, t);
    }
}

// Marks the run finished, which frees its phone for a new one, and logs the totals. It leaves
// m_approvals alone, so a caller ending a waiting run has to remove its approval first, as
// simAgent and the declined path do.
void FarmState::endRun(AgentRun &run, const QString &reason) {
    run.finished = true;
    QJsonObject fields{{QStringLiteral("run_id"), run.runId}, {QStringLiteral("cost"), run.cost},
                       {QStringLiteral("tokens"), run.tokens}};
    // An empty reason leaves the key out instead of sending an empty string.
    if (!reason.isEmpty())
        fields.insert(QStringLiteral("reason"), reason);
    log(QStringLiteral("agent"), run.deviceKey, QStringLiteral("agent_end"), fields);
}

// Test hook: how the farm's agent behaves. {"run_ids": false} starts runs
// that name no run id, neither in the answer nor in their log lines, as an
// older daemon does ({"run_ids": true} goes back). {"end": phone, "reason": r}
// ends the phone's running run at once with that reason; its open approvals
// go with it.
SimReply FarmState::simAgent(const QJsonObject &body) {
    if (body.contains(QLatin1String("run_ids"))) {
        if (!body.value(QLatin1String("run_ids")).isBool())
            return SimReply::error(400, QStringLiteral("\"run_ids\" must be true or false."));
        // Takes effect before "end" is looked at, so it stays in force even when the same request
        // is then refused for its phone. It governs runs started from now on; those already hidden
        // stay in m_hiddenRunIds.
        m_runIds = body.value(QLatin1String("run_ids")).toBool();
    }
    if (body.contains(QLatin1String("end"))) {
        SimPhone *p = findPhone(body.value(QLatin1String("end")).toString());
        if (!p)
            return SimReply::error(404, QStringLiteral("No phone ") + body.value(QLatin1String("end")).toString() + QLatin1Char('.'));
        auto run = std::find_if(m_runs.begin(), m_runs.end(),
                                [&](const AgentRun &r) { return !r.finished && r.deviceKey == p->key; });
        if (run == m_runs.end())
            return SimReply::error(409, p->name + QStringLiteral(" runs nothing."));
        // Otherwise pendingReply would go on offering a step of a run that has ended. The `run`
        // iterator stays valid, as this changes m_approvals and not m_runs.
        m_approvals.erase(std::remove_if(m_approvals.begin(), m_approvals.end(),
                                         [&](const Approval &a) { return a.runId == run->runId; }),
                          m_approvals.end());
        run->waitingFor.clear();
        endRun(*run, body.value(QLatin1String("reason")).toString());
    }
    // Reports the setting now in force, so an empty body can be used to read it.
    return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("run_ids"), m_runIds}});
}

SimReply FarmState::pendingReply() {
    QJsonArray out;
    for (const Approval &a : m_approvals) {
        // An answered approval stays in the list until advanceAgents uses it up, but it no longer
        // waits for anyone.
        if (a.answer)
            continue;
        out.append(QJsonObject{{QStringLiteral("id"), a.id}, {QStringLiteral("device"), a.deviceName},
                               {QStringLiteral("tool"), a.tool}, {QStringLiteral("args"), a.args},
                               {QStringLiteral("ts"), a.ts}});
    }
    return SimReply::json(QJsonObject{{QStringLiteral("pending"), out}});
}

SimReply FarmState::answerApproval(const QString &id, const QJsonObject &body) {
    // The decision must be stated: a missing "approve" is refused and not taken as a no.
    if (!body.value(QLatin1String("approve")).isBool())
        return SimReply::error(400, QStringLiteral("\"approve\" must be true or false."));
    // Matching unanswered approvals only means a first answer cannot be overturned; a second one
    // gets the 404.
    auto it = std::find_if(m_approvals.begin(), m_approvals.end(),
                           [&](const Approval &a) { return a.id == id && !a.answer; });
    if (it == m_approvals.end())
        return SimReply::error(404, QStringLiteral("No step waits for approval under ") + id + QLatin1Char('.'));
    it->answer = body.value(QLatin1String("approve")).toBool();
    // Lets the answer take effect within this request instead of at the next tick. It moves every
    // run that is due, not just this one, and erases used approvals, so `it` must not be touched
    // afterwards.
    advanceAgents(m_clock.monotonicMs());
    return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}});
}

// ---- chat ------------------------------------------------------------------

SimReply FarmState::chat(const QJsonObject &body) {
    if (!body.value(QLatin1String("message")).isString())
        return SimReply::error(400, QStringLiteral("\"message\" must be a string."));
    if (body.contains(QLatin1String("device")) && !body.value(QLatin1String("device")).isString())
        return SimReply::error(400, QStringLiteral("\"device\" must be a string."));
    // Two forms of the message: `text` is lowered for matching words, while `message` keeps its
    // wording and capitals for the agent run started at the end.
    const QString message = body.value(QLatin1String("message")).toString();
    const QString text = message.toLower().trimmed();
    SimPhone *p = findPhone(body.value(QLatin1String("device")).toString());
    // A phone that was named but not found stops the chat here. Without a name the chat goes on
    // with p null, so every branch below that needs a phone checks for it.
    if (body.contains(QLatin1String("device")) && !p)
        return SimReply::json(QJsonObject{{QStringLiteral("ok"), false},
                                          {QStringLiteral("reply"), QStringLiteral("I don't know a phone called ")
                                                                       + body.value(QLatin1String("device")).toString() + QLatin1Char('.')}});
    // roamJson is read when the reply is built, so branches change the phone first and call this
    // last; the answer then shows the new position.
    auto reply = [&](bool ok, const QString &said, SimPhone *about) {
        QJsonObject o{{QStringLiteral("ok"), ok}, {QStringLiteral("reply"), said}};
        if (about) {
            o.insert(QStringLiteral("device"), about->key);
            o.insert(QStringLiteral("roam"), roamJson(*about));
        }
        return SimReply::json(o);
    };
    // Always set, even when the message names no place, in which case it is the first entry. The
    // branches below are tried in order and the first match wins: "check gps, then walk" is
    // answered as a status question and starts no walk.
    const Place &place = placeIn(text);
    if (text.contains(QLatin1String("scatter"))) {
        // Goes through the same code as a scatter request, with a body made up from the place. 450
        // is the radius in metres.
        scatter(QJsonObject{{QStringLiteral("lat"), place.lat}, {QStringLiteral("lon"), place.lon},
                            {QStringLiteral("radius_m"), 450}, {QStringLiteral("label"), place.title}});
        return reply(true, QStringLiteral("Scattered ") + QString::number(m_phones.size()) + QStringLiteral(" phones around ")
                               + place.title + QLatin1Char('.'), nullptr);
    }
    // "restore" needs a location word beside it, so "restore my last draft" falls through and
    // becomes a task for the agent.
    if (text.contains(QLatin1String("restore")) && hasAny(text, {"gps", "location", "hardware"})) {
        if (p) {
            restore(*p);
            return reply(true, QStringLiteral("Real GPS restored on ") + p->name + QLatin1Char('.'), p);
        }
        // No phone chosen means the whole farm.
        for (SimPhone &q : m_phones)
            restore(q);
        return reply(true, QStringLiteral("Real GPS restored on every phone."), nullptr);
    }
    // Takes one word from each group: "where" alone is not enough, "where is the gps" is.
    if (hasAny(text, {"status", "show", "check", "where"}) && hasAny(text, {"gps", "roam", "location"})) {
        QStringList lines;
        // Lists the whole farm, even when the message came with a phone chosen.
        for (const SimPhone &q : m_phones)
            lines << q.name + QStringLiteral(": ")
                    + (q.roam.active ? q.roam.mode + QStringLiteral(" · ") + q.roam.label : QStringLiteral("real GPS"));
        return reply(true, lines.join(QLatin1Char('\n')), nullptr);
    }
    const bool walk = text.contains(QLatin1String("walk"));
    const bool teleport = hasAny(text, {"teleport", "spoof", "set location", "pin gps", "pin phone"});
    // Moving a phone needs one to be chosen; unlike restore, this never falls back to the whole
    // farm. If the text asks for both, walk wins.
    if (walk || teleport) {
        if (!p)
            return reply(false, QStringLiteral("Which phone? Choose one first."), nullptr);
        if (walk) {
            // A two-point route from the place's own spot to its destination, at 4.8 km/h. The
            // distance in the reply is read after this call so that it belongs to the new route.
            startRoute(*p, {{place.lat, place.lon}, {place.destLat, place.destLon}}, QStringLiteral("walk"), 4.8,
                       place.title, true);
            return reply(true, p->name + QStringLiteral(" is walking through ") + place.title + QStringLiteral(": ")
                                   + QString::number(qRound(p->roam.remainingM)) + QStringLiteral(" m to go."), p);
        }
        pin(*p, place.lat, place.lon, place.title, true, QStringLiteral("auto"));
        return reply(true, QStringLiteral("Teleported ") + p->name + QStringLiteral(" to ") + place.title + QLatin1Char('.'), p);
    }
    // Tested after the location commands, so "help me teleport" moves the phone. An empty or blank
    // message gets the same introduction.
    if (text.contains(QLatin1String("help")) || text.isEmpty())
        return reply(true, QStringLiteral("I can run a task on a phone, move its GPS (teleport, walk, scatter, restore) "
                                          "and tell you where the phones are."), nullptr);
    // Whatever matched nothing above is taken as a task, and a task has to run on some phone.
    if (!p)
        return reply(false, QStringLiteral("Pick a phone for this task, or run it from the agent page."), nullptr);
    // Hands over the message as typed. It is neither a dry run nor subject to approval, so its
    // steps act on the phone unasked, and the empty model becomes the default one.
    const QJsonObject started = startAgentRun(p->key, message, false, false, QString());
    if (!started.value(QLatin1String("accepted")).toBool())
        return reply(false, started.value(QLatin1String("reason")).toString(), p);
    return reply(true, QStringLiteral("On it: ") + started.value(QLatin1String("run_id")).toString()
                           + QStringLiteral(" runs on ") + p->name + QLatin1Char('.'), p);
}

// ---- context ---------------------------------------------------------------

void FarmState::seedRecordedAccounts() {
    auto account = [](const char *platform, const char *username) {
        return QJsonObject{{QStringLiteral("platform"), QLatin1String(platform)},
                           {QStringLiteral("username"), QLatin1String(username)}};
    };
    // One entry per phone in fleet order: one account on the first phone, two on the second.
    const QList<QJsonArray> seeds{QJsonArray{account("instagram", "harborfarm")},
                                  QJsonArray{account("tiktok", "harbor.farm"), account("instagram", "harborfarm")}};
    // Bounded by the fleet as well, since a farm may have fewer than two phones.
    for (qsizetype i = 0; i < seeds.size() && i < m_phones.size(); ++i)
        m_phones[i].accounts = seeds[i];
}

SimReply FarmState::contextReply(SimPhone &p, const QString &method, const QJsonObject &body) {
    // A save is checked in full before the first field is assigned, so a refused body leaves the
    // context as it was. An accepted one falls through to the code that answers a read and returns
    // what is now stored.
    if (method == QLatin1String("POST")) {
        for (const char *k : {"role", "notes"})
            if (body.contains(QLatin1String(k)) && !body.value(QLatin1String(k)).isString()
                && !body.value(QLatin1String(k)).isNull())
                return SimReply::error(400, QStringLiteral("\"%1\" must be a string.").arg(QLatin1String(k)));
        // Unset and empty differ: a missing or null "accounts" clears the list and drops the key
        // from replies, while [] is stored and served as [].
        std::optional<QJsonArray> accounts;
        if (body.contains(QLatin1String("accounts")) && !body.value(QLatin1String("accounts")).isNull()) {
            if (!body.value(QLatin1String("accounts")).isArray())
                return SimReply::error(400, QStringLiteral("\"accounts\" must be a list."));
            // Rebuilt from the two known fields, so other keys in an account are dropped and not
            // stored.
            QJsonArray clean;
            for (const QJsonValue &v : body.value(QLatin1String("accounts")).toArray()) {
                // toObject() gives an empty object for any other kind of value, so it can be taken
                // before the type is tested.
                const QJsonObject a = v.toObject();
                if (!v.isObject() || !a.value(QLatin1String("platform")).isString()
                    || !a.value(QLatin1String("username")).isString())
                    return SimReply::error(400, QStringLiteral("Each account needs \"platform\" and \"username\" strings."));
                clean.append(QJsonObject{{QStringLiteral("platform"), a.value(QLatin1String("platform"))},
                                         {QStringLiteral("username"), a.value(QLatin1String("username"))}});
            }
            accounts = clean;
        }
        // A save replaces the whole context: what the body leaves out is cleared.
        p.role = body.value(QLatin1String("role")).isString() ? std::optional(body.value(QLatin1String("role")).toString()) : std::nullopt;
        // Null and absent both store nothing. An empty string is a value like any other and is
        // served back.
        p.notes = body.value(QLatin1String("notes")).isString() ? std::optional(body.value(QLatin1String("notes")).toString()) : std::nullopt;
        p.accounts = accounts;
        p.contextUpdatedTs = m_clock.epochSeconds();
        log(QStringLiteral("supervisor"), p.key, QStringLiteral("context_saved"));
    }
    QJsonObject o{{QStringLiteral("device"), p.key}};
    if (p.role)
        o.insert(QStringLiteral("role"), *p.role);
    if (p.notes)
        o.insert(QStringLiteral("notes"), *p.notes);
    if (p.accounts)
        o.insert(QStringLiteral("accounts"), *p.accounts);
    // Present once a context has been saved by request. The accounts given at start do not set it,
    // so those phones report no update.
    if (p.contextUpdatedTs) {
        o.insert(QStringLiteral("updated_ts"), *p.contextUpdatedTs);
        o.insert(QStringLiteral("updated_by"), QStringLiteral("console"));
    }
    return SimReply::json(o);
}

// ---- tasks and triggers ----------------------------------------------------

QJsonObject FarmState::taskJson(const Task &t) {
    // Optional fields are left out when unset, not sent as null. The saved state uses this same
    // form, so a change here affects saved files too.
    QJsonObject o{{QStringLiteral("id"), t.id}, {QStringLiteral("name"), t.name}, {QStringLiteral("kind"), t.kind},
                  {QStringLiteral("body"), t.body}, {QStringLiteral("created_at"), t.createdAt}};
    if (t.deviceSelector)
        o.insert(QStringLiteral("device_selector"), *t.deviceSelector);
    if (t.params)
        o.insert(QStringLiteral("params"), *t.params);
    return o;
}

QJsonObject FarmState::triggerJson(const Trigger &t) {
    // "enabled" goes out as the number 1 or 0, not as a boolean.
    QJsonObject o{{QStringLiteral("id"), t.id}, {QStringLiteral("task_id"), t.taskId},
                  {QStringLiteral("kind"), t.kind}, {QStringLiteral("enabled"), t.enabled},
                  {QStringLiteral("created_at"), t.createdAt}};
    // The text form set when the trigger was made. whenValue, the number the timing runs on, is
    // not written out itself.
    if (t.whenSpec)
        o.insert(QStringLiteral("when_spec"), *t.whenSpec);
    if (t.lastFired)
        o.insert(QStringLiteral("last_fired"), *t.lastFired);
    return o;
}

SimReply FarmState::tasksReply(const QString &method, const QJsonObject &body) {
    if (method == QLatin1String("GET")) {
        QJsonArray out;
        for (const Task &t : m_tasks)
            out.append(taskJson(t));
        return SimReply::json(QJsonObject{{QStringLiteral("tasks"), out}});
    }
    // Anything but a GET is treated as a new task. "kind" and "body" may hold any string here;
    // runTask decides later what it can run.
    for (const char *k : {"name", "kind", "body"})
        if (!body.value(QLatin1String(k)).isString())
            return SimReply::error(400, QStringLiteral("\"%1\" must be a string.").arg(QLatin1String(k)));
    // Trimmed for this test alone; the name is stored as it was typed.
    if (body.value(QLatin1String("name")).toString().trimmed().isEmpty())
        return SimReply::error(400, QStringLiteral("A task needs a name."));
    // Taken after the checks that can refuse, so a bad request uses up no id.
    const std::optional<qint64> id = takeId(m_nextTask);
    if (!id)
        return SimReply::error(507, QStringLiteral("This farm has handed out every task id it can save."));
    Task t;
    t.id = *id;
    t.name = body.value(QLatin1String("name")).toString();
    t.kind = body.value(QLatin1String("kind")).toString();
    t.body = body.value(QLatin1String("body")).toString();
    // Optional extras: a value of the wrong type is ignored, not refused.
    if (body.value(QLatin1String("device_selector")).isString())
        t.deviceSelector = body.value(QLatin1String("device_selector")).toString();
    // Always kept as text. A string is stored as it is, an object is written compactly, so {"n":
    // 1} becomes {"n":1}; lists and numbers are ignored.
    const QJsonValue params = body.value(QLatin1String("params"));
    if (params.isString())
        t.params = params.toString();
    else if (params.isObject())
        t.params = QString::fromUtf8(QJsonDocument(params.toObject()).toJson(QJsonDocument::Compact));
    t.createdAt = m_clock.epochSeconds();
    m_tasks.append(t);
    return SimReply::json(QJsonObject{{QStringLiteral("id"), t.id}});
}

SimReply FarmState::runTask(const QString &id, const QJsonObject &body) {
    if (!body.value(QLatin1String("device")).isString())
        return SimReply::error(400, QStringLiteral("\"device\" must be a string."));
    bool ok = false;
    const qint64 n = id.toLongLong(&ok);
    // toLongLong gives 0 when the text is no number, so `ok` is part of the match and such an id
    // ends in the 404.
    auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const Task &t) { return ok && t.id == n; });
    if (it == m_tasks.end())
        return SimReply::error(404, QStringLiteral("No saved task ") + id + QLatin1Char('.'));
    if (it->kind != QLatin1String("nl"))
        return SimReply::json(QJsonObject{{QStringLiteral("accepted"), false},
                                          {QStringLiteral("reason"), QStringLiteral("Only natural-language tasks can run here.")}});
    // Runs on the phone the request names; the task's own device_selector counts only when a
    // trigger fires. startAgentRun checks the phone.
    return SimReply::json(startAgentRun(body.value(QLatin1String("device")).toString(), it->body, false, false, QString()));
}

SimReply FarmState::triggersReply(const QString &method, const QJsonObject &body) {
    if (method == QLatin1String("GET")) {
        QJsonArray out;
        for (const Trigger &t : m_triggers)
            out.append(triggerJson(t));
        return SimReply::json(QJsonObject{{QStringLiteral("triggers"), out}});
    }
    const std::optional<qint64> taskId = wholeNumber(body.value(QLatin1String("task_id")));
    if (!taskId)
        return SimReply::error(400, QStringLiteral("\"task_id\" must be a whole number."));
    const qint64 tid = *taskId;
    // A trigger can only be added for a task that exists now. fireTrigger still allows for the
    // task being gone later.
    if (std::none_of(m_tasks.begin(), m_tasks.end(), [&](const Task &t) { return t.id == tid; }))
        return SimReply::error(404, QStringLiteral("No saved task ") + QString::number(tid) + QLatin1Char('.'));
    // A missing or non-string kind reads as empty and is refused by the list below.
    const QString kind = body.value(QLatin1String("kind")).toString();
    if (kind != QLatin1String("button") && kind != QLatin1String("schedule") && kind != QLatin1String("cron"))
        return SimReply::error(400, QStringLiteral("\"kind\" is button, schedule or cron."));
    const QJsonValue when = body.value(QLatin1String("when_spec"));
    if (!when.isUndefined() && !when.isNull() && !when.isDouble())
        return SimReply::error(400, QStringLiteral("\"when_spec\" must be a number."));
    // Buttons may come without a time, as they fire on request. For the other two it is what
    // advanceTriggers works from.
    if (kind != QLatin1String("button") && !when.isDouble())
        return SimReply::error(400, QStringLiteral("A ") + kind + QStringLiteral(" trigger needs \"when_spec\"."));
    // The interval is added to the last firing, so with zero or less the trigger would be due
    // again at every check.
    if (kind == QLatin1String("cron") && when.toDouble() < 1)
        return SimReply::error(400, QStringLiteral("A repeat interval must be at least one second."));
    const std::optional<qint64> id = takeId(m_nextTrigger);
    if (!id)
        return SimReply::error(507, QStringLiteral("This farm has handed out every trigger id it can save."));
    Trigger t;
    t.id = *id;
    t.taskId = tid;
    t.kind = kind;
    if (when.isDouble()) {
        // In seconds for both timed kinds, but read differently: a moment in epoch seconds for a
        // schedule, an interval for a cron.
        t.whenValue = when.toDouble();
        const std::optional<qint64> whole = wholeNumber(when);
        // Whole numbers are written plainly, 3600 as "3600". Others get 17 significant digits,
        // enough for a double to read back as exactly the same value.
        t.whenSpec = whole ? QString::number(*whole) : QString::number(t.whenValue, 'g', 17);
    }
    t.createdAt = m_clock.epochSeconds();
    m_triggers.append(t);
    return SimReply::json(QJsonObject{{QStringLiteral("id"), t.id}});
}

// A library as large as a busy farm's, put in by one request: one save of
// the state file rather than one per task, which a file rewritten whole at
// every change makes quadratic. The triggers go round the new tasks and none
// fires by itself within a day: a button, a one-shot far off, a weekly repeat.
SimReply FarmState::simLibrary(const QJsonObject &body) {
    constexpr qint64 most = 100'000;
    const std::optional<qint64> tasks = wholeNumber(body.value(QLatin1String("tasks")));
    const QJsonValue given = body.value(QLatin1String("triggers"));
    // "triggers" may be left out and then counts as none; "tasks" has to be given.
    const std::optional<qint64> triggers = given.isUndefined() ? std::optional<qint64>(0) : wholeNumber(given);
    if (!tasks || !triggers || *tasks < 0 || *tasks > most || *triggers < 0 || *triggers > most)
        return SimReply::error(400, QStringLiteral("\"tasks\" and \"triggers\" are whole numbers from 0 to ") +
                                        QString::number(most) + QLatin1Char('.'));
    // The loop below picks a task with i % *tasks, which would divide by zero.
    if (*triggers > 0 && *tasks == 0)
        return SimReply::error(400, QStringLiteral("Triggers need tasks to go on."));
    // Ids stay below what the saved state can hold.
    if (m_nextTask + *tasks > (qint64(1) << 53) || m_nextTrigger + *triggers > (qint64(1) << 53))
        return SimReply::error(409, QStringLiteral("The farm has no ids left for that many."));
    static const char *const bodies[] = {"Open Instagram and check notifications",
                                         "Open Mail and archive every newsletter older than a week, then report back",
                                         "Scroll the feed for two minutes and like the first post"};
    const double now = m_clock.epochSeconds();
    // Remembered before the loop moves m_nextTask on. The triggers count from it, and the reply
    // names it so the caller can find the new tasks.
    const qint64 firstTask = m_nextTask;
    m_tasks.reserve(m_tasks.size() + *tasks);
    for (qint64 i = 0; i < *tasks; ++i) {
        Task t;
        t.id = m_nextTask++;
        t.name = QStringLiteral("Saved task ") + QString::number(t.id);
        t.kind = QStringLiteral("nl");
        t.body = QLatin1String(bodies[i % 3]);
        // Spaced a second apart, with higher ids newer: three tasks get now - 3, now - 2 and now -
        // 1.
        t.createdAt = now - double(*tasks - i);
        m_tasks.append(t);
    }
    m_triggers.reserve(m_triggers.size() + *triggers);
    for (qint64 i = 0; i < *triggers; ++i) {
        Trigger t;
        t.id = m_nextTrigger++;
        // Goes round the tasks made by this request: with two tasks from id 5, three triggers go
        // to 5, 6 and 5.
        t.taskId = firstTask + i % *tasks;
        t.createdAt = now;
        switch (i % 3) {
        case 0:
            t.kind = QStringLiteral("button");
            break;
        case 1:
            t.kind = QStringLiteral("schedule");
            // A year ahead, in epoch seconds as advanceTriggers compares it.
            t.whenValue = now + 365.0 * 86400;
            t.whenSpec = QString::number(qint64(t.whenValue));
            break;
        default:
            t.kind = QStringLiteral("cron");
            // An interval of 604,800 seconds. With no firing yet it counts from createdAt, so the
            // first one is due a week from now.
            t.whenValue = 7 * 86400;
            t.whenSpec = QString::number(qint64(t.whenValue));
            break;
        }
        m_triggers.append(t);
    }
    // "tasks" and "triggers" are the sizes of the whole library, including what was there before,
    // not the numbers just added.
    return SimReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                      {QStringLiteral("first_task"), firstTask},
                                      {QStringLiteral("tasks"), m_tasks.size()},
                                      {QStringLiteral("triggers"), m_triggers.size()}});
}

// Uses the trigger up before trying the run. A one-shot is switched off and a repeat starts its
// next interval even when no run comes of it, so a trigger without a usable phone is not retried
// at every check.
SimReply FarmState::fireTrigger(Trigger &t) {
    t.lastFired = m_clock.epochSeconds();
    if (t.kind == QLatin1String("schedule"))
        t.enabled = 0;
    // Announced ahead of the early returns below, since lastFired and enabled have changed
    // whatever happens next.
    emit stateChanged();
    auto task = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const Task &x) { return x.id == t.taskId; });
    if (task == m_tasks.end())
        return SimReply::json(QJsonObject{{QStringLiteral("accepted"), false},
                                          {QStringLiteral("reason"), QStringLiteral("Its task was removed.")}});
    QString device = task->deviceSelector.value_or(QString());
    // The task's own phone is used when the farm knows it, ready or not; startAgentRun then gives
    // the reason if it cannot run. With no selector, or an unknown one, the first ready phone on
    // the cable takes the task.
    if (device.isEmpty() || !findPhone(device)) {
        device.clear();
        for (const SimPhone &p : m_phones)
            if (p.status == QLatin1String("ready") && p.connected) {
                device = p.key;
                break;
            }
    }
    // Written before the run is attempted, so every firing whose task exists leaves a line, under
    // "farm" when no phone was found.
    log(QStringLiteral("agent"), device.isEmpty() ? QStringLiteral("farm") : device, QStringLiteral("trigger_fired"),
        {{QStringLiteral("trigger"), t.id}, {QStringLiteral("task"), task->name}});
    if (device.isEmpty())
        return SimReply::json(QJsonObject{{QStringLiteral("accepted"), false},
                                          {QStringLiteral("reason"), QStringLiteral("No phone is ready.")}});
    return SimReply::json(startAgentRun(device, task->body, false, false, QString()));
}

void FarmState::advanceTriggers() {
    // Wall time, not the monotonic clock of the agent runs, because a schedule names a real moment
    // and lastFired is saved across runs.
    const double now = m_clock.epochSeconds();
    for (Trigger &t : m_triggers) {
        if (!t.enabled)
            continue;
        // A schedule whose time has passed fires at the next check and is then disabled, so it
        // fires once. A cron counts from its last firing: created at 1000 with interval 60, it is
        // due from 1060; if the check comes at 1065, the next is due at 1125, and missed intervals
        // are not made up. Buttons match neither test.
        if (t.kind == QLatin1String("schedule") && now >= t.whenValue)
            fireTrigger(t);
        else if (t.kind == QLatin1String("cron") && now >= t.lastFired.value_or(t.createdAt) + t.whenValue)
            fireTrigger(t);
    }
}

} // namespace farmsim
