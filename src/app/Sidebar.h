#pragma once

#include "app/AppSection.h"

#include <QHash>
#include <QWidget>

class QLabel;

namespace tovrel {

class ContentModel;
class FleetReadout;
class LiveDot;
class SidebarRow;

// The main window's sidebar: wordmark, fleet readout, the grouped sections
// with their badges, and a foot with the farm's state and the account.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    explicit Sidebar(ContentModel &model, QWidget *parent = nullptr);

    SidebarRow *row(AppSection section) const { return m_rows.value(section); }
    FleetReadout *readout() const { return m_readout; }
    QString farmStateText() const;
    // The signed-in e-mail address the foot shows; empty while it shows none.
    QString shownEmail() const;

private:
    void syncFleet();
    void syncBadges();
    void syncSelection();
    void syncAccount();

    ContentModel &m_model;
    FleetReadout *m_readout;
    QHash<AppSection, SidebarRow *> m_rows;
    LiveDot *m_dot;
    QLabel *m_farmState;
    QLabel *m_email;
};

} // namespace tovrel
