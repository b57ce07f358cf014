#pragma once

#include "farm/DeviceInfo.h"
#include "farm/JobInfo.h"
#include "farmviews/ListFailure.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tovrel {

class FarmClient;

enum class DeviceDetailTab { agentContext, roamGps, recentJobs };

namespace DeviceDetailTabs {
QList<DeviceDetailTab> all();
QString title(DeviceDetailTab tab); // the raw value
QString symbol(DeviceDetailTab tab);
// The tab whose title is exactly `raw`.
std::optional<DeviceDetailTab> fromRaw(const QString &raw);
} // namespace DeviceDetailTabs

// An action that waits for the operator's yes.
struct ConfirmAction {
    QString id; // "reboot", "restart-wda" or "delete"
    QString title;
    QString message;
    bool operator==(const ConfirmAction &) const = default;
};

// The detail pane of one phone, without widgets: it finds its phone anew in
// the farm's fleet on every read, so it follows each poll, and sends every
// action through the farm client. An action in flight disables the rest; the
// task runs to its end even when the sheet has closed.
class DeviceDetailModel : public QObject {
    Q_OBJECT
public:
    static constexpr int recentJobLimit = 12;

    DeviceDetailModel(FarmClient &farm, QString deviceKey, QObject *parent = nullptr);

    const QString &deviceKey() const { return m_key; }
    std::optional<DeviceInfo> device() const;
    // The phone's name, or the key when the phone is gone.
    QString displayName() const;
    QString modelLine() const;
    // "udid U  ·  wda P  ·  mjpeg M"; none when the phone is gone.
    std::optional<QString> portsLine() const;
    bool isQuarantined() const;
    bool actionsEnabled() const { return !m_working && device().has_value(); }
    bool isWorking() const { return m_working; }

    // The jobs of this phone, highest id first, at most twelve.
    QList<JobInfo> recentJobs() const;
    static QList<JobInfo> recentJobs(const QList<JobInfo> &jobs, const QString &key);
    // While the farm's job list could not be had: said over the jobs of the
    // last list that could be read, or in place of "no jobs".
    std::optional<ListFailure> jobsNotice() const;
    static QString jobAccessibleLabel(const JobInfo &job);
    // "×<n>" for two attempts or more.
    static std::optional<QString> attemptsMark(const JobInfo &job);

    struct RoamBadge {
        bool active = false;
        bool pulsing = false;
        QString text;
    };
    RoamBadge roamBadge() const;

    DeviceDetailTab tab() const { return m_tab; }
    void setTab(DeviceDetailTab tab);

    // Reboot, restart of WebDriverAgent and removal ask first.
    const std::optional<ConfirmAction> &confirming() const { return m_confirming; }
    void ask(const QString &id);
    void cancel();
    // Runs the action waiting for confirmation.
    QCoro::Task<void> confirm();

    // "delete" closes the sheet when the farm call returns, whatever it said.
    QCoro::Task<void> run(QString action);
    QCoro::Task<void> enableDevmode();
    const std::optional<QString> &devmodeMessage() const { return m_devmodeMessage; }
    void clearDevmodeMessage();

Q_SIGNALS:
    void changed();
    void confirmingChanged();
    void devmodeMessageChanged();
    void dismissRequested();

private:
    void setWorking(bool working);

    FarmClient &m_farm;
    QString m_key;
    bool m_working = false;
    std::optional<ConfirmAction> m_confirming;
    std::optional<QString> m_devmodeMessage;
    DeviceDetailTab m_tab = DeviceDetailTab::agentContext;
};

} // namespace tovrel
