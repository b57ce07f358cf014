/*
 * Builds the fleet page once in the constructor, then keeps it current from the farm client's
 * signals. Phone data flows one way: a change in the devices, connection or error runs refresh,
 * which reads the farm client again, updates banners, labels and both card rows, and picks one of
 * three stacked pages: grid, empty view or roam map. Clicks, menus and the map flow back through
 * openPhone to a port supplied by the caller. The detail and enrolment sheets are made on demand
 * and tracked by guarded pointers that clear themselves when a sheet closes.
 */
#include "devices/DevicesView.h"

#include "design/ButtonStyles.h"
#include "devices/Backdrop.h"
#include "design/Chrome.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "devices/DeviceActionsMenu.h"
#include "devices/DeviceDetailView.h"
#include "devices/DeviceRow.h"
#include "devices/EnrollView.h"
#include "devices/FleetModel.h"
#include "farm/FarmClient.h"
#include "farmviews/EmptyDevicesView.h"
#include "farmviews/NeedsHumanBanner.h"
#include "farmviews/UnreadableFleetNotice.h"
#include "machinelink/OwnerSetupChanges.h"
#include "machinelink/PortalSetupCallout.h"
#include "screens/MJPEGStreamRegistry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// `child` padded 20 points on the leading, trailing and top edges.
QWidget *padded(QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *l = new QVBoxLayout(box);
    // The bottom margin is 0 because the next box brings its own top margin: two visible boxes sit
    // 20 points apart, not 40. A hidden box takes its margins with it, which is why callers hide
    // the box rather than the widget inside.
    l->setContentsMargins(20, 20, 20, 0);
    l->setSpacing(0);
    return box;
}

// Gives the roam page a real widget when no map port is set, so setShowRoamMap can add and delete
// either kind in the same way.
QWidget *roamStandIn(QWidget *parent) {
    auto *w = new QWidget(parent);
    auto *l = new QVBoxLayout(w);
    auto *text = TextLabel::make(QStringLiteral("Fleet roam map"), Theme::sans(13), Theme::textSecondary, w);
    text->setAlignment(Qt::AlignCenter);
    l->addWidget(text);
    return w;
}

} // namespace

DevicesView::Ports DevicesView::Ports::live() {
    Ports ports;
    ports.ownerSetupNeeded = [] { return PortalSetupCallout::ownerSetupNeeded(); };
    ports.ownerCallout = [](QWidget *parent) { return new PortalSetupCallout(parent); };
    return ports;
}

DevicesView::DevicesView(FarmClient &farm, QWidget *parent) : DevicesView(farm, Ports::live(), parent) {}

// m_registry is initialised from m_ports, not from the moved-from parameter, so m_ports must stay
// declared before m_registry in the class. A null registry port falls back to the shared registry,
// whose reference is then kept for the page's life.
DevicesView::DevicesView(FarmClient &farm, Ports ports, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_ports(std::move(ports)),
      m_registry(m_ports.registry ? *m_ports.registry : MJPEGStreamRegistry::shared()) {
    setObjectName(QStringLiteral("DevicesView"));
    fillBackground(this, Theme::bgBase);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The page's toolbar, in the platform's own button look.
    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setIconSize(QSize(14, 14));
    QPalette toolText = m_toolBar->palette();
    toolText.setColor(QPalette::ButtonText, Theme::bone);
    toolText.setColor(QPalette::WindowText, Theme::bone);
    m_toolBar->setPalette(toolText);
    // An expanding empty widget takes up the free width and pushes the actions after it to the
    // trailing edge.
    auto *spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    m_popOutAction = m_toolBar->addAction(Icons::icon(QStringLiteral(SYM("macwindow.on.rectangle")), Theme::bone),
                                          QStringLiteral("Pop Out All Connected Phones"));
    m_popOutAction->setToolTip(QStringLiteral("Open an independent live window for every connected phone"));
    connect(m_popOutAction, &QAction::triggered, this, &DevicesView::popOutAll);
    // Created without text or icon: refresh sets both, because they depend on whether the map is
    // showing.
    m_roamAction = m_toolBar->addAction(QString());
    m_roamAction->setToolTip(QStringLiteral("Toggle Fleet Roam GPS Map"));
    connect(m_roamAction, &QAction::triggered, this, [this] { setShowRoamMap(!m_showRoamMap); });
    m_addAction = m_toolBar->addAction(Icons::icon(QStringLiteral(SYM("plus")), Theme::bone),
                                       QStringLiteral("Add device"));
    m_addAction->setToolTip(QStringLiteral("Detect and enroll a newly connected phone"));
    connect(m_addAction, &QAction::triggered, this, &DevicesView::openEnroll);
    column->addWidget(m_toolBar);

    // Starts hidden and empty. refreshCallout fills it the first time the owner setup is needed.
    m_calloutBox = padded(this);
    m_calloutBox->hide();
    column->addWidget(m_calloutBox);
    m_bannerBox = padded(this);
    m_banner = new DisconnectedBanner(m_farm, m_farm.lastError(), m_ports.banner, m_bannerBox);
    m_bannerBox->layout()->addWidget(m_banner);
    column->addWidget(m_bannerBox);
    // Not awaited: the farm client keeps the poll alive, and one already
    // running makes this a no-op.
    const auto retry = [this] { m_farm.refresh(); };
    m_unreadableBox = padded(this);
    m_unreadable = new UnreadableFleetNotice(retry, m_unreadableBox);
    m_unreadableBox->layout()->addWidget(m_unreadable);
    column->addWidget(m_unreadableBox);

    // Holds the grid, the empty view and the roam page, one visible at a time. The stretch of 1
    // gives it the height that the toolbar and the boxes above leave over.
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    // Phone sections.
    m_grid = new QWidget(m_stack);
    auto *gridColumn = new QVBoxLayout(m_grid);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    gridColumn->setSpacing(0);
    auto *bar = new QWidget(m_grid);
    fillBackground(bar, Theme::faded(Theme::panel, 0.65));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 8, 20, 8);
    barRow->setSpacing(10);
    auto *barIcon = new QLabel(bar);
    barIcon->setPixmap(Icons::pixmap(QStringLiteral(SYM("macwindow.on.rectangle")), Theme::signal, 11,
                                     devicePixelRatioF()));
    barRow->addWidget(barIcon);
    barRow->addWidget(TextLabel::make(
        QStringLiteral("Single-click any phone card to pop out its independent live window (Screen + Roam GPS + AI Chat)"),
        Theme::sans(11.5, QFont::Medium), Theme::ash, bar));
    barRow->addStretch(1);
    // Has no text yet: refresh writes the label, which carries the current number of phones.
    m_popOutButton = new QPushButton(bar);
    m_popOutButton->setIcon(Icons::icon(QStringLiteral(SYM("uiwindow.split.2x1")), Theme::ink));
    m_popOutButton->setFont(Theme::mono(10.5, QFont::DemiBold));
    Theme::signalButtonStyle(m_popOutButton, false);
    Theme::setControlSize(m_popOutButton, ControlSize::Small);
    connect(m_popOutButton, &QPushButton::clicked, this, &DevicesView::popOutAll);
    barRow->addWidget(m_popOutButton);
    gridColumn->addWidget(bar);
    gridColumn->addWidget(new Hairline(false, m_grid));

    m_scroll = new QScrollArea(m_grid);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    fillBackground(content, Theme::bgBase);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(4);
    // Sits inside the scrolled content, so unlike the boxes above the stack it scrolls away with
    // the cards and is not seen over the roam map or the empty view.
    m_needsHumanBox = padded(content);
    m_needsHumanBox->hide();
    contentColumn->addWidget(m_needsHumanBox);
    m_phones = new DeviceRow(QStringLiteral("PHONES"), m_farm, m_registry, content);
    m_ipads = new DeviceRow(QStringLiteral("IPADS"), m_farm, m_registry, content);
    for (DeviceRow *row : {m_phones, m_ipads}) {
        contentColumn->addWidget(row);
        connect(row, &DeviceRow::cardClicked, this, &DevicesView::openPhone);
        connect(row, &DeviceRow::cardMenuRequested, this, [this](const QString &key, const QPoint &at) {
            // The phone may have left the fleet since its card was drawn, in which case there is
            // no menu to show. Each right click builds a new menu, so it deletes itself on close;
            // otherwise they would pile up as children of the page. popup returns at once, so the
            // menu has to outlive this handler.
            if (QMenu *menu = actionsMenu(key)) {
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(at);
            }
        });
    }
    // Takes the spare height, so that short rows stay at the top instead of spreading out.
    contentColumn->addStretch(1);
    m_scroll->setWidget(content);
    gridColumn->addWidget(m_scroll, 1);
    m_stack->addWidget(m_grid);

    // No phones at all.
    m_emptyBox = new QWidget(m_stack);
    auto *emptyLayout = new QVBoxLayout(m_emptyBox);
    m_empty = new EmptyDevicesView([this] { openEnroll(); }, retry, m_emptyBox);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(m_empty, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    m_stack->addWidget(m_emptyBox);

    m_roamBox = new QWidget(m_stack);
    auto *roamLayout = new QVBoxLayout(m_roamBox);
    roamLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_roamBox);

    // All four signals lead to the same full refresh, which rereads everything it shows. Their
    // order therefore does not matter, and one change that raises several signals merely repeats
    // the work.
    connect(&m_farm, &FarmClient::devicesChanged, this, &DevicesView::refresh);
    connect(&m_farm, &FarmClient::connectedChanged, this, &DevicesView::refresh);
    connect(&m_farm, &FarmClient::lastErrorChanged, this, &DevicesView::refresh);
    connect(&m_farm, &FarmClient::devicesFailureChanged, this, &DevicesView::refresh);
    // The owner may be set up from Settings or the setup wizard while this
    // page stays on screen.
    connect(&OwnerSetupChanges::shared(), &OwnerSetupChanges::changed, this, &DevicesView::refreshCallout);
    // The signals only report later changes, so the first state has to be read here, once every
    // widget that refresh touches exists.
    refresh();
}

// Both sheets are deleted here and not left to the QWidget destructor, which deletes children only
// after this class's members are gone. The detail sheet holds a callback into openPhone, which
// reads m_ports. Deleting a sheet that has already closed is harmless, as its guarded pointer is
// then null.
DevicesView::~DevicesView() {
    // Sheets are window-modal children; they go with the page.
    delete m_detail;
    delete m_enroll;
}

QWidget *DevicesView::currentContent() const { return m_stack->currentWidget(); }

// Brings every part of the page in line with the farm client. It may run at any time and as often
// as wanted: it keeps no record of what changed, apart from the blocked phones, whose banner is
// touched only when that list differs.
void DevicesView::refresh() {
    const QList<DeviceInfo> &devices = m_farm.devices();
    refreshCallout();
    m_bannerBox->setVisible(!m_farm.connected());
    m_banner->setDetail(m_farm.lastError());
    // A list that could not be had while the farm answers (it sent one that
    // could not be read, or none in time): over the phones of the last one
    // that could, or in place of the empty fleet, never as no phones at all.
    // A farm that cannot be reached has the banner.
    const std::optional<QString> failure = m_farm.connected() ? m_farm.devicesFailure() : std::nullopt;
    const bool answered = m_farm.unreadableDevices().has_value();
    // The failure is told in one of two places. Connected with a failure and 3 phones still
    // listed, this notice shows above the grid; with 0 phones it stays hidden and the empty view
    // gets the failure instead.
    m_unreadableBox->setVisible(failure && !devices.isEmpty());
    if (failure)
        m_unreadable->setReason(*failure, answered);
    // Called on each refresh, also with no failure, so that an earlier reason is cleared once a
    // list arrives or the connection drops.
    m_empty->setUnreadable(devices.isEmpty() ? failure : std::nullopt, answered);

    // Only the toolbar action needs hiding: the button with the same effect lives in the grid,
    // which is not shown for an empty fleet.
    m_popOutAction->setVisible(!devices.isEmpty());
    m_popOutButton->setText(FleetModel::popOutAllLabel(devices.size()));
    m_roamAction->setText(m_showRoamMap ? QStringLiteral("Phone Grid") : QStringLiteral("Roam Map"));
    m_roamAction->setIcon(Icons::icon(m_showRoamMap ? QStringLiteral(SYM("square.grid.2x2"))
                                                    : QStringLiteral(SYM("map.fill")),
                                      Theme::bone));

    const QList<DeviceInfo> blocked = FleetModel::blocked(devices);
    // Polls that leave the blocked phones unchanged skip the banner. The second half covers phones
    // that are blocked while no banner exists yet.
    if (blocked != m_blocked || (!blocked.isEmpty() && !m_needsHuman)) {
        m_blocked = blocked;
        if (blocked.isEmpty()) {
            // A plain pointer, so it must be nulled by hand: the next blocked phone would
            // otherwise update a deleted banner instead of making a new one.
            delete m_needsHuman;
            m_needsHuman = nullptr;
        } else if (m_needsHuman) {
            // Only the lines that changed: a poll of many blocked phones
            // changes one or two.
            m_needsHuman->setDevices(blocked);
        } else {
            m_needsHuman = new NeedsHumanBanner(blocked, m_needsHumanBox);
            m_needsHumanBox->layout()->addWidget(m_needsHuman);
        }
        m_needsHumanBox->setVisible(!blocked.isEmpty());
    }
    m_phones->setDevices(FleetModel::phones(devices));
    m_ipads->setDevices(FleetModel::ipads(devices));

    // The roam map wins over the empty view, so an operator on the map stays there even when the
    // last phone disappears.
    QWidget *want = m_showRoamMap ? m_roamBox : devices.isEmpty() ? m_emptyBox : m_grid;
    if (m_stack->currentWidget() != want)
        m_stack->setCurrentWidget(want);
}

// Asks the port anew each time, since the answer can change while the page lives. The callout is
// made at the first need and afterwards only hidden and shown again, never rebuilt.
void DevicesView::refreshCallout() {
    const bool show = m_ports.ownerSetupNeeded && m_ports.ownerSetupNeeded();
    if (show && !m_callout && m_ports.ownerCallout) {
        m_callout = m_ports.ownerCallout(m_calloutBox);
        m_calloutBox->layout()->addWidget(m_callout);
    }
    // Testing the callout too keeps the box hidden when setup is needed but no callout could be
    // made; it would otherwise show as 20 points of blank space.
    m_calloutBox->setVisible(show && m_callout);
}

void DevicesView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The owner may have set the portal up while another page was shown.
    refreshCallout();
    m_banner->refresh();
}

// The single way out to a phone's window for card clicks, the actions menu, the detail sheet, the
// map and popOutAll.
void DevicesView::openPhone(const QString &key) {
    if (m_ports.openPhone)
        m_ports.openPhone(key);
}

// Iterates over its own copy of the list, so the loop stays valid even if opening a window leads
// the farm client to replace its list.
void DevicesView::popOutAll() {
    // Every listed phone, plugged in or not: the count on the button counts the same list.
    const QList<DeviceInfo> devices = m_farm.devices();
    for (const DeviceInfo &d : devices)
        openPhone(d.key);
}

// The map exists only while it is shown and is built afresh at each switch. The early return
// prevents a second map from being added beside the first. The flag and the map are set before
// refresh, which reads the flag to choose the page and the toolbar label.
void DevicesView::setShowRoamMap(bool show) {
    if (show == m_showRoamMap)
        return;
    m_showRoamMap = show;
    if (show) {
        // This local hides the inspect method: picking a phone on the map opens its window, not
        // the detail sheet.
        auto inspect = [this](const QString &key) { openPhone(key); };
        m_roamMap = m_ports.fleetRoamMap ? m_ports.fleetRoamMap(inspect, m_roamBox) : roamStandIn(m_roamBox);
        m_roamBox->layout()->addWidget(m_roamMap);
    } else {
        // The guarded pointer turns null by itself, so roamMap() returns none from here on.
        delete m_roamMap;
    }
    refresh();
}

// Builds a new menu from the phone's present entry in the fleet, or returns null when the key is
// no longer listed. The key is captured by value because the menu outlives this call.
QMenu *DevicesView::actionsMenu(const QString &key) {
    for (const DeviceInfo &d : m_farm.devices())
        if (d.key == key)
            return DeviceActionsMenu::build(
                d, m_farm, [this](const QString &k) { openPhone(k); }, [this, key] { inspect(key); }, this);
    return nullptr;
}

// One detail sheet at a time: an open one is replaced, as the new key may be for another phone.
// open() returns at once, so the sheet lives on the heap, deletes itself on close and thereby
// clears m_detail.
void DevicesView::inspect(const QString &key) {
    delete m_detail;
    auto *sheet = new DeviceDetailDialog(m_farm, key, m_ports.detailViews, this);
    sheet->view()->setOpenPhone([this](const QString &k) { openPhone(k); });
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_detail = sheet;
    sheet->open();
}

// Unlike inspect, an open sheet is brought to the front and kept, so whatever was typed into it is
// not lost.
void DevicesView::openEnroll() {
    if (m_enroll) {
        m_enroll->raise();
        return;
    }
    auto *sheet = new EnrollDialog(m_farm, m_ports.enroll, m_ports.banner, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_enroll = sheet;
    sheet->open();
}

} // namespace tovrel
