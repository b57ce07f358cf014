/*
 * Turns the outcome of a request into a chat bubble made of body text and tool traces. The
 * functions keep no state and send nothing: the caller already knows the result and passes it in
 * with a Stamp. Each reply words its body, builds its lines with trace() and hands both to
 * agent(), which fills in the message; user() fills in its own and adds no traces. Coordinates,
 * failure sentences and the shared-name text come from PanelReplies, so both sets of replies word
 * them alike.
 */
#include "agent/PageReplies.h"

#include "agent/AgentRoam.h"
#include "agent/PanelReplies.h"
#include "core/ShownText.h"
#include "design/Icons.h"
#include "farm/PhoneName.h"
#include "farm/RoamFormat.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace tovrel::PageReplies {

namespace {

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// An empty `id` gets "tr-" and the first six hex digits of a new UUID, about 16.7 million possible
// values. That tells a bubble's lines apart but is no key for a large store. Callers with a phone
// key pass an id built from it instead.
ChatToolTrace trace(const QString &symbol, const QString &summary, const QString &detail, bool ok,
                    const QString &id = QString()) {
    ChatToolTrace t;
    t.id = id.isEmpty() ? QStringLiteral("tr-") + uuid().left(6) : id;
    t.symbolName = symbol;
    t.summaryText = summary;
    t.detailText = detail;
    t.isSuccess = ok;
    return t;
}

// The one place where an agent bubble is put together, so a new field of the message has to be
// filled here and in user(). The traces are taken by value and moved in; an empty list gives a
// bubble of text alone.
ChatBubbleMessage agent(const QString &body, const Stamp &stamp, QList<ChatToolTrace> traces) {
    ChatBubbleMessage m;
    m.id = QStringLiteral("a-") + uuid();
    m.isUser = false;
    m.bodyText = body;
    m.timestamp = stamp.now;
    m.targetDeviceLabel = stamp.target;
    m.modelLabel = stamp.model;
    m.toolTraces = std::move(traces);
    return m;
}

QString speedText() { return QString::asprintf("%.1f km/h", AgentRoam::walkSpeedKmh); }

// Title "Harbour" at 1.23456, 103.5 gives "Harbour (1.2346, 103.5000)". The same text serves
// bodies and trace details, so the two show the same digits.
QString place(const QString &title, double lat, double lon) {
    return title + QStringLiteral(" (") + PanelReplies::pairText(lat, lon) + QLatin1Char(')');
}

// The success sentence of both pinnedFleet() and pinnedOne(); a change of wording here reaches
// both.
QString pinBody(const QString &who, const QString &title, double lat, double lon) {
    return QStringLiteral("Teleported ") + who + QStringLiteral(" to ") + place(title, lat, lon) +
           QStringLiteral(" with micro-jitter enabled.");
}

// The radius as a whole number of metres, cut toward zero.
QString radiusText(double radiusM) {
    // NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
    // has to be caught before the cast. Infinity also ends up as "0" here, not as the upper bound.
    if (!std::isfinite(radiusM))
        return QStringLiteral("0");
    // The bounds lie well inside the range of qint64, about 9.22e18, which keeps the cast defined
    // for any finite radius. 749.9 gives "749" and -0.5 gives "0".
    return QString::number(qint64(std::clamp(radiusM, -9.0e15, 9.0e15)));
}

} // namespace

ChatBubbleMessage user(const QString &line, const Stamp &stamp) {
    ChatBubbleMessage m;
    m.id = QStringLiteral("u-") + uuid();
    m.isUser = true;
    m.bodyText = line;
    m.timestamp = stamp.now;
    m.targetDeviceLabel = stamp.target;
    m.modelLabel = stamp.model;
    return m;
}

// `who` goes into the body, while each phone's own name and result go into its trace. The trace id
// joins the phone's key with six fresh hex digits, so a second pin of the same phone gets a
// different id in all but a rare chance.
ChatBubbleMessage pinnedFleet(const QString &who, const QString &title, double lat, double lon,
                              const QList<PhonePin> &phones, const Stamp &stamp) {
    QList<ChatToolTrace> traces;
    for (const PhonePin &p : phones)
        traces << trace(QStringLiteral(SYM("mappin.and.ellipse")), QStringLiteral("roam_pin · ") + p.name,
                        place(title, lat, lon), p.ok, QStringLiteral("tr-") + p.key + QLatin1Char('-') + uuid().left(6));
    return agent(pinBody(who, title, lat, lon), stamp, traces);
}

// `who` is the wording for the body and `name` the one for the trace; they can differ. `failure`
// is read only when `ok` is false: "timeout" is then added in brackets after the place, and an
// empty one leaves a plain sentence.
ChatBubbleMessage pinnedOne(const QString &who, const QString &name, const QString &title, double lat, double lon,
                            bool ok, const Stamp &stamp, const QString &failure) {
    const QString body =
        ok ? pinBody(who, title, lat, lon)
           : PanelReplies::notDone(who + QStringLiteral(" was not teleported to ") + place(title, lat, lon), failure);
    return agent(body, stamp,
                 {trace(QStringLiteral(SYM("mappin.and.ellipse")), QStringLiteral("roam_pin · ") + name,
                        place(title, lat, lon) + QStringLiteral(" · Jitter ±1.2m"), ok)});
}

ChatBubbleMessage walking(const QString &name, const QString &title, double lat, double lon, double destLat,
                          double destLon, bool ok, const Stamp &stamp, const QString &failure) {
    // Built once so that the success and failure sentences name the same route, for example "Desk
    // 3 in Harbour (1.2346, 103.5000 → 1.2400, 103.5100)".
    const QString route = name + QStringLiteral(" in ") + title + QStringLiteral(" (") + PanelReplies::pairText(lat, lon) +
                          QStringLiteral(" → ") + PanelReplies::pairText(destLat, destLon) + QLatin1Char(')');
    const QString body = ok ? QStringLiteral("Started street walking route on ") + route + QStringLiteral(" at ") +
                                  speedText() + QLatin1Char('.')
                            : PanelReplies::notDone(QStringLiteral("The street walking route on ") + route +
                                                        QStringLiteral(" did not start"),
                                                    failure);
    return agent(body, stamp,
                 {trace(QStringLiteral(SYM("figure.walk")), QStringLiteral("roam_route · ") + name,
                        QStringLiteral("Walking ") + title + QStringLiteral(" at ") + speedText(), ok)});
}

ChatBubbleMessage scattered(const QString &title, double lat, double lon, double radiusM, qsizetype phones, bool ok,
                            const Stamp &stamp) {
    const QString radius = radiusText(radiusM);
    // The radius text is shared by body and trace, so both show the same whole metres. The trace's
    // phone count is raised to at least 1, so a count of 0 reads "1 phones".
    return agent(QStringLiteral("Scattered all connected phones across ") + title + QStringLiteral(" within a ") +
                     radius + QStringLiteral("m radius around ") + PanelReplies::pairText(lat, lon) +
                     QLatin1Char('.'),
                 stamp,
                 {trace(QStringLiteral(SYM("sparkles")),
                        QStringLiteral("roam_scatter · ") + QString::number(std::max<qsizetype>(phones, 1)) +
                            QStringLiteral(" phones"),
                        title + QStringLiteral(" · ") + radius + QStringLiteral("m radius"), ok)});
}

ChatBubbleMessage restored(const QString &name, bool ok, const Stamp &stamp, const QString &failure) {
    // The failure sentence is passed without its full stop, because notDone() adds the ending,
    // with or without the reason.
    const QString body = ok ? QStringLiteral("Restored real hardware GPS on ") + name + QLatin1Char('.')
                            : PanelReplies::notDone(QStringLiteral("Real hardware GPS was not restored on ") + name,
                                                    failure);
    return agent(body, stamp,
                 {trace(QStringLiteral(SYM("location.slash.fill")), QStringLiteral("roam_restore · ") + name,
                        QStringLiteral("Real hardware GPS active"), ok)});
}

// There are four outcomes: an empty list with or without a read error, and a filled list with or
// without one. It is the presence of `unreadable` that counts, so an optional holding an empty
// string is still a read error.
ChatBubbleMessage fleetStatus(const QList<DeviceInfo> &fleet, const Stamp &stamp,
                              const std::optional<QString> &unreadable) {
    const QString unread = unreadable ? QStringLiteral("The farm answered, but its phone list could not be read: ") +
                                            ShownText::oneLine(*unreadable, 400)
                                      : QString();
    // This has to come before the plain empty check, or a list that could not be read would be
    // reported as a fleet with no devices enrolled.
    if (fleet.isEmpty() && unreadable)
        return agent(unread, stamp, {});
    if (fleet.isEmpty())
        return agent(QStringLiteral("No devices currently enrolled in the fleet."), stamp, {});
    QList<ChatToolTrace> traces;
    int ready = 0;
    int busy = 0;
    for (const DeviceInfo &d : fleet) {
        // Phones in other states count in the total only, and their trace is marked failed. With
        // two ready, one busy and one offline the body reads "4 phone(s): 2 ready, 1 busy."
        ready += d.status == QLatin1String("ready") ? 1 : 0;
        busy += d.status == QLatin1String("busy") ? 1 : 0;
        traces << trace(QStringLiteral(SYM("iphone")), PhoneName::shown(d) + QStringLiteral(" (") + d.status + QLatin1Char(')'),
                        RoamFormat::badgeSummary(d.roam),
                        d.status == QLatin1String("ready") || d.status == QLatin1String("busy"),
                        QStringLiteral("tr-") + d.key);
    }
    // With a read error the phones given are still counted and listed, but the body adds that they
    // come from an older list and then why the new one could not be read.
    return agent(QStringLiteral("Live fleet telemetry across ") + QString::number(fleet.size()) +
                     QStringLiteral(" phone(s): ") + QString::number(ready) + QStringLiteral(" ready, ") +
                     QString::number(busy) + QStringLiteral(" busy.") +
                     (unreadable ? QStringLiteral(" These are the phones of an older list. ") + unread : QString()),
                 stamp, traces);
}

// The reply becomes the body unchanged. An `ok` without a value counts as success, so only an
// explicit false marks the trace failed.
ChatBubbleMessage chatReply(const QString &name, const QString &reply, std::optional<bool> ok, const Stamp &stamp) {
    return agent(reply, stamp,
                 {trace(QStringLiteral(SYM("sparkles")), QStringLiteral("chat_dispatch · ") + name,
                        QStringLiteral("Executed via farm assistant"), ok.value_or(true))});
}

// `dryRun` picks both the body's wording and the trace's mode, which must stay in step. `ok`
// reaches the trace alone.
ChatBubbleMessage agentRun(const QString &name, const QString &line, bool dryRun, bool ok, const Stamp &stamp) {
    const QString body = dryRun ? QStringLiteral("Dispatched dry-run plan on ") + name + QStringLiteral(": \"") + line +
                                      QStringLiteral("\". Watch the live vision agent trace below.")
                                : QStringLiteral("Dispatched autonomous vision task on ") + name +
                                      QStringLiteral(": \"") + line +
                                      QStringLiteral("\". Watch each screenshot and gesture in the live trace below.");
    return agent(body, stamp,
                 {trace(QStringLiteral(SYM("wand.and.rays")), QStringLiteral("agent_run · ") + name,
                        dryRun ? QStringLiteral("Mode: Dry Run (Plan Only)") : QStringLiteral("Mode: Live Execution"),
                        ok)});
}

ChatBubbleMessage ranOnReady(const QString &line, bool dryRun, const QList<PhoneRun> &phones, const Stamp &stamp) {
    // A farm of hundreds names a few here; every phone has its trace line.
    constexpr int named = 4;
    // Holds only the phones that took the run, in the order asked. Names pass through inSentence()
    // because they are set into running text; the traces below use the name as given.
    QStringList took;
    for (const PhoneRun &p : phones) {
        if (p.ok)
            took.append(ShownText::inSentence(p.name));
    }
    QString where;
    // The test is against five, not four, so that the remainder is at least 2 and "more phones"
    // stays a true plural. Five phones read "A, B, C, D and E"; six read "A, B, C, D and 2 more
    // phones".
    if (took.size() > named + 1) {
        where = QStringList(took.mid(0, named)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
                QString::number(took.size() - named) + QStringLiteral(" more phones");
    } else if (took.size() > 1) {
        where = QStringList(took.mid(0, took.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
                took.last();
    } else if (!took.isEmpty()) {
        where = took.first();
    }
    const QString quoted = QStringLiteral("\"") + line + QStringLiteral("\"");
    QString body;
    // With no phone in `took`, `where` is still empty, so this case needs a sentence that does not
    // use it.
    if (took.isEmpty())
        body = (dryRun ? QStringLiteral("No ready phone took the dry-run plan ")
                       : QStringLiteral("No ready phone took the autonomous vision task ")) +
               quoted + QLatin1Char('.');
    else if (dryRun)
        body = QStringLiteral("Dispatched dry-run plan on ") + where + QStringLiteral(": ") + quoted +
               QStringLiteral(". Watch the live vision agent trace below.");
    else
        body = QStringLiteral("Dispatched autonomous vision task on ") + where + QStringLiteral(": ") + quoted +
               QStringLiteral(". Watch each screenshot and gesture in the live trace below.");
    const QString mode = dryRun ? QStringLiteral("Mode: Dry Run (Plan Only)") : QStringLiteral("Mode: Live Execution");
    QList<ChatToolTrace> traces;
    // This goes through all phones, not just `took`, so one that was held back still has a line,
    // with its reason in place of the mode.
    for (const PhoneRun &p : phones)
        traces << trace(QStringLiteral(SYM("wand.and.rays")), QStringLiteral("agent_run · ") + p.name,
                        p.ok ? mode : p.why, p.ok, QStringLiteral("tr-") + p.key + QLatin1Char('-') + uuid().left(6));
    return agent(body, stamp, traces);
}

// The trace is always marked failed, since nothing was sent. `symbol` and `tool` come from the
// caller, so the line looks like the request it stands for.
ChatBubbleMessage sharedName(const QString &name, const QString &symbol, const QString &tool, const Stamp &stamp) {
    return agent(PanelReplies::sharedNameText(name), stamp,
                 {trace(symbol, tool + QStringLiteral(" · ") + name, QStringLiteral("Nothing sent"), false)});
}

// There is no phone to name, so the trace shows the tool alone and its detail is empty.
ChatBubbleMessage noPhone(const QString &symbol, const QString &tool, const Stamp &stamp) {
    return agent(QStringLiteral("No phone is chosen."), stamp, {trace(symbol, tool, QString(), false)});
}

} // namespace tovrel::PageReplies
