#pragma once

#include "app/MenuBarLines.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tovrel {

class FarmClient;

// The fleet in the system tray for the whole run, whatever windows are open:
// the icon follows the quarantine state, its tooltip carries the ready·busy
// label, and the menu the counts, "Refresh now" and "Quit Tovrel". Where no
// dock brings a main window back, a click on the tray's icon does: it runs
// `show`, which brings one forward (restoring it when minimised) or opens one.
//
// The menu holds one entry for each line it can show, made once; each farm
// update changes their texts and, while the menu is closed, which of them
// show. So a menu open on screen is never emptied and filled again under
// the operator's pointer (that closed it at every poll of a busy farm), and
// no line of it moves: a line that came or went while it was open moved
// "Quit Tovrel" to where "Refresh now" had been, under the pointer.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    explicit MenuBarExtra(FarmClient &farm, std::function<void()> show = {}, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    void show();
    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }

private:
    QAction *makeLine(MenuBarLines::Line::Place place);
    void update();

    FarmClient &m_farm;
    std::function<void()> m_show;
    QMenu *m_menu;
    QSystemTrayIcon *m_tray;
    std::array<QAction *, MenuBarLines::Line::placeCount> m_lines{};
    // Between the menu's aboutToShow and aboutToHide.
    bool m_open = false;
    // The symbol the tray shows: its icon is painted and handed to the
    // desktop again only when the symbol changes, not at every poll.
    QString m_traySymbol;
};

} // namespace tovrel
