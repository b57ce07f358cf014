/*
 * Keeps a tray icon and its menu in step with the farm client. The constructor makes one action
 * per place, then connects the farm's change signals to a single update, which recomputes the
 * counts and rewrites texts, icon and tooltip. While the menu is open its lines keep their places
 * and just their texts change; once it is closed, visibility follows the counts as well.
 */
#include "app/MenuBarExtra.h"

#include "farm/FarmClient.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tovrel {

namespace {

// Takes the pointer by value, so the coroutine has its own copy; a client already gone makes it do
// nothing.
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
    // Must come before the first update, which uses the whole array.
    for (int place = 0; place < MenuBarLines::Line::placeCount; ++place)
        m_lines[place] = makeLine(MenuBarLines::Line::Place(place));
    connect(m_menu, &QMenu::aboutToShow, this, [this] { m_open = true; });
    // Closed, the menu shows the lines the counts give again.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        // Cleared first, or update would still take the open-menu branch and leave the visible
        // lines as they were.
        m_open = false;
        update();
    });
    for (auto signal : {&FarmClient::devicesChanged, &FarmClient::jobsChanged, &FarmClient::connectedChanged,
                        &FarmClient::devicesFailureChanged, &FarmClient::jobsFailureChanged})
        connect(&farm, signal, this, &MenuBarExtra::update);
    update();
}

MenuBarExtra::~MenuBarExtra() {
    // The tray icon does not own its context menu, and the menu has no parent, so it is deleted
    // here.
    delete m_menu;
}

void MenuBarExtra::show() {
    m_tray->show();
}

QAction *MenuBarExtra::makeLine(MenuBarLines::Line::Place place) {
    using Line = MenuBarLines::Line;
    switch (place) {
    case Line::aboveRefresh:
    case Line::aboveQuit:
        return m_menu->addSeparator();
    case Line::refresh:
        return m_menu->addAction(QString(), this, [this] { refreshOnce(QPointer<FarmClient>(&m_farm)); });
    case Line::quit:
        return m_menu->addAction(QString(), QKeySequence(QKeySequence::Quit), qApp, &QCoreApplication::quit);
    default: {
        QAction *text = m_menu->addAction(QString());
        text->setEnabled(false);
        return text;
    }
    }
}

void MenuBarExtra::update() {
    const FleetCounts counts = FleetCounts::of(m_farm);
    // Qt's setters change nothing, and tell the menu nothing, when the value
    // is the one it has.
    if (m_open) {
        // Example: the menu opened with the counts line alone and the farm is lost. That line then
        // reads "farm daemon unreachable" in the counts' place; on closing, the unreachable line
        // takes over and the counts line hides.
        QList<MenuBarLines::Line> open;
        for (int place = 0; place < MenuBarLines::Line::placeCount; ++place) {
            if (m_lines[place]->isVisible())
                open.append(MenuBarLines::Line{MenuBarLines::Line::Place(place), m_lines[place]->text()});
        }
        for (const MenuBarLines::Line &line : MenuBarLines::inPlace(open, counts))
            m_lines[line.place]->setText(line.text);
    } else {
        // Starts all false, so a place the counts give no line for is hidden below.
        std::array<bool, MenuBarLines::Line::placeCount> shown{};
        for (const MenuBarLines::Line &line : MenuBarLines::lines(counts)) {
            m_lines[line.place]->setText(line.text);
            shown[line.place] = true;
        }
        for (int place = 0; place < MenuBarLines::Line::placeCount; ++place)
            m_lines[place]->setVisible(shown[place]);
    }
    if (const QString symbol = MenuBarLines::labelSymbol(counts); symbol != m_traySymbol) {
        m_traySymbol = symbol;
        m_tray->setIcon(MenuBarLines::trayIcon(symbol));
    }
    m_tray->setToolTip(MenuBarLines::labelText(counts));
}

} // namespace tovrel
