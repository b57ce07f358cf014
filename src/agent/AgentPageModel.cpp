#include "agent/AgentPageModel.h"

#include "agent/AgentRoam.h"
#include "agent/AgentRunTracker.h"
#include "agent/ApprovalPoll.h"
#include "agent/Held.h"
#include "agent/PageReplies.h"
#include "agent/PanelReplies.h"
#include "core/Clock.h"
#include "core/ShownText.h"
#include "design/Icons.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "farm/IdResponse.h"

#include <QJsonObject>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace tovrel {

namespace {

// Texts are built outside the coroutines: g++ 12 cannot lower a QStringLiteral
// inside one.
QString runPath() { return QStringLiteral("agent/run"); }
QString tasksPath() { return QStringLiteral("tasks"); }
QString runFailurePrefix() { return QStringLiteral("agent run: "); }
QString saveFailurePrefix() { return QStringLiteral("save task: "); }
QString noReadyDevices() { return QStringLiteral("no ready devices"); }
QString busyReason() { return QStringLiteral("busy"); }
QString notAccepted() { return QStringLiteral("not accepted"); }
QString allConnected() { return QStringLiteral("all connected phones"); }
QString scheduleKind() { return QStringLiteral("schedule"); }
QString buttonKind() { return QStringLiteral("button"); }

QString failureEntry(const QString &name, const QString &why) { return name + QStringLiteral(": ") + why; }
QString fanOutSkipped(const QStringList &failures) {
    return QStringLiteral("fan-out skipped — ") + failures.join(QStringLiteral("; "));
}
QString savedRunRefusal(const QString &task, const std::optional<QString> &reason) {
    return task + QStringLiteral(": ") + reason.value_or(notAccepted());
}
QString savedRunOn(const QString &task, const QString &device) {
    return task + QStringLiteral(" on ") + ShownText::fenced(ShownText::oneLine(device, ShownText::kNameCharacters));
}

QJsonObject runBody(const QString &device, const QString &task, bool dryRun, bool approve, const QString &model) {
    QJsonObject body{{QStringLiteral("device"), device},
                     {QStringLiteral("task"), task},
                     {QStringLiteral("dry_run"), dryRun},
                     {QStringLiteral("approve"), approve}};
    if (!model.isEmpty())
        body.insert(QStringLiteral("model"), model);
    return body;
}

QJsonObject taskBody(const QString &name, const QString &prompt) {
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("kind"), QStringLiteral("nl")},
                       {QStringLiteral("body"), prompt}};
}

ChatThreadRecord threadRecord(const QString &id, const QString &title, const QString &subtitle) {
    return ChatThreadRecord{id, title, subtitle, {}};
}

QString symbolFor(ChatQuickIntent::Kind kind) {
    switch (kind) {
    case ChatQuickIntent::Kind::roamPin:
        return QStringLiteral(SYM("mappin.and.ellipse"));
    case ChatQuickIntent::Kind::roamWalk:
        return QStringLiteral(SYM("figure.walk"));
    case ChatQuickIntent::Kind::roamRestore:
        return QStringLiteral(SYM("location.slash.fill"));
    default:
        return QStringLiteral(SYM("wand.and.rays"));
    }
}

QString askSymbol() { return QStringLiteral(SYM("sparkles")); }
QString askTool() { return QStringLiteral("chat_dispatch"); }

QString toolFor(ChatQuickIntent::Kind kind) {
    switch (kind) {
    case ChatQuickIntent::Kind::roamPin:
        return QStringLiteral("roam_pin");
    case ChatQuickIntent::Kind::roamWalk:
        return QStringLiteral("roam_route");
    case ChatQuickIntent::Kind::roamRestore:
        return QStringLiteral("roam_restore");
    default:
        return QStringLiteral("agent_run");
    }
}

bool isReady(const DeviceInfo &d) { return d.status == QLatin1String("ready"); }

// The phone the page falls back to: the first ready one, else the first.
const DeviceInfo *fallbackPhone(const QList<DeviceInfo> &fleet) {
    for (const DeviceInfo &d : fleet) {
        if (isReady(d))
            return &d;
    }
    return fleet.isEmpty() ? nullptr : &fleet.first();
}

} // namespace

std::shared_ptr<AgentPageModel> AgentPageModel::create(FarmClient &farm, const Clock &clock, Sleeper &sleeper) {
    return std::make_shared<AgentPageModel>(farm, clock, sleeper);
}

AgentPageModel::AgentPageModel(FarmClient &farm, const Clock &clock, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_farm(farm), m_clock(clock), m_tracker(new AgentRunTracker(farm, clock, sleeper, this)),
      m_approvals(new ApprovalPoll(farm, sleeper, this)),
      m_threads{threadRecord(QStringLiteral("thread-fleet"), QStringLiteral("Fleet Operations"),
                       QStringLiteral("Vision Agent & Multi-Device Fleet")),
                threadRecord(QStringLiteral("thread-roam"), QStringLiteral("Roam GPS Control"),
                       QStringLiteral("Live Teleport, Routes & Scatter"))},
      m_selectedThread(QStringLiteral("thread-fleet")) {
    connect(m_tracker, &AgentRunTracker::stepsChanged, this, &AgentPageModel::stepsChanged);
    connect(m_tracker, &AgentRunTracker::heldChanged, this, &AgentPageModel::runStateChanged);
    connect(m_tracker, &AgentRunTracker::runErrorChanged, this, &AgentPageModel::runStateChanged);
    connect(m_tracker, &AgentRunTracker::polled, this, &AgentPageModel::polled);
    connect(m_approvals, &ApprovalPoll::pendingChanged, this, &AgentPageModel::pendingChanged);
    connect(m_approvals, &ApprovalPoll::polled, this, &AgentPageModel::polled);
    connect(&m_farm, &FarmClient::devicesChanged, this, [this] {
        if (m_started)
            reconcileDevice(m_farm.devices());
    });
}

AgentPageModel::~AgentPageModel() { stop(); }

const QList<AgentPageModel::ModelPreset> &AgentPageModel::modelPresets() {
    static const QList<ModelPreset> list{
        {QStringLiteral("Farm Default"), QString()},
        {QStringLiteral("Gemini 2.5 Pro"), QStringLiteral("google/gemini-2.5-pro")},
        {QStringLiteral("GPT-OSS 120B (Quv 1.14)"), QStringLiteral("openai/gpt-oss-120b")},
        {QStringLiteral("Qwen 3.8 27B"), QStringLiteral("qwen/qwen3-vl-235b-a22b-instruct")},
        {QStringLiteral("GLM 5.3 Flash"), QStringLiteral("zhipu/glm-4.5v")},
    };
    return list;
}

const QList<AgentPageModel::Suggestion> &AgentPageModel::suggestions() {
    static const QList<Suggestion> list{
        {QStringLiteral("📍 Teleport Phone 1 to SoHo, NYC"), QStringLiteral("Teleport to SoHo, NYC")},
        {QStringLiteral("🚶 Walk a route in Brickell, Miami"), QStringLiteral("Walk a route in Brickell, Miami")},
        {QStringLiteral("🎯 Scatter all phones across Manhattan"), QStringLiteral("Scatter all phones across Manhattan")},
        {QStringLiteral("📸 Open Instagram & check notifications"),
         QStringLiteral("Open Instagram and check notifications")},
        {QStringLiteral("🧭 Show live GPS status of all phones"), QStringLiteral("Show live GPS status of all phones")},
        {QStringLiteral("🏠 Restore real hardware GPS"), QStringLiteral("Restore real hardware GPS")},
    };
    return list;
}

const QList<AgentPageModel::Suggestion> &AgentPageModel::quickChips() {
    static const QList<Suggestion> list{
        {QStringLiteral("📍 Teleport SoHo"), QStringLiteral("Teleport to SoHo, NYC")},
        {QStringLiteral("🚶 Walk Brickell"), QStringLiteral("Walk a route in Brickell, Miami")},
        {QStringLiteral("🧭 GPS Status"), QStringLiteral("Show live GPS status of all phones")},
    };
    return list;
}

QString AgentPageModel::defaultDevice(const QList<DeviceInfo> &fleet) {
    const DeviceInfo *d = fallbackPhone(fleet);
    return d ? d->name : QString();
}

QString AgentPageModel::modelLabel(const QString &model) {
    const QString id = model.trimmed();
    for (const ModelPreset &p : modelPresets()) {
        if (p.value == id)
            return p.label;
    }
    return id.isEmpty() ? modelPresets().first().label : id;
}

void AgentPageModel::start() {
    if (m_started)
        return;
    m_started = true;
    m_tracker->start();
    m_approvals->start();
    // The first choice of phone waits for the library, as the page shows
    // them together; a page stopped (or started again) meanwhile makes none.
    auto first = [](AgentPageModel *self, Fence::Ticket shown) -> QCoro::Task<void> {
        QCoro::Task<void> load = self->loadLibrary();
        co_await std::move(load);
        if (shown.isCurrent())
            self->reconcileDevice(self->m_farm.devices());
    };
    first(this, m_shown.start());
}

void AgentPageModel::stop() {
    m_started = false;
    m_shown.cancel();
    m_tracker->stop();
    m_approvals->stop();
}

const QString &AgentPageModel::device() const { return m_tracker->deviceName(); }

void AgentPageModel::choose(const QString &key, const QString &name) {
    if (key == m_deviceKey && name == device())
        return;
    m_deviceKey = key;
    m_choice.cancel();
    m_tracker->dropHeld();
    m_tracker->setDeviceName(name);
    Q_EMIT deviceChanged();
}

void AgentPageModel::chooseDevice(const QString &key) {
    for (const DeviceInfo &d : m_farm.devices()) {
        if (d.key == key) {
            choose(d.key, d.name);
            return;
        }
    }
}

void AgentPageModel::setDevice(const QString &name) {
    if (name == device())
        return;
    for (const DeviceInfo &d : m_farm.devices()) {
        if (d.name == name) {
            choose(d.key, d.name);
            return;
        }
    }
    choose(QString(), name);
}

void AgentPageModel::reconcileDevice(const QList<DeviceInfo> &fleet) {
    if (!device().isEmpty()) {
        for (const DeviceInfo &d : fleet) {
            // Names compare exactly: a phone renamed on the farm counts as gone.
            if (d.name != device() || (!m_deviceKey.isEmpty() && d.key != m_deviceKey))
                continue;
            // A name chosen before the fleet listed it now has its phone.
            if (m_deviceKey.isEmpty()) {
                m_deviceKey = d.key;
                Q_EMIT deviceChanged();
            }
            return;
        }
    }
    const DeviceInfo *d = fallbackPhone(fleet);
    choose(d ? d->key : QString(), d ? d->name : QString());
}

bool AgentPageModel::nameShared(const QString &name) const {
    return PhoneName::countNamed(m_farm.devices(), name) > 1;
}

AgentPageModel::Target AgentPageModel::target() const {
    const QList<DeviceInfo> &fleet = m_farm.devices();
    if (fleet.isEmpty())
        return Target{QStringLiteral("farm-01"), device().isEmpty() ? QStringLiteral("Phone 1") : device(), false};
    for (const DeviceInfo &d : fleet) {
        if (!m_deviceKey.isEmpty() && d.key == m_deviceKey)
            return Target{d.key, d.name, true};
    }
    for (const DeviceInfo &d : fleet) {
        if (d.name == device())
            return Target{d.key, d.name, true};
    }
    return Target{fleet.first().key, fleet.first().name, true};
}

QString AgentPageModel::targetLabel() const {
    if (m_fleetScopeAll)
        return QStringLiteral("All Phones (") + QString::number(m_farm.devices().size()) + QLatin1Char(')');
    return device().isEmpty() ? QStringLiteral("Fleet") : PhoneName::shown(device(), m_deviceKey);
}

void AgentPageModel::setPrompt(const QString &text) {
    if (text == m_prompt)
        return;
    m_prompt = text;
    Q_EMIT promptChanged();
}

bool AgentPageModel::promptEmpty() const { return m_prompt.trimmed().isEmpty(); }

void AgentPageModel::setDryRun(bool on) {
    if (on == m_dryRun)
        return;
    m_dryRun = on;
    Q_EMIT switchesChanged();
}

void AgentPageModel::setApprove(bool on) {
    if (on == m_approve)
        return;
    m_approve = on;
    Q_EMIT switchesChanged();
}

void AgentPageModel::setModel(const QString &id) {
    if (id == m_model)
        return;
    m_model = id;
    Q_EMIT modelChanged();
}

void AgentPageModel::setFleetScopeAll(bool on) {
    if (on == m_fleetScopeAll)
        return;
    m_fleetScopeAll = on;
    Q_EMIT scopeChanged();
}

void AgentPageModel::setShowSavedLibrary(bool on) {
    if (on == m_showLibrary)
        return;
    m_showLibrary = on;
    Q_EMIT libraryShownChanged();
}

bool AgentPageModel::busy() const { return m_tracker->runHeld(); }

int AgentPageModel::readyCount() const { return m_farm.readyCount(); }

bool AgentPageModel::allReadyShown() const { return readyCount() >= 2; }

void AgentPageModel::selectThread(const QString &id) {
    if (id == m_selectedThread)
        return;
    m_selectedThread = id;
    Q_EMIT threadsChanged();
}

int AgentPageModel::threadIndex(const QString &id) const {
    for (int i = 0; i < m_threads.size(); ++i) {
        if (m_threads[i].id == id)
            return i;
    }
    return 0;
}

int AgentPageModel::activeThreadIndex() const { return threadIndex(m_selectedThread); }

QList<ChatBubbleMessage> AgentPageModel::activeMessages() const {
    const int i = activeThreadIndex();
    return i < m_threads.size() ? m_threads[i].messages : QList<ChatBubbleMessage>();
}

QString AgentPageModel::activeTitle() const {
    return m_threads.isEmpty() ? QStringLiteral("Fleet Chat") : m_threads[activeThreadIndex()].title;
}

void AgentPageModel::appendChatMessage(ChatBubbleMessage message) {
    appendToThread(m_selectedThread, std::move(message));
}

void AgentPageModel::appendToThread(const QString &threadId, ChatBubbleMessage message) {
    const int i = threadIndex(threadId);
    if (i >= m_threads.size())
        return;
    m_threads[i].messages.append(std::move(message));
    Q_EMIT threadsChanged();
}

void AgentPageModel::createNewThread() {
    const QString id = QStringLiteral("thread-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    const QString subtitle = m_fleetScopeAll ? QStringLiteral("All Connected Phones")
                             : device().isEmpty() ? QStringLiteral("Fleet")
                                                  : device();
    m_threads.prepend(
        threadRecord(id, QStringLiteral("Session #") + QString::number(m_threads.size() + 1), subtitle));
    m_selectedThread = id;
    Q_EMIT threadsChanged();
}

void AgentPageModel::useInComposer(const QString &bubbleId) {
    for (const ChatBubbleMessage &m : activeMessages()) {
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

const QList<AgentStep> &AgentPageModel::steps() const { return m_tracker->steps(); }
const std::optional<QString> &AgentPageModel::runError() const { return m_tracker->runError(); }
const QList<PendingApproval> &AgentPageModel::pending() const { return m_approvals->pending(); }
const std::optional<QString> &AgentPageModel::pendingReadError() const { return m_approvals->readError(); }

std::optional<RunPhase> AgentPageModel::currentPhase() const {
    // Only the chosen phone's own approvals hold its gate.
    const bool gate = !device().isEmpty() && !m_approvals->forDevice(device()).isEmpty();
    return m_tracker->phase(gate);
}

std::optional<AgentPageModel::Readout> AgentPageModel::lastRunReadout() const {
    return AgentChatModel::readoutOf(m_tracker->lastRunCost());
}

QString AgentPageModel::traceHeading() const {
    return QStringLiteral("LIVE VISION AGENT TRACE · ") +
           (device().isEmpty() ? QStringLiteral("FLEET")
                               : ShownText::inSentence(PhoneName::shown(device(), m_deviceKey)).toUpper()) +
           QStringLiteral(" (") +
           QString::number(steps().size()) + QStringLiteral(" STEPS)");
}

QList<TriggerInfo> AgentPageModel::triggersFor(qint64 taskId) const { return m_triggersByTask.value(taskId); }

void AgentPageModel::setSaving(bool on) {
    if (on == m_saving)
        return;
    m_saving = on;
    // The sheet shown before (or the one closing now) is done with.
    m_sheets.cancel();
    Q_EMIT savingChanged();
}

double AgentPageModel::now() const { return m_clock.epochSeconds(); }

std::optional<QString> AgentPageModel::trimmedModel() const {
    const QString id = m_model.trimmed();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

void AgentPageModel::startWork(QCoro::Task<void> work) { startHeld(this, std::move(work)); }

void AgentPageModel::submit(std::optional<QString> text) { startWork(submitChatMessage(std::move(text))); }

void AgentPageModel::submitFromReturn() {
    if (!promptEmpty())
        submit();
}

void AgentPageModel::retry() {
    const QList<ChatBubbleMessage> messages = activeMessages();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->isUser) {
            submit(it->bodyText);
            return;
        }
    }
}

void AgentPageModel::startAllReady() { startWork(runAllReady(m_prompt, m_dryRun, m_approve, m_model)); }

void AgentPageModel::answer(const QString &approvalId, bool approve) {
    startWork(m_approvals->answer(approvalId, approve));
}

void AgentPageModel::saveTask(const QString &name) {
    if (m_savingSheet.isCurrent())
        return;
    m_savingSheet = m_sheets.current();
    startWork(saveTaskNow(name));
}

void AgentPageModel::refreshLibrary() { startWork(loadLibrary()); }

QCoro::Task<void> AgentPageModel::heldRunSaved(TaskInfo task) {
    QCoro::Task<void> work = whileHeld(shared_from_this(), runSaved(std::move(task)));
    co_await std::move(work);
}

QCoro::Task<void> AgentPageModel::heldSchedule(TaskInfo task, QString kind, double seconds) {
    QCoro::Task<void> work = whileHeld(shared_from_this(), schedule(std::move(task), std::move(kind), seconds));
    co_await std::move(work);
}

QCoro::Task<void> AgentPageModel::heldButtonTrigger(TaskInfo task) {
    QCoro::Task<void> work = whileHeld(shared_from_this(), buttonTrigger(std::move(task)));
    co_await std::move(work);
}

// ---- one chat line ---------------------------------------------------------

QCoro::Task<void> AgentPageModel::submitChatMessage(std::optional<QString> text) {
    const bool fromPrompt = !text;
    Sent sent;
    sent.line = (fromPrompt ? m_prompt : *text).trimmed();
    if (sent.line.isEmpty())
        co_return;
    if (fromPrompt)
        setPrompt(QString());
    sent.phone = device();
    sent.phoneShared = nameShared(sent.phone);
    sent.label = targetLabel();
    sent.thread = m_selectedThread;
    sent.fleetScope = m_fleetScopeAll;
    sent.dryRun = m_dryRun;
    sent.approve = m_approve;
    sent.model = m_model;
    sent.modelLabel = activeModelLabel();
    appendToThread(sent.thread, PageReplies::user(sent.line, PageReplies::Stamp{sent.label, sent.modelLabel, now()}));
    sent.aim = target();
    const ChatQuickIntent intent = ChatQuickIntent::classify(sent.line);
    QCoro::Task<void> work = dispatch(intent, sent);
    co_await std::move(work);
}

QCoro::Task<void> AgentPageModel::dispatch(ChatQuickIntent intent, Sent sent) {
    QPointer<AgentPageModel> self(this);
    const QString &line = sent.line;
    const Target &aim = sent.aim;
    auto stamp = [this, &sent] { return PageReplies::Stamp{sent.label, sent.modelLabel, now()}; };
    // The answer goes to the thread that asked, whichever is open by then.
    auto reply = [this, &sent](ChatBubbleMessage bubble) { appendToThread(sent.thread, std::move(bubble)); };
    // A line that acts on one phone sends nothing while the farm lists none.
    const bool onePhone = intent.kind == ChatQuickIntent::Kind::roamWalk ||
                          intent.kind == ChatQuickIntent::Kind::roamRestore ||
                          (intent.kind == ChatQuickIntent::Kind::roamPin && !sent.fleetScope);
    if (onePhone && !aim.listed) {
        reply(PageReplies::noPhone(symbolFor(intent.kind), toolFor(intent.kind), stamp()));
        co_return;
    }

    switch (intent.kind) {
    case ChatQuickIntent::Kind::roamPin: {
        const QList<DeviceInfo> fleet = m_farm.devices();
        if (sent.fleetScope && fleet.isEmpty()) {
            reply(PageReplies::noPhone(symbolFor(intent.kind), toolFor(intent.kind), stamp()));
            co_return;
        }
        if (sent.fleetScope) {
            QList<PageReplies::PhonePin> pinned;
            for (const DeviceInfo &d : fleet) {
                QCoro::Task<RoamOutcome> send =
                    AgentRoam::pin(m_farm, d.key, intent.placeTitle, intent.lat, intent.lon);
                const RoamOutcome outcome = co_await std::move(send);
                if (!self)
                    co_return;
                pinned.append(PageReplies::PhonePin{d.key, d.name, outcome.ok});
            }
            // Every phone was pinned: the wording says so whatever the scope
            // is by now.
            reply(PageReplies::pinnedFleet(allConnected(), intent.placeTitle, intent.lat, intent.lon, pinned, stamp()));
            co_return;
        }
        QCoro::Task<RoamOutcome> send = AgentRoam::pin(m_farm, aim.key, intent.placeTitle, intent.lat, intent.lon);
        const RoamOutcome outcome = co_await std::move(send);
        if (!self)
            co_return;
        reply(PageReplies::pinnedOne(aim.name, aim.name, intent.placeTitle, intent.lat, intent.lon, outcome.ok, stamp(),
                                     outcome.failure));
        co_return;
    }
    case ChatQuickIntent::Kind::roamWalk: {
        QCoro::Task<RoamOutcome> send = AgentRoam::walk(m_farm, aim.key, intent.placeTitle, intent.lat, intent.lon,
                                                        intent.destLat, intent.destLon);
        const RoamOutcome outcome = co_await std::move(send);
        if (!self)
            co_return;
        reply(PageReplies::walking(aim.name, intent.placeTitle, intent.lat, intent.lon, intent.destLat, intent.destLon,
                                   outcome.ok, stamp(), outcome.failure));
        co_return;
    }
    case ChatQuickIntent::Kind::roamScatter: {
        QCoro::Task<bool> send = m_farm.roamScatter(intent.lat, intent.lon, intent.radiusM, intent.placeTitle);
        const bool ok = co_await std::move(send);
        if (!self)
            co_return;
        reply(PageReplies::scattered(intent.placeTitle, intent.lat, intent.lon, intent.radiusM, m_farm.devices().size(),
                                     ok, stamp()));
        co_return;
    }
    case ChatQuickIntent::Kind::roamRestore: {
        QCoro::Task<RoamOutcome> send = m_farm.roamRestore(aim.key);
        const RoamOutcome outcome = co_await std::move(send);
        if (!self)
            co_return;
        reply(PageReplies::restored(aim.name, outcome.ok, stamp(), outcome.failure));
        co_return;
    }
    case ChatQuickIntent::Kind::fleetStatus:
        reply(PageReplies::fleetStatus(m_farm.devices(), stamp(), m_farm.unreadableDevices()));
        co_return;
    case ChatQuickIntent::Kind::agentTask:
        break;
    }

    // The farm's assistant takes neither a dry-run nor an approval flag and
    // may act on a phone itself: while Dry run or Confirm was on, the line
    // goes straight to a run that carries them.
    if (!sent.dryRun && !sent.approve) {
        // The assistant knows the phone by its name only.
        if (sent.phoneShared) {
            reply(PageReplies::sharedName(sent.phone, askSymbol(), askTool(), stamp()));
            co_return;
        }
        const std::optional<QString> chatDevice =
            sent.phone.isEmpty() ? std::nullopt : std::optional<QString>(sent.phone);
        QCoro::Task<std::optional<ChatReply>> ask = m_farm.sendChatMessage(line, chatDevice);
        const std::optional<ChatReply> answered = co_await std::move(ask);
        if (!self)
            co_return;
        if (answered) {
            reply(PageReplies::chatReply(aim.name, answered->reply, answered->ok, stamp()));
            co_return;
        }
    }
    // No answer: the line itself becomes the run, with the scope and switches
    // it was sent with; the composer keeps whatever the operator has typed
    // since.
    bool ok = false;
    if (sent.fleetScope && m_farm.readyCount() > 1) {
        QCoro::Task<QList<PageReplies::PhoneRun>> run = fanOut(line, sent.dryRun, sent.approve, sent.model);
        const QList<PageReplies::PhoneRun> phones = co_await std::move(run);
        if (!self)
            co_return;
        // It ran on the ready phones that took it, whichever phone is chosen.
        reply(PageReplies::ranOnReady(line, sent.dryRun, phones, stamp()));
        co_return;
    } else if (sent.phoneShared) {
        reply(PageReplies::sharedName(sent.phone, symbolFor(intent.kind), toolFor(intent.kind), stamp()));
        co_return;
    } else if (!sent.phone.isEmpty()) {
        const QString id = sent.model.trimmed();
        QCoro::Task<std::optional<QString>> run = m_tracker->postRun(
            sent.phone, line, sent.dryRun, sent.approve, id.isEmpty() ? std::nullopt : std::optional<QString>(id));
        ok = !(co_await std::move(run));
    } else {
        reply(PageReplies::noPhone(symbolFor(intent.kind), toolFor(intent.kind), stamp()));
        co_return;
    }
    if (!self)
        co_return;
    // Named by the phone the run was sent for, which the first listed phone
    // stands in for only where nothing was sent.
    reply(PageReplies::agentRun(sent.phone, line, sent.dryRun, ok, stamp()));
}

// ---- runs ------------------------------------------------------------------

QCoro::Task<void> AgentPageModel::runAgent(QString device, QString task) {
    const std::optional<QString> model = trimmedModel();
    QCoro::Task<void> run = m_tracker->runAgent(std::move(device), std::move(task), m_dryRun, m_approve, model);
    co_await std::move(run);
}

QCoro::Task<void> AgentPageModel::runAllReady(QString task, bool dryRun, bool approve, QString model) {
    QCoro::Task<QList<PageReplies::PhoneRun>> run = fanOut(std::move(task), dryRun, approve, std::move(model));
    co_await std::move(run);
}

QCoro::Task<QList<PageReplies::PhoneRun>> AgentPageModel::fanOut(QString task, bool dryRun, bool approve,
                                                                  QString model) {
    QPointer<AgentPageModel> self(this);
    QPointer<FarmClient> farm(&m_farm);
    m_tracker->setRunError(std::nullopt);
    // Names counted once for the whole fleet, not the fleet searched again
    // for every phone.
    QHash<QString, int> named;
    for (const DeviceInfo &d : m_farm.devices())
        ++named[PhoneName::composed(d.name)];
    QList<DeviceInfo> ready;
    QList<PageReplies::PhoneRun> outcome;
    QStringList shared;
    for (const DeviceInfo &d : m_farm.devices()) {
        if (!isReady(d))
            continue;
        // The farm takes a run by the phone's name: a name two phones share
        // gets no run, rather than one on a phone nobody can tell.
        if (named.value(PhoneName::composed(d.name)) > 1) {
            outcome.append(PageReplies::PhoneRun{d.key, d.name, false, PanelReplies::sharedNameReason(d.name)});
            if (std::none_of(shared.cbegin(), shared.cend(), [&d](const QString &n) { return PhoneName::same(n, d.name); }))
                shared.append(d.name);
            continue;
        }
        ready.append(d);
    }
    if (ready.isEmpty() && shared.isEmpty()) {
        m_tracker->setRunError(noReadyDevices());
        co_return outcome;
    }
    QStringList failures;
    for (const QString &name : std::as_const(shared))
        failures.append(failureEntry(name, PanelReplies::sharedNameReason(name)));
    m_tracker->setPosting(true);
    const double startedAt = now();
    const QString trimmed = model.trimmed();
    std::optional<QString> heldId;
    // The chosen phone's run, while that phone stays chosen.
    Fence::Ticket heldFor;
    for (const DeviceInfo &phone : std::as_const(ready)) {
        const QJsonObject body = runBody(phone.name, task, dryRun, approve, trimmed);
        QCoro::Task<Result<AcceptResponse>> post = m_farm.post<AcceptResponse>(runPath(), body);
        const Result<AcceptResponse> reply = co_await std::move(post);
        if (!self || !farm)
            co_return outcome;
        if (!reply) {
            farm->setLastError(runFailurePrefix() + reply.error().message);
            failures.append(failureEntry(phone.name, reply.error().message));
            outcome.append(PageReplies::PhoneRun{phone.key, phone.name, false, reply.error().message});
            continue;
        }
        if (!reply->accepted) {
            failures.append(failureEntry(phone.name, reply->reason.value_or(busyReason())));
            outcome.append(PageReplies::PhoneRun{phone.key, phone.name, false, reply->reason.value_or(busyReason())});
            continue;
        }
        outcome.append(PageReplies::PhoneRun{phone.key, phone.name, true, QString()});
        // Only the run of the phone the tracker follows when its answer
        // arrives is held, and only while that phone stays chosen.
        if (phone.key == m_deviceKey && phone.name == device()) {
            heldId = reply->runId;
            heldFor = m_choice.current();
        }
    }
    m_tracker->setPosting(false);
    if (heldFor.isCurrent())
        m_tracker->holdRun(heldId, startedAt);
    if (!failures.isEmpty())
        m_tracker->setRunError(fanOutSkipped(failures));
    co_return outcome;
}

// ---- library ---------------------------------------------------------------

QCoro::Task<void> AgentPageModel::loadLibrary() {
    const Fence::Ticket ticket = m_library.start();
    // Both requests leave at once; the lists change together after both.
    QCoro::Task<Result<QList<TaskInfo>>> tasks = m_farm.fetchTasks();
    QCoro::Task<Result<QList<TriggerInfo>>> triggers = m_farm.fetchTriggers();
    const Result<QList<TaskInfo>> gotTasks = co_await std::move(tasks);
    const Result<QList<TriggerInfo>> gotTriggers = co_await std::move(triggers);
    // A load started later owns the lists: an older reply is stale.
    if (ticket.isLate())
        co_return;
    m_tasks = gotTasks.valueOr({});
    m_tasksError = gotTasks ? std::nullopt : std::optional<QString>(gotTasks.error().message);
    m_triggers = gotTriggers.valueOr({});
    m_triggersError = gotTriggers ? std::nullopt : std::optional<QString>(gotTriggers.error().message);
    // Each card asks for its task's triggers: sorted out once per load, in
    // the farm's order, rather than the whole list searched per card.
    m_triggersByTask.clear();
    for (const TriggerInfo &t : std::as_const(m_triggers))
        m_triggersByTask[t.taskId].append(t);
    Q_EMIT libraryChanged();
}

QCoro::Task<void> AgentPageModel::saveTaskNow(QString name) {
    QPointer<AgentPageModel> self(this);
    QPointer<FarmClient> farm(&m_farm);
    const Fence::Ticket sheet = m_sheets.current();
    const QJsonObject body = taskBody(name, m_prompt);
    QCoro::Task<Result<IdResponse>> post = m_farm.post<IdResponse>(tasksPath(), body);
    const Result<IdResponse> reply = co_await std::move(post);
    if (!self)
        co_return;
    if (reply) {
        QCoro::Task<void> reload = loadLibrary();
        co_await std::move(reload);
        if (!self)
            co_return;
    } else if (farm) {
        farm->setLastError(saveFailurePrefix() + reply.error().message);
    }
    // Closes the sheet that sent it; a sheet opened after a Cancel stays.
    if (sheet.isCurrent())
        setSaving(false);
}

QCoro::Task<void> AgentPageModel::runSaved(TaskInfo task) {
    QPointer<AgentPageModel> self(this);
    const QString device = this->device();
    const Fence::Ticket sentFor = m_choice.current();
    m_tracker->setRunError(std::nullopt);
    // The farm takes the phone by its name.
    if (nameShared(device)) {
        m_tracker->setRunError(savedRunRefusal(task.name, PanelReplies::sharedNameReason(device)));
        co_return;
    }
    QCoro::Task<AcceptResponse> run = m_farm.runTask(task.id, device);
    const AcceptResponse answer = co_await std::move(run);
    if (!self || answer.accepted)
        co_return;
    // Another phone is chosen by now: the refusal names the phone it is
    // about, so it is not read as the new one's.
    const QString what = sentFor.isCurrent() ? task.name : savedRunOn(task.name, device);
    m_tracker->setRunError(savedRunRefusal(what, answer.reason));
}

QCoro::Task<void> AgentPageModel::schedule(TaskInfo task, QString kind, double seconds) {
    QPointer<AgentPageModel> self(this);
    const double when = kind == scheduleKind() ? now() + seconds : seconds;
    QCoro::Task<std::optional<qint64>> create = m_farm.createTrigger(task.id, kind, when);
    const std::optional<qint64> id = co_await std::move(create);
    if (!self || !id)
        co_return;
    QCoro::Task<void> reload = loadLibrary();
    co_await std::move(reload);
}

QCoro::Task<void> AgentPageModel::buttonTrigger(TaskInfo task) {
    QPointer<AgentPageModel> self(this);
    QCoro::Task<std::optional<qint64>> create = m_farm.createTrigger(task.id, buttonKind(), std::nullopt);
    const std::optional<qint64> id = co_await std::move(create);
    if (!self || !id)
        co_return;
    QCoro::Task<void> reload = loadLibrary();
    co_await std::move(reload);
}

} // namespace tovrel
