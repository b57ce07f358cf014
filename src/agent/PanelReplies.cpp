/*
 * Words the outcome of a request to one phone as a chat bubble and holds the phrases that other
 * replies share. Each reply takes the result as an argument, builds a sentence and a single trace,
 * and passes them to agent(), which stamps them with the device, the time and a fixed model label.
 * pairText(), notDone() and the shared-name texts return plain strings, so they can be used
 * outside these bubbles. There is no state, and the time is always the caller's.
 */
#include "agent/PanelReplies.h"

#include "agent/AgentRoam.h"
#include "core/ShownText.h"
#include "design/Icons.h"

#include <QUuid>

#include <cmath>

namespace tovrel::PanelReplies {

namespace {

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

ChatToolTrace trace(const QString &symbol, const QString &summary, const QString &detail, bool ok) {
    ChatToolTrace t;
    t.id = QStringLiteral("tr-") + uuid().left(6);
    t.symbolName = symbol;
    t.summaryText = summary;
    t.detailText = detail;
    t.isSuccess = ok;
    return t;
}

// Takes exactly one trace, so each agent bubble built here has one line under its body. `device`
// becomes the bubble's target label, whatever name the body uses.
ChatBubbleMessage agent(const QString &body, const QString &device, double now, ChatToolTrace t) {
    ChatBubbleMessage m;
    m.id = QStringLiteral("a-") + uuid();
    m.isUser = false;
    m.bodyText = body;
    m.timestamp = now;
    m.targetDeviceLabel = device;
    m.modelLabel = modelLabel;
    m.toolTraces = {std::move(t)};
    return m;
}

QString speedText() { return QString::asprintf("%.1f km/h", AgentRoam::walkSpeedKmh); }

// The radius as a whole number of metres, cut toward zero.
QString radiusText(double radiusM) {
    // Both NaN and infinity give "0"; NaN would otherwise pass through the clamp into an undefined
    // cast.
    if (!std::isfinite(radiusM))
        return QStringLiteral("0");
    // The clamp keeps huge radii inside what qint64 can hold. 120.9 gives "120".
    return QString::number(qint64(std::clamp(radiusM, -9.0e15, 9.0e15)));
}

} // namespace

ChatBubbleMessage user(const QString &line, const QString &device, double now) {
    ChatBubbleMessage m;
    m.id = QStringLiteral("u-") + uuid();
    m.isUser = true;
    m.bodyText = line;
    m.timestamp = now;
    m.targetDeviceLabel = device;
    m.modelLabel = modelLabel;
    return m;
}

// Rounds to four decimals, a step of about 11 metres in latitude: 1.23456, 103.5 gives "1.2346,
// 103.5000". asprintf() ignores the locale, so the decimal sign stays a point and the comma only
// separates the pair.
QString pairText(double lat, double lon) { return QString::asprintf("%.4f, %.4f", lat, lon); }

// Has no capital and no full stop, so it fits inside a longer sentence, such as the brackets of
// notDone(). sharedNameText() is the full form that stands alone as a body.
QString sharedNameReason(const QString &name) {
    return QStringLiteral("two or more phones are named “") + ShownText::fenced(ShownText::oneLine(name, ShownText::kNameCharacters)) +
           QStringLiteral("”; nothing was sent");
}

QString sharedNameText(const QString &name) {
    return QStringLiteral("Nothing was sent: two or more phones are named “") +
           ShownText::fenced(ShownText::oneLine(name, ShownText::kNameCharacters)) +
           QStringLiteral("”, and the farm knows this request's phone by its name only. Rename one of them to "
                          "act on it.");
}

// `what` must come without a full stop, as both endings add one. "X was not restored" with the
// failure "timeout" gives "X was not restored (timeout)." and with an empty failure "X was not
// restored."
QString notDone(const QString &what, const QString &failure) {
    if (failure.isEmpty())
        return what + QLatin1Char('.');
    // The line may hold the farm's own words.
    return what + QStringLiteral(" (") + ShownText::isolated(failure) + QStringLiteral(").");
}

ChatBubbleMessage pinned(const QString &device, const QString &title, double lat, double lon, bool ok, double now,
                         const QString &failure) {
    // Used in the success text, the failure text and the trace, so all of them show the same
    // rounded coordinates.
    const QString place = title + QStringLiteral(" (") + pairText(lat, lon) + QLatin1Char(')');
    const QString body = ok ? QStringLiteral("Teleported ") + device + QStringLiteral(" to ") + place + QLatin1Char('.')
                            : notDone(device + QStringLiteral(" was not teleported to ") + place, failure);
    return agent(body, device, now,
                 trace(QStringLiteral(SYM("mappin.and.ellipse")), QStringLiteral("roam_pin · ") + device, place, ok));
}

ChatBubbleMessage walking(const QString &device, const QString &title, bool ok, double now, const QString &failure) {
    // Unlike the page's version this names only the area, with no start or end point, which keeps
    // the bubble short.
    const QString body = ok ? QStringLiteral("Started street walking route on ") + device + QStringLiteral(" in ") +
                                  title + QStringLiteral(" at ") + speedText() + QLatin1Char('.')
                            : notDone(QStringLiteral("The street walking route on ") + device + QStringLiteral(" in ") +
                                          title + QStringLiteral(" did not start"),
                                      failure);
    return agent(body, device, now,
                 trace(QStringLiteral(SYM("figure.walk")), QStringLiteral("roam_route · ") + device,
                       title + QStringLiteral(" · ") + speedText(), ok));
}

// The trace names no device, since the request is for the fleet; `device` only fills the bubble's
// target label.
ChatBubbleMessage scattered(const QString &device, const QString &title, double radiusM, bool ok, double now) {
    const QString radius = radiusText(radiusM);
    return agent(QStringLiteral("Scattered fleet across ") + title + QStringLiteral(" (") + radius +
                     QStringLiteral("m radius)."),
                 device, now,
                 trace(QStringLiteral(SYM("sparkles")), QStringLiteral("roam_scatter"),
                       title + QStringLiteral(" · ") + radius + QLatin1Char('m'), ok));
}

ChatBubbleMessage restored(const QString &device, bool ok, double now, const QString &failure) {
    // `failure` matters only when `ok` is false; on success it is ignored.
    const QString body = ok ? QStringLiteral("Restored real hardware GPS on ") + device + QLatin1Char('.')
                            : notDone(QStringLiteral("Real hardware GPS was not restored on ") + device, failure);
    return agent(body, device, now,
                 trace(QStringLiteral(SYM("location.slash.fill")), QStringLiteral("roam_restore · ") + device,
                       QStringLiteral("Real hardware GPS active"), ok));
}

// Reports a badge text the caller already has, so there is no result to pass and the trace is
// always marked as succeeded.
ChatBubbleMessage gpsStatus(const QString &device, const QString &badge, double now) {
    return agent(QStringLiteral("Live GPS status for ") + device + QStringLiteral(": ") + badge + QLatin1Char('.'),
                 device, now,
                 trace(QStringLiteral(SYM("location.north.line.fill")), device + QStringLiteral(" GPS"), badge, true));
}

ChatBubbleMessage chatReply(const QString &device, const QString &reply, std::optional<bool> ok, double now) {
    // A missing `ok` counts as success; only an explicit false marks the trace failed.
    return agent(reply, device, now,
                 trace(QStringLiteral(SYM("sparkles")), QStringLiteral("chat_dispatch · ") + device,
                       QStringLiteral("Executed via farm assistant"), ok.value_or(true)));
}

// The device's name goes through sharedNameText() for the body but into the trace as given. The
// trace is always marked failed, because no request went out.
ChatBubbleMessage sharedName(const QString &device, const QString &symbol, const QString &tool, double now) {
    return agent(sharedNameText(device), device, now,
                 trace(symbol, tool + QStringLiteral(" · ") + device, QStringLiteral("Nothing sent"), false));
}

ChatBubbleMessage agentRun(const QString &device, const QString &line, bool dryRun,
                           const std::optional<QString> &runError, double now) {
    // The body depends on `dryRun` alone. The trace is marked failed whenever `runError` holds a
    // value, even an empty string; its text is not shown in this bubble.
    const QString lead = dryRun ? QStringLiteral("Dispatched dry-run plan on ")
                                : QStringLiteral("Dispatched autonomous vision task on ");
    return agent(lead + device + QStringLiteral(": \"") + line + QStringLiteral("\"."), device, now,
                 trace(QStringLiteral(SYM("wand.and.rays")), QStringLiteral("agent_run · ") + device,
                       dryRun ? QStringLiteral("Dry Run") : QStringLiteral("Live Execution"), !runError));
}

} // namespace tovrel::PanelReplies
