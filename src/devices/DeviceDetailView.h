#pragma once

#include "design/ElidingLabel.h"
#include "devices/DeviceDetailModel.h"
#include "screens/PhoneWindowViews.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;

namespace tovrel {

class FarmClient;
class InteractiveMJPEGView;
class RoamHeaderBadge;
class StatusPill;

// The detail pane of one phone: its controllable screen on the left; on the
// right a header (name, model, identifiers and ports, roam badge, state,
// "Full Screen", "Done"), five actions (reboot, restart WDA, quarantine or
// release, Developer Mode, remove), and three tabs: agent context and chat
// with recent jobs, the roam panel, the full list of recent jobs.
class DeviceDetailView : public QWidget {
    Q_OBJECT
public:
    DeviceDetailView(FarmClient &farm, QString deviceKey, PhoneWindowViews views, QWidget *parent = nullptr);

    DeviceDetailModel *model() const { return m_model; }
    void setOpenPhone(std::function<void(const QString &key)> openPhone) { m_openPhone = std::move(openPhone); }

    ElidingLabel *titleLabel() const { return m_title; }
    ElidingLabel *modelLabel() const { return m_modelLabel; }
    QLabel *portsLabel() const { return m_ports; }
    StatusPill *pill() const { return m_pill; }
    RoamHeaderBadge *roamBadge() const { return m_roamBadge; }
    QPushButton *fullScreenButton() const { return m_fullScreen; }
    QPushButton *doneButton() const { return m_done; }
    // Reboot, Restart WDA, Quarantine/Release, Dev Mode, Remove.
    QList<QAbstractButton *> actionButtons() const { return m_actions; }
    QList<QAbstractButton *> tabButtons() const { return m_tabs; }
    QWidget *screen() const;
    QWidget *currentTabContent() const;
    // The job rows of a tab's list, as their accessibility labels.
    QStringList jobLabels(DeviceDetailTab tab) const;
    QMessageBox *confirmation() const { return m_confirm; }
    QMessageBox *devmodeAlert() const { return m_devmodeAlert; }

Q_SIGNALS:
    void dismissRequested();

private:
    class ActionButton;
    class TabButton;
    class JobsList;
    void render();
    void showConfirmation();
    void showDevmodeAlert();

    FarmClient &m_farm;
    DeviceDetailModel *m_model;
    PhoneWindowViews m_views;
    std::function<void(const QString &)> m_openPhone;

    QWidget *m_left;
    QVBoxLayout *m_leftLayout;
    QPointer<InteractiveMJPEGView> m_screen;
    ElidingLabel *m_title;
    ElidingLabel *m_modelLabel;
    QLabel *m_ports;
    QHBoxLayout *m_badgeRow;
    RoamHeaderBadge *m_roamBadge;
    StatusPill *m_pill;
    QPushButton *m_fullScreen;
    QPushButton *m_done;
    QWidget *m_actionRow;
    QList<QAbstractButton *> m_actions;
    QList<QAbstractButton *> m_tabs;
    QStackedWidget *m_content;
    QList<JobsList *> m_jobLists;
    QPointer<QMessageBox> m_confirm;
    QPointer<QMessageBox> m_devmodeAlert;
};

// The detail pane as a sheet: fixed 840 by 720, window-modal over the page.
class DeviceDetailDialog : public QDialog {
    Q_OBJECT
public:
    DeviceDetailDialog(FarmClient &farm, QString deviceKey, PhoneWindowViews views, QWidget *parent = nullptr);
    DeviceDetailView *view() const { return m_view; }

private:
    DeviceDetailView *m_view;
};

} // namespace tovrel
