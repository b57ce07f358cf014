#pragma once

#include "farm/DeviceInfo.h"
#include "screens/PhoneWindowModel.h"
#include "screens/PhoneWindowViews.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tovrel {

class DisconnectedBanner;
class ElidingLabel;
class FarmClient;
class InteractiveMJPEGView;
class ListFailureNotice;
class StatusPill;

// One phone's own window: its controllable screen at full height, a header
// with its name, state and the drawer switcher, and a side column with the
// roam panel, the agent chat, or quick actions, agent context and recent
// jobs. Follows every poll of the fleet; while the phone is not in the fleet
// it says so and offers nothing.
class PhoneWindow : public QWidget {
    Q_OBJECT
public:
    // The smallest window, whatever it shows.
    static constexpr QSize leastSize{420, 640};
    // The size it opens at where the screen has room for it.
    static constexpr QSize openingSize{880, 840};

    PhoneWindow(QString deviceKey, FarmClient &farm, PhoneWindowViews views, QWidget *parent = nullptr);
    ~PhoneWindow() override;

    // What its content needs, never less than leastSize.
    QSize minimumSizeHint() const override;

    const QString &deviceKey() const { return m_model->deviceKey(); }
    PhoneWindowModel *model() const { return m_model; }

    // Parts on screen now (null when not shown).
    InteractiveMJPEGView *screen() const { return m_screen; }
    DisconnectedBanner *banner() const { return m_banner; }
    QWidget *sideColumn() const { return m_side; }
    QWidget *drawerContent() const { return m_drawer; }
    QList<QAbstractButton *> drawerButtons() const { return m_drawerButtons; }
    QAbstractButton *collapseButton() const { return m_collapse; }
    QList<QPushButton *> quickActionButtons() const { return m_actionButtons; }
    QLabel *recentJobsLabel() const { return m_jobsLabel; }
    bool showsNotInFleet() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void buildFound(const DeviceInfo &device);
    void dropFound();
    void updateHeader(const DeviceInfo &device);
    void rebuildDrawer();
    QWidget *sideDrawerContent(const DeviceInfo &device);
    QWidget *deviceQuickActionsCard(const DeviceInfo &device);
    QWidget *recentJobsCard(const DeviceInfo &device);
    void fillQuickActions(const DeviceInfo &device);
    void fillRecentJobs();
    static QWidget *windowStatBadge(const QString &label, const QString &value, QWidget *parent);

    FarmClient &m_farm;
    PhoneWindowModel *m_model;
    PhoneWindowViews m_views;

    QVBoxLayout *m_root = nullptr;
    DisconnectedBanner *m_banner = nullptr;
    QWidget *m_bannerBox = nullptr;
    QStackedWidget *m_area = nullptr;
    QWidget *m_notFound = nullptr;

    // Alive while the phone is in the fleet.
    QPointer<QWidget> m_found;
    InteractiveMJPEGView *m_screen = nullptr;
    ElidingLabel *m_name = nullptr;
    StatusPill *m_pill = nullptr;
    QList<QAbstractButton *> m_drawerButtons;
    QAbstractButton *m_collapse = nullptr;
    QWidget *m_roamButtonSlot = nullptr;
    QWidget *m_roamButton = nullptr;
    QLabel *m_mjpeg = nullptr;
    QWidget *m_hairline = nullptr;
    QWidget *m_side = nullptr;
    QWidget *m_drawer = nullptr;

    // The controls drawer's cards.
    QWidget *m_actionsRow = nullptr;
    QList<QPushButton *> m_actionButtons;
    QList<PhoneWindowModel::QuickAction> m_actionsShown;
    QString m_actionsKey;
    QList<JobInfo> m_jobsShown;
    bool m_jobsNone = false;
    bool m_jobsFilled = false;
    QList<ElidingLabel *> m_statValues;
    QLabel *m_jobsLabel = nullptr;
    ListFailureNotice *m_jobsNotice = nullptr;
    QWidget *m_jobRows = nullptr;
};

} // namespace tovrel
