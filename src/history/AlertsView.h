#pragma once

#include "history/AlertsModel.h"

#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tovrel {

class FarmBannerBox;
class FarmClient;
class Preferences;

// The "Alerts" page: the farm's and the publishing client's alerts in one
// list, newest first, with "Clear". While on screen it keeps the publishing
// client polling every 5 seconds.
class AlertsView : public QWidget {
    Q_OBJECT
public:
    AlertsView(FarmClient &farm, AlertsModel::PublishFeed publish, Preferences &preferences, QWidget *parent = nullptr);

    AlertsModel &model() const { return *m_model; }
    QLabel *countLabel() const { return m_count; }
    QLabel *publishUnavailableLabel() const { return m_unavailable; }
    QPushButton *clearButton() const { return m_clear; }
    QWidget *bannerBox() const;
    QListView *list() const { return m_list; }
    QWidget *emptyState() const { return m_empty; }
    QWidget *currentContent() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void syncHeader();

    FarmClient &m_farm;
    AlertsModel *m_model;
    QLabel *m_count;
    QLabel *m_unavailable;
    QPushButton *m_clear;
    FarmBannerBox *m_bannerBox;
    QStackedWidget *m_stack;
    QListView *m_list;
    QWidget *m_empty;
};

} // namespace tovrel
