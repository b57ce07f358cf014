#pragma once

#include <QObject>
#include <QPointer>

class QMenu;
class QSystemTrayIcon;

namespace tovrel {

class FarmClient;

// The fleet in the system tray for the whole run, whatever windows are open:
// the icon follows the quarantine state, its tooltip carries the ready·busy
// label, and the menu the counts, "Refresh now" and "Quit Tovrel".
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    explicit MenuBarExtra(FarmClient &farm, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    void show();
    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }

private:
    void rebuild();

    FarmClient &m_farm;
    QMenu *m_menu;
    QSystemTrayIcon *m_tray;
    // The symbol the tray shows: its icon is painted and handed to the
    // desktop again only when the symbol changes, not at every poll.
    QString m_traySymbol;
};

} // namespace tovrel
