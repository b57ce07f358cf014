#include "agent/AgentChatModel.h"

#include "agent/AgentRoam.h"
#include "agent/AgentRunTracker.h"
#include "agent/ApprovalPoll.h"
#include "agent/Held.h"
#include "agent/PanelReplies.h"
#include "core/Clock.h"
#include "core/ShownText.h"
#include "design/Fmt.h"
#include "design/Icons.h"
#include "farm/ChatQuickIntent.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "farm/RoamFormat.h"

#include <QPointer>

namespace tovrel {

std::shared_ptr<AgentChatModel> AgentChatModel::create(FarmClient &farm, QString deviceName,
                                                       std::optional<QString> deviceKey, const Clock &clock,
                                                       Sleeper &sleeper) {
    return std::make_shared<AgentChatModel>(farm, std::move(deviceName), std::move(deviceKey), clock, sleeper);
}

AgentChatModel::AgentChatModel(FarmClient &farm, QString deviceName, std::optional<QString> deviceKey,
                               const Clock &clock, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_farm(farm), m_clock(clock), m_deviceKey(std::move(deviceKey)),
      m_tracker(new AgentRunTracker(farm, clock, sleeper, this)), m_approvals(new ApprovalPoll(farm, sleeper, this)) {
    m_tracker->setDeviceName(deviceName);
    connect(m_tracker, &AgentRunTracker::stepsChanged, this, &AgentChatModel::stepsChanged);
    connect(m_tracker, &AgentRunTracker::heldChanged, this, &AgentChatModel::runStateChanged);
    connect(m_tracker, &AgentRunTracker::runErrorChanged, this, &AgentChatModel::runStateChanged);
    connect(m_tracker, &AgentRunTracker::polled, this, &AgentChatModel::polled);
    connect(m_approvals, &ApprovalPoll::pendingChanged, this, &AgentChatModel::pendingChanged);
    connect(m_approvals, &ApprovalPoll::polled, this, &AgentChatModel::polled);
}

AgentChatModel::~AgentChatModel() { stop(); }

const QList<AgentChatModel::Suggestion> &AgentChatModel::suggestions() {
    static const QList<Suggestion> list{
        {QStringLiteral("📍 Teleport to SoHo, NYC"), QStringLiteral("Teleport to SoHo, NYC")},
        {QStringLiteral("🚶 Walk Brickell route"), QStringLiteral("Walk a route in Brickell, Miami")},
        {QStringLiteral("📸 Open Instagram"), QStringLiteral("Open Instagram and check notifications")},
        {QStringLiteral("🧭 Check live GPS"), QStringLiteral("Show live GPS status")},
        {QStringLiteral("🏠 Restore real GPS"), QStringLiteral("Restore real hardware GPS")},
    };
    return list;
}

const QList<AgentChatModel::Suggestion> &AgentChatModel::quickChips() {
    static const QList<Suggestion> list{
        {QStringLiteral("📍 SoHo"), QStringLiteral("Teleport to SoHo, NYC")},
        {QStringLiteral("🚶 Brickell"), QStringLiteral("Walk a route in Brickell, Miami")},
    };
    return list;
}

void AgentChatModel::start() {
    m_tracker->start();
    m_approvals->start();
}

void AgentChatModel::stop() {
    m_tracker->stop();
    m_approvals->stop();
}

const QString &AgentChatModel::deviceName() const { return m_tracker->deviceName(); }

void AgentChatModel::setDeviceName(const QString &name) {
    if (name == deviceName())
        return;
    m_tracker->setDeviceName(name);
    Q_EMIT deviceNameChanged();
}

QString AgentChatModel::resolvedDeviceKey() const {
    if (m_deviceKey && !m_deviceKey->isEmpty())
        return *m_deviceKey;
    for (const DeviceInfo &d : m_farm.devices()) {
        if (d.name == deviceName())
            return d.key;
    }
    return deviceName();
}

QString AgentChatModel::title() const {
    return QStringLiteral("AI CHAT · ") +
           (deviceName().isEmpty() ? QStringLiteral("PHONE")
                                   : ShownText::inSentence(PhoneName::shown(deviceName(), resolvedDeviceKey())).toUpper());
}

void AgentChatModel::setPrompt(const QString &text) {
    if (text == m_prompt)
        return;
    m_prompt = text;
    Q_EMIT promptChanged();
}

bool AgentChatModel::promptEmpty() const { return m_prompt.trimmed().isEmpty(); }

void AgentChatModel::setDryRun(bool on) {
    if (on == m_dryRun)
        return;
    m_dryRun = on;
    Q_EMIT switchesChanged();
}

void AgentChatModel::setApprove(bool on) {
    if (on == m_approve)
        return;
    m_approve = on;
    Q_EMIT switchesChanged();
}

bool AgentChatModel::inputEnabled() const { return !deviceName().isEmpty() && !runHeld(); }
bool AgentChatModel::confirmEnabled() const { return inputEnabled() && !m_dryRun; }
bool AgentChatModel::sendEnabled() const { return inputEnabled() && !promptEmpty(); }

const QList<AgentStep> &AgentChatModel::steps() const { return m_tracker->steps(); }
bool AgentChatModel::runHeld() const { return m_tracker->runHeld(); }
const std::optional<QString> &AgentChatModel::runError() const { return m_tracker->runError(); }

std::optional<RunPhase> AgentChatModel::currentPhase() const {
    return m_tracker->phase(!pendingForThisDevice().isEmpty());
}

std::optional<AgentStep> AgentChatModel::lastRunCost() const { return m_tracker->lastRunCost(); }

std::optional<AgentChatModel::Readout> AgentChatModel::lastRunReadout() const { return readoutOf(lastRunCost()); }

std::optional<AgentChatModel::Readout> AgentChatModel::readoutOf(const std::optional<AgentStep> &end) {
    if (!end || !end->cost)
        return std::nullopt;
    QStringList help;
    if (end->reason)
        help << *end->reason;
    if (end->tokens)
        help << Fmt::tokens(*end->tokens);
    return Readout{QStringLiteral("last run ") + QString::asprintf("$%.4f", *end->cost),
                   help.join(QStringLiteral(" · "))};
}

const QList<PendingApproval> &AgentChatModel::pending() const { return m_approvals->pending(); }

QList<PendingApproval> AgentChatModel::pendingForThisDevice() const { return m_approvals->forDevice(deviceName()); }

void AgentChatModel::clearChat() {
    if (m_chat.isEmpty())
        return;
    m_chat.clear();
    Q_EMIT chatChanged();
}

void AgentChatModel::useInComposer(const QString &bubbleId) {
    for (const ChatBubbleMessage &m : std::as_const(m_chat)) {
        if (m.id != bubbleId)
            continue;
        setPrompt(m.bodyText);
        if (m_copiedId != bubbleId) {
            m_copiedId = bubbleId;
            Q_EMIT copiedChanged();
        }
        return;
    }
}

void AgentChatModel::submit(std::optional<QString> text) { startHeld(this, submitPanelChat(std::move(text))); }

void AgentChatModel::submitFromReturn() {
    if (sendEnabled())
        submit();
}

void AgentChatModel::retry() {
    for (auto it = m_chat.crbegin(); it != m_chat.crend(); ++it) {
        if (it->isUser) {
            submit(it->bodyText);
            return;
        }
    }
}

void AgentChatModel::answer(const QString &approvalId, bool approve) {
    startHeld(this, m_approvals->answer(approvalId, approve));
}

double AgentChatModel::now() const { return m_clock.epochSeconds(); }

void AgentChatModel::append(ChatBubbleMessage bubble) {
    m_chat.append(std::move(bubble));
    Q_EMIT chatChanged();
}

namespace {

std::optional<RoamStatus> roamOf(const FarmClient &farm, const QString &key) {
    for (const DeviceInfo &d : farm.devices()) {
        if (d.key == key)
            return d.roam;
    }
    return std::nullopt;
}

// Texts are built outside the coroutine: g++ 12 cannot lower a QStringLiteral
// inside one.
QString pinSymbol() { return QStringLiteral(SYM("mappin.and.ellipse")); }
QString walkSymbol() { return QStringLiteral(SYM("figure.walk")); }
QString restoreSymbol() { return QStringLiteral(SYM("location.slash.fill")); }
QString askSymbol() { return QStringLiteral(SYM("sparkles")); }
QString runSymbol() { return QStringLiteral(SYM("wand.and.rays")); }
QString pinTool() { return QStringLiteral("roam_pin"); }
QString walkTool() { return QStringLiteral("roam_route"); }
QString restoreTool() { return QStringLiteral("roam_restore"); }
QString askTool() { return QStringLiteral("chat_dispatch"); }
QString runTool() { return QStringLiteral("agent_run"); }

} // namespace

bool AgentChatModel::nameShared() const { return PhoneName::countNamed(m_farm.devices(), deviceName()) > 1; }

QCoro::Task<void> AgentChatModel::submitPanelChat(std::optional<QString> text) {
    QPointer<AgentChatModel> self(this);
    QPointer<FarmClient> farm(&m_farm);
    const bool fromPrompt = !text;
    const QString line = (fromPrompt ? m_prompt : *text).trimmed();
    if (line.isEmpty())
        co_return;
    if (fromPrompt)
        setPrompt(QString());
    // What the line is sent with, taken now: its requests and bubbles keep
    // the phone and the switches of this moment, whatever changes while
    // they wait.
    const QString key = resolvedDeviceKey();
    const QString name = deviceName();
    const bool dryRun = m_dryRun;
    const bool approve = m_approve;
    // Two phones of this name: a request that names the phone by name (and
    // a roam request without a key of its own) cannot say which is meant.
    const bool byNameOnly = nameShared();
    const bool byKeyToo = byNameOnly && !(m_deviceKey && !m_deviceKey->isEmpty());
    append(PanelReplies::user(line, name, now()));

    const ChatQuickIntent intent = ChatQuickIntent::classify(line);
    std::optional<ChatBubbleMessage> reply;
    switch (intent.kind) {
    case ChatQuickIntent::Kind::roamPin: {
        if (byKeyToo) {
            reply = PanelReplies::sharedName(name, pinSymbol(), pinTool(), now());
            break;
        }
        QCoro::Task<RoamOutcome> send = AgentRoam::pin(m_farm, key, intent.placeTitle, intent.lat, intent.lon);
        const RoamOutcome outcome = co_await std::move(send);
        if (!self)
            co_return;
        reply = PanelReplies::pinned(name, intent.placeTitle, intent.lat, intent.lon, outcome.ok, now(), outcome.failure);
        break;
    }
    case ChatQuickIntent::Kind::roamWalk: {
        if (byKeyToo) {
            reply = PanelReplies::sharedName(name, walkSymbol(), walkTool(), now());
            break;
        }
        QCoro::Task<RoamOutcome> send =
            AgentRoam::walk(m_farm, key, intent.placeTitle, intent.lat, intent.lon, intent.destLat, intent.destLon);
        const RoamOutcome outcome = co_await std::move(send);
        if (!self)
            co_return;
        reply = PanelReplies::walking(name, intent.placeTitle, outcome.ok, now(), outcome.failure);
        break;
    }
    case ChatQuickIntent::Kind::roamScatter: {
        QCoro::Task<bool> send = m_farm.roamScatter(intent.lat, intent.lon, intent.radiusM, intent.placeTitle);
        const bool ok = co_await std::move(send);
        if (!self)
            co_return;
        reply = PanelReplies::scattered(name, intent.placeTitle, intent.radiusM, ok, now());
        break;
    }
    case ChatQuickIntent::Kind::roamRestore: {
        if (byKeyToo) {
            reply = PanelReplies::sharedName(name, restoreSymbol(), restoreTool(), now());
            break;
        }
        QCoro::Task<RoamOutcome> send = m_farm.roamRestore(key);
        const RoamOutcome outcome = co_await std::move(send);
        if (!self)
            co_return;
        reply = PanelReplies::restored(name, outcome.ok, now(), outcome.failure);
        break;
    }
    case ChatQuickIntent::Kind::fleetStatus:
        reply = PanelReplies::gpsStatus(name, RoamFormat::badgeSummary(roamOf(m_farm, key)), now());
        break;
    case ChatQuickIntent::Kind::agentTask: {
        if (byNameOnly) {
            reply = dryRun || approve ? PanelReplies::sharedName(name, runSymbol(), runTool(), now())
                                      : PanelReplies::sharedName(name, askSymbol(), askTool(), now());
            break;
        }
        // The farm's assistant takes neither a dry-run nor an approval flag
        // and may act on the phone itself: while Dry run or Confirm is on,
        // the line goes straight to a run that carries them.
        if (!dryRun && !approve) {
            QCoro::Task<std::optional<ChatReply>> ask = m_farm.sendChatMessage(line, name);
            const std::optional<ChatReply> answered = co_await std::move(ask);
            if (!self)
                co_return;
            if (answered) {
                reply = PanelReplies::chatReply(name, answered->reply, answered->ok, now());
                break;
            }
        }
        if (!farm)
            co_return;
        // No answer: the line becomes an agent run with the switches it was
        // sent with, for the phone it was sent for.
        QCoro::Task<std::optional<QString>> run = m_tracker->postRun(name, line, dryRun, approve);
        const std::optional<QString> refusal = co_await std::move(run);
        if (!self)
            co_return;
        reply = PanelReplies::agentRun(name, line, dryRun, refusal, now());
        break;
    }
    }
    if (reply)
        append(std::move(*reply));
}

} // namespace tovrel
