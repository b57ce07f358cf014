/*
 * Keeps two copies of a phone's context, the draft being typed and the record the farm last
 * confirmed, and derives from their difference whether a save is offered. A load or a save copies
 * the key before it waits, and checks after the wait that its answer still belongs to the card.
 * Both hand a usable answer to apply(), which overwrites the draft. Setters and farm work report
 * through signals, so a view reads the state again rather than receiving values.
 */
#include "agent/AgentContextModel.h"

#include "agent/Held.h"
#include "core/ShownText.h"
#include "design/Fmt.h"
#include "farm/FarmClient.h"

#include <QPointer>

namespace tovrel {

namespace {

// Text with nothing but spaces and tabs becomes absent: "  admin " gives "admin", while " \t"
// gives nullopt.
std::optional<QString> nonBlank(const QString &text) {
    const QString trimmed = DeviceContextRecord::trimSpacesAndTabs(text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

DeviceContextRecord recordOf(const DeviceContextResponse &r) { return {r.role, r.notes, r.accounts}; }

QString unreachable() { return QStringLiteral("Couldn't reach the farm."); }
QString saveFailed() { return QStringLiteral("Save failed."); }
QString savedText(const std::optional<QString> &time) {
    return time ? QStringLiteral("Saved ") + *time : QStringLiteral("Saved");
}
QString conflictText(const std::optional<QString> &time) {
    return QStringLiteral("The farm returned this save after you kept editing — it holds the earlier version (saved ") +
           time.value_or(QStringLiteral("just now")) +
           QStringLiteral("). Your newer edits are intact: save again to write them.");
}

} // namespace

std::shared_ptr<AgentContextModel> AgentContextModel::create(FarmClient &farm, QString deviceKey) {
    return std::make_shared<AgentContextModel>(farm, std::move(deviceKey));
}

AgentContextModel::AgentContextModel(FarmClient &farm, QString deviceKey, QObject *parent)
    : QObject(parent), m_farm(farm), m_deviceKey(std::move(deviceKey)) {}

void AgentContextModel::setDeviceKey(const QString &key) {
    if (key == m_deviceKey)
        return;
    m_deviceKey = key;
    // A QCoro task starts running at the call, so the card is already marked as loading when this
    // returns.
    load();
}

void AgentContextModel::setRole(const QString &text) {
    // Setting the same text emits nothing, so a field that writes back what it was just given
    // starts no new round of signals.
    if (text == m_role)
        return;
    m_role = text;
    Q_EMIT stateChanged();
}

void AgentContextModel::setNotes(const QString &text) {
    if (text == m_notes)
        return;
    m_notes = text;
    Q_EMIT stateChanged();
}

QUuid AgentContextModel::addAccount() {
    const QUuid id = QUuid::createUuid();
    m_accounts.append(DraftAccount{id, QString(), QString()});
    Q_EMIT accountsChanged();
    Q_EMIT stateChanged();
    return id;
}

void AgentContextModel::removeAccount(const QUuid &id) {
    const auto removed = m_accounts.removeIf([&](const DraftAccount &a) { return a.id == id; });
    if (removed == 0)
        return;
    Q_EMIT accountsChanged();
    Q_EMIT stateChanged();
}

// An id that matches no row changes nothing. Only stateChanged goes out, as the set of rows is the
// same.
void AgentContextModel::setAccountPlatform(const QUuid &id, const QString &text) {
    for (DraftAccount &a : m_accounts) {
        if (a.id == id && a.platform != text) {
            a.platform = text;
            Q_EMIT stateChanged();
        }
    }
}

void AgentContextModel::setAccountUsername(const QUuid &id, const QString &text) {
    for (DraftAccount &a : m_accounts) {
        if (a.id == id && a.username != text) {
            a.username = text;
            Q_EMIT stateChanged();
        }
    }
}

void AgentContextModel::setExpanded(bool open) {
    if (open == m_expanded)
        return;
    m_expanded = open;
    Q_EMIT stateChanged();
}

DeviceContextRecord AgentContextModel::currentRecord() const {
    DeviceContextRecord record;
    record.role = nonBlank(m_role);
    record.notes = nonBlank(m_notes);
    QList<DeviceAccount> accounts;
    for (const DraftAccount &a : m_accounts) {
        const QString platform = DeviceContextRecord::trimSpacesAndTabs(a.platform);
        const QString username = DeviceContextRecord::trimSpacesAndTabs(a.username);
        // One filled field is enough to keep a row: ("mail", " ") is sent as ("mail", ""), while
        // (" ", "") is dropped.
        if (!platform.isEmpty() || !username.isEmpty())
            accounts.append(DeviceAccount{platform, username});
    }
    if (!accounts.isEmpty())
        record.accounts = accounts;
    return record;
}

bool AgentContextModel::isDirty() const {
    if (!m_loaded)
        return false;
    if (!m_savedRecord)
        return true;
    return currentRecord() != *m_savedRecord;
}

// The error is tested first because a failed load also leaves m_loaded false and would otherwise
// read as still loading.
QString AgentContextModel::summary() const {
    if (m_loadError)
        return QStringLiteral("unavailable");
    if (!m_loaded)
        return QStringLiteral("…");
    QStringList parts;
    if (!DeviceContextRecord::trimSpacesAndTabs(m_role).isEmpty())
        parts << ShownText::inSentence(m_role, ShownText::kLineCharacters);
    // Counts rows by platform alone. A row with only a username is still part of currentRecord()
    // but not of this number.
    qsizetype n = 0;
    for (const DraftAccount &a : m_accounts)
        n += DeviceContextRecord::trimSpacesAndTabs(a.platform).isEmpty() ? 0 : 1;
    if (n == 1)
        parts << QStringLiteral("1 account");
    else if (n > 1)
        parts << QString::number(n) + QStringLiteral(" accounts");
    return parts.isEmpty() ? QStringLiteral("Not set up yet") : parts.join(QStringLiteral(" · "));
}

// Judged by the stored record, not the draft, so typing does not hide the hint; a save that stores
// something does.
bool AgentContextModel::showsEmptyHint() const {
    return !m_loadError && m_loaded && (!m_savedRecord || m_savedRecord->isBlank());
}

QCoro::Task<void> AgentContextModel::load() {
    // The newest load owns the card: an older one's answer, for this phone
    // or one shown before, is late whatever order the farm answers in.
    const Fence::Ticket ticket = m_loads.start();
    // The client may be destroyed during the wait, so the error path asks this pointer and not
    // m_farm.
    QPointer<FarmClient> farm(&m_farm);
    const QString key = m_deviceKey;
    m_currentKey = key;
    // Turns canSave() off, so the previous phone's draft, still in the fields, cannot be saved
    // under the new key.
    m_loaded = false;
    m_loadError.reset();
    m_conflict.reset();
    // A failure of the previous phone's save says nothing about this one.
    m_saveError.reset();
    Q_EMIT stateChanged();

    QCoro::Task<std::optional<DeviceContextResponse>> fetch = m_farm.fetchDeviceContext(key);
    const std::optional<DeviceContextResponse> reply = co_await std::move(fetch);
    if (ticket.isLate())
        co_return;
    if (reply) {
        if (reply->device != key)
            co_return;
        // Signals from apply() go out before the saved record and m_loaded are updated; the
        // stateChanged at the end is the one that reports the finished state.
        apply(*reply);
        m_savedRecord = recordOf(*reply);
        m_savedStamp.reset();
        m_loaded = true;
    } else {
        m_loadError = farm ? farm->lastError().value_or(unreachable()) : unreachable();
    }
    Q_EMIT stateChanged();
}

// Row ids held from before this call match nothing afterwards. All three parts are replaced before
// the first signal, so a listener never sees old and new values mixed.
void AgentContextModel::apply(const DeviceContextResponse &response) {
    m_role = response.role.value_or(QString());
    m_notes = response.notes.value_or(QString());
    m_accounts.clear();
    for (const DeviceAccount &a : response.accounts.value_or(QList<DeviceAccount>()))
        m_accounts.append(DraftAccount{QUuid::createUuid(), a.platform, a.username});
    Q_EMIT draftReplaced();
    Q_EMIT accountsChanged();
}

QCoro::Task<void> AgentContextModel::save() {
    const DeviceContextRecord record = currentRecord();
    // A blank draft is sent without a question when the stored record is blank too, as nothing
    // would be lost.
    if (record.isBlank() && m_savedRecord && !m_savedRecord->isBlank()) {
        m_confirmingErase = true;
        Q_EMIT stateChanged();
        Q_EMIT eraseConfirmationRequested();
        co_return;
    }
    QCoro::Task<void> send = performSave(record);
    co_await std::move(send);
}

// The record is taken by value because it is compared again after the wait, when a caller's copy
// could be gone.
QCoro::Task<void> AgentContextModel::performSave(DeviceContextRecord record) {
    QPointer<AgentContextModel> self(this);
    QPointer<FarmClient> farm(&m_farm);
    const QString key = m_deviceKey;
    m_saving = true;
    m_saveError.reset();
    m_conflict.reset();
    Q_EMIT stateChanged();

    QCoro::Task<std::optional<DeviceContextResponse>> send = m_farm.saveDeviceContext(key, record);
    const std::optional<DeviceContextResponse> reply = co_await std::move(send);
    if (!self)
        co_return;
    // The card shows another phone now: this save's failure is not its.
    const bool sameCard = m_currentKey == key;
    if (!reply) {
        if (sameCard)
            m_saveError = farm ? farm->lastError().value_or(saveFailed()) : saveFailed();
    } else if (sameCard && reply->device == key) {
        const DeviceContextRecord stored = recordOf(*reply);
        const DeviceContextRecord now = currentRecord();
        const std::optional<QString> time =
            reply->updatedTs ? std::optional<QString>(Fmt::clock(*reply->updatedTs)) : std::nullopt;
        // Updated in both cases below, so isDirty() compares with what the farm now holds.
        m_savedRecord = stored;
        // With "A" sent and the draft still "A", the fields take the stored text. If the draft
        // became "B" meanwhile, it stays, differs from the stored "A" and can be saved again. A
        // space added at the end does not count as an edit, since currentRecord() trims it.
        if (now == record || now == stored) {
            apply(*reply);
            m_savedStamp = savedText(time);
        } else {
            // Edited while the save was away: the newer text stays and is dirty.
            m_savedStamp.reset();
            m_conflict = conflictText(time);
        }
    }
    // Cleared even when the card has moved to another phone: the flag is shared, and left set it
    // would block that phone's saves.
    m_saving = false;
    Q_EMIT stateChanged();
}

// A second press during a save does nothing, as performSave() sets m_saving before it first waits.
void AgentContextModel::startSave() {
    if (canSave())
        startHeld(this, save());
}

void AgentContextModel::retryLoad() { startHeld(this, load()); }

void AgentContextModel::confirmErase() {
    if (!m_confirmingErase)
        return;
    m_confirmingErase = false;
    // Calls performSave() directly, since save() would ask again. The draft is read now, so text
    // typed while the question was open is sent.
    startHeld(this, performSave(currentRecord()));
}

void AgentContextModel::cancelErase() {
    if (!m_confirmingErase)
        return;
    m_confirmingErase = false;
    Q_EMIT stateChanged();
}

} // namespace tovrel
