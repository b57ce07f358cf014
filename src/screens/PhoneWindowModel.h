#pragma once

#include "farm/DeviceInfo.h"
#include "farm/JobInfo.h"
#include "farmviews/ListFailure.h"
#include "screens/PhoneWindowDrawer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tovrel {

class FarmClient;

// What a phone window decides, free of widgets: which phone it shows (found
// anew in the fleet on every poll), its title, the open drawer, the quick
// actions and the recent jobs. Main thread only.
class PhoneWindowModel : public QObject {
    Q_OBJECT
public:
    struct QuickAction {
        QString title;
        QString action;   // the farm's action word
        bool prominent;   // drawn in the signal style
        bool operator==(const QuickAction &) const = default;
    };
    struct Stat {
        QString label;
        QString value;
        bool operator==(const Stat &) const = default;
    };
    struct RecentJobs {
        qsizetype count = 0;   // every job of the phone
        QList<JobInfo> shown;  // the first rows of them
        // Over the rows while the job list could not be had from a farm that
        // answers (an unreachable one has the window's banner).
        std::optional<ListFailure> notice;
        // "No recent jobs on this phone.": only of a list the farm gave.
        bool none = false;
    };

    static constexpr int shownJobs = 8;

    PhoneWindowModel(QString deviceKey, FarmClient &farm, QObject *parent = nullptr);

    const QString &deviceKey() const { return m_deviceKey; }
    // The first phone of the fleet with this key; none when it has none.
    std::optional<DeviceInfo> device() const;
    static std::optional<DeviceInfo> find(const QList<DeviceInfo> &devices, const QString &key);
    // The phone's name, or the key while the phone is not in the fleet.
    QString title() const;

    PhoneWindowDrawer activeDrawer() const { return m_drawer; }
    void setActiveDrawer(PhoneWindowDrawer drawer);
    bool showsSideColumn() const { return m_drawer != PhoneWindowDrawer::screenOnly; }

    static QList<QuickAction> quickActions(const DeviceInfo &device);
    static QList<Stat> stats(const DeviceInfo &device);
    static RecentJobs recentJobs(const QList<JobInfo> &jobs, const QString &key);
    // The phone's jobs as the farm client holds them, with what is said of
    // a job list that could not be had.
    RecentJobs recentJobs() const;
    static QString recentJobsLabel(qsizetype count);

    // Sends the action for the phone the button was drawn from; every call
    // is one request, and what follows reaches the window through the farm.
    void runQuickAction(const QString &key, const QString &action);

Q_SIGNALS:
    void activeDrawerChanged();

private:
    QString m_deviceKey;
    FarmClient &m_farm;
    PhoneWindowDrawer m_drawer = PhoneWindowDrawer::roamDrawer;
};

} // namespace tovrel
