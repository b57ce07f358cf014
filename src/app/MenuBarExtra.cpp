#include "app/MenuBarExtra.h"

#include "app/MenuBarLines.h"
#include "farm/FarmClient.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tovrel {

namespace {

QCoro::Task<void> refreshOnce(QPointer<FarmClient> farm) {
    if (farm)
        co_await farm->refresh();
}

} // namespace

MenuBarExtra::MenuBarExtra(FarmClient &farm, std::function<void()> show, QObject *parent)
    : QObject(parent), m_farm(farm), m_show(std::move(show)), m_menu(new QMenu), m_tray(new QSystemTrayIcon(this)) {
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_show)
            m_show();
    });
    for (auto signal : {&FarmClient::devicesChanged, &FarmClient::jobsChanged, &FarmClient::connectedChanged,
                        &FarmClient::devicesFailureChanged, &FarmClient::jobsFailureChanged})
        connect(&farm, signal, this, &MenuBarExtra::rebuild);
    rebuild();
}

MenuBarExtra::~MenuBarExtra() {
    delete m_menu;
}

void MenuBarExtra::show() {
    m_tray->show();
}

void MenuBarExtra::rebuild() {
    const FleetCounts counts = FleetCounts::of(m_farm);
    m_menu->clear();
    for (const auto &line : MenuBarLines::lines(counts)) {
        switch (line.kind) {
        case MenuBarLines::Line::Text:
            m_menu->addAction(line.text)->setEnabled(false);
            break;
        case MenuBarLines::Line::Separator:
            m_menu->addSeparator();
            break;
        case MenuBarLines::Line::Show:
            m_menu->addAction(line.text, this, [this] {
                if (m_show)
                    m_show();
            });
            break;
        case MenuBarLines::Line::Refresh:
            m_menu->addAction(line.text, this, [this] { refreshOnce(QPointer<FarmClient>(&m_farm)); });
            break;
        case MenuBarLines::Line::Quit:
            m_menu->addAction(line.text, QKeySequence(QKeySequence::Quit), qApp, &QCoreApplication::quit);
            break;
        }
    }
    if (const QString symbol = MenuBarLines::labelSymbol(counts); symbol != m_traySymbol) {
        m_traySymbol = symbol;
        m_tray->setIcon(MenuBarLines::trayIcon(symbol));
    }
    m_tray->setToolTip(MenuBarLines::labelText(counts));
}

} // namespace tovrel
