#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace tovrel {

class FarmClient;

// The fleet in the system tray for the whole run, whatever windows are open:
// the icon follows the quarantine state, its tooltip carries the ready·busy
// label, and the menu the counts, "Show Tovrel", "Refresh now" and "Quit
// Tovrel". Where no dock brings a main window back, the tray does: a click on
// its icon and "Show Tovrel" both run `show`, which brings one forward
// (restoring it when minimised) or opens one. Some trays only ever open the
// menu, so the menu carries the way back too.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    explicit MenuBarExtra(FarmClient &farm, std::function<void()> show = {}, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    void show();
    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }

private:
    void rebuild();

    FarmClient &m_farm;
    std::function<void()> m_show;
    QMenu *m_menu;
    QSystemTrayIcon *m_tray;
    // The symbol the tray shows: its icon is painted and handed to the
    // desktop again only when the symbol changes, not at every poll.
    QString m_traySymbol;
};

} // namespace tovrel
