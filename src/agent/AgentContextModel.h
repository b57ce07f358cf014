#pragma once

#include "core/Fence.h"
#include "farm/DeviceContextRecord.h"
#include "farm/DeviceContextResponse.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tovrel {

class Clock;
class FarmClient;

// The logic of a phone's agent context card: the editable draft (role,
// notes, account rows), loading what the farm stores for the phone, whether
// the draft differs from it, and saving it, with a confirmation before a
// blank draft erases a stored context and two fences against late answers
// (the card shows another phone now; the draft was edited while the save
// was on its way).
//
// Made through create(): a save, an erase or a Retry keeps the model alive
// until it ends, even when the card is gone.
class AgentContextModel : public QObject, public std::enable_shared_from_this<AgentContextModel> {
    Q_OBJECT
public:
    struct DraftAccount {
        QUuid id; // fresh for every row made; never sent
        QString platform;
        QString username;

        bool operator==(const DraftAccount &) const = default;
    };

    static std::shared_ptr<AgentContextModel> create(FarmClient &farm, QString deviceKey);
    AgentContextModel(FarmClient &farm, QString deviceKey, QObject *parent = nullptr);

    const QString &deviceKey() const { return m_deviceKey; }
    // Another phone: its context loads at once (the previous draft stays,
    // disabled, until the answer).
    void setDeviceKey(const QString &key);

    // ---- draft ----
    const QString &role() const { return m_role; }
    void setRole(const QString &text);
    const QString &notes() const { return m_notes; }
    void setNotes(const QString &text);
    const QList<DraftAccount> &accounts() const { return m_accounts; }
    // A new empty row at the end; its id.
    QUuid addAccount();
    void removeAccount(const QUuid &id);
    void setAccountPlatform(const QUuid &id, const QString &text);
    void setAccountUsername(const QUuid &id, const QString &text);

    bool expanded() const { return m_expanded; }
    void setExpanded(bool open);

    // ---- state ----
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    bool saving() const { return m_saving; }
    const std::optional<DeviceContextRecord> &savedRecord() const { return m_savedRecord; }
    const std::optional<QString> &savedStamp() const { return m_savedStamp; }
    const std::optional<QString> &saveError() const { return m_saveError; }
    bool confirmingErase() const { return m_confirmingErase; }
    const std::optional<QString> &conflict() const { return m_conflict; }
    const std::optional<QString> &currentKey() const { return m_currentKey; }

    // The draft as it is sent and compared: texts trimmed of spaces and tabs
    // (never line breaks), blank ones absent, rows with both fields blank
    // dropped.
    DeviceContextRecord currentRecord() const;
    // The draft differs from what the farm holds (never before the load).
    bool isDirty() const;
    // The header's one line: "unavailable", "…", "<role> · 2 accounts" or
    // "Not set up yet".
    QString summary() const;
    // Save is offered: loaded, not saving, and something changed.
    bool canSave() const { return m_loaded && !m_saving && isDirty(); }
    // Nothing is stored yet: the hint under the header shows.
    bool showsEmptyHint() const;

    // ---- farm work ----
    // Reads the phone's stored context; only the newest load's answer lands,
    // and only when it names the phone asked for.
    QCoro::Task<void> load();
    // The draft takes the farm's values, with fresh row ids.
    void apply(const DeviceContextResponse &response);
    // Sends the draft; a blank draft over a stored context asks first
    // (confirmingErase) and sends nothing.
    QCoro::Task<void> save();
    QCoro::Task<void> performSave(DeviceContextRecord record);

    // Work the card's buttons start; each runs to its end.
    void startSave();
    void retryLoad();
    // The answers of the erase confirmation.
    void confirmErase();
    void cancelErase();

Q_SIGNALS:
    // The draft was filled from the farm: fields show it afresh.
    void draftReplaced();
    // Rows were added or removed.
    void accountsChanged();
    // Anything else the card shows (summary, flags, notes).
    void stateChanged();
    // A blank save over a stored context wants the operator's word.
    void eraseConfirmationRequested();

private:
    FarmClient &m_farm;
    QString m_deviceKey;
    QString m_role;
    QString m_notes;
    QList<DraftAccount> m_accounts;
    bool m_expanded = false;
    bool m_loaded = false;
    std::optional<QString> m_loadError;
    bool m_saving = false;
    std::optional<DeviceContextRecord> m_savedRecord;
    std::optional<QString> m_savedStamp;
    std::optional<QString> m_saveError;
    bool m_confirmingErase = false;
    std::optional<QString> m_conflict;
    std::optional<QString> m_currentKey;
    Fence m_loads;
};

} // namespace tovrel
