/*
 * Lays out one phone's window: a banner while the farm is disconnected, and below it either a
 * not-in-fleet page or the phone's page with header, live screen and side drawer. Farm signals
 * lead to refresh(), which asks the model for the device, builds or drops the phone's page and
 * updates it in place. A drawer change goes through the model to rebuildDrawer(), which replaces
 * only the side content. Many widget pointers double as flags for what exists, so they are cleared
 * along with the page or drawer they point into.
 */
#include "screens/PhoneWindow.h"

#include "core/ShownText.h"
#include "design/ButtonStyles.h"
#include "design/ElidingLabel.h"
#include "design/Fmt.h"
#include "design/Hairline.h"
#include "design/IconTile.h"
#include "design/Icons.h"
#include "design/SectionLabel.h"
#include "design/Surface.h"
#include "design/Theme.h"
#include "design/WindowTitle.h"
#include "farmviews/DisconnectedBanner.h"
#include "farmviews/ListFailureNotice.h"
#include "farmviews/StatusPill.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "screens/InteractiveMJPEGView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tovrel {

namespace {

void colour(QWidget *w, const QColor &c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

void background(QWidget *w, const QColor &c) {
    // A plain child widget shows its parent through unless it fills itself; without this flag the
    // Window colour set below would not be painted.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

QLabel *text(const QString &s, const QFont &font, const QColor &c, QWidget *parent) {
    auto *l = new QLabel(s, parent);
    // QLabel guesses the format by default and would render text that looks like markup as rich
    // text. Device keys and the other strings passed in are shown literally.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    colour(l, c);
    return l;
}

// One drawer in the switcher: the title in sans 11 on a 6-point rounded
// pill, signal with ink text when it is the open drawer.
class DrawerButton : public QAbstractButton {
public:
    DrawerButton(const QString &title, QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("drawer"));
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
    }
    QSize sizeHint() const override {
        QFont f = Theme::sans(11, QFont::DemiBold);
        const QFontMetrics fm(f);
        return QSize(fm.horizontalAdvance(text()) + 16 + 2, fm.height() + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool active = isChecked();
        p.setPen(Qt::NoPen);
        p.setBrush(active ? Theme::signal : Theme::panel2);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        p.setFont(Theme::sans(11, active ? QFont::DemiBold : QFont::Medium));
        p.setPen(active ? Theme::ink : Theme::bone);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The switcher's frame: ink at 65 % in an 8-point rounded rectangle, line
// edge.
class SwitcherFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::line, 1));
        p.setBrush(Theme::faded(Theme::ink, 0.65));
        // The 1-wide pen is centred on the path, so half a point of inset keeps the whole edge
        // inside the widget. For a width of 100 the path runs from 0.5 to 99.5 and the edge covers
        // 0 to 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// Holds its content at least `least` high, and never lower than the content
// needs: an explicit minimum on the content itself would hide its own,
// taller one (the context card's, once expanded) and let the drawer's
// column squeeze its rows.
class AtLeastHigh : public QWidget {
public:
    AtLeastHigh(QWidget *content, int least, QWidget *parent) : QWidget(parent), m_least(least) {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(content);
    }
    QSize minimumSizeHint() const override {
        // The base hint comes from the layout and so follows the content as it grows. With a least
        // height of 220, content needing 150 gets 220 and content needing 300 gets 300.
        QSize s = QWidget::minimumSizeHint();
        s.setHeight(std::max(s.height(), m_least));
        return s;
    }

private:
    int m_least;
};

QScrollArea *scroller(QWidget *content, QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The bar is always on, so the content's width does not jump when it grows past the viewport.
    // With no horizontal bar, content has to fit that width.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    background(scroll->viewport(), Theme::bgBase);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

PhoneWindow::PhoneWindow(QString deviceKey, FarmClient &farm, PhoneWindowViews views, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_model(new PhoneWindowModel(std::move(deviceKey), farm, this)),
      m_views(std::move(views)) {
    // The farm client is used when the caller gave no lease API of its own. This has to happen
    // before refresh() below, since buildFound() passes m_views.screen on to the screen view.
    if (!m_views.screen.leaseApi)
        m_views.screen.leaseApi = &farm;
    background(this, Theme::ink);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);

    // The margins belong to this box and not to the banner, so hiding the box while connected
    // leaves no empty strip above the screen.
    m_bannerBox = new QWidget(this);
    auto *bannerLayout = new QVBoxLayout(m_bannerBox);
    bannerLayout->setContentsMargins(12, 12, 12, 12);
    m_banner = new DisconnectedBanner(farm, farm.lastError(), m_bannerBox);
    bannerLayout->addWidget(m_banner);
    m_root->addWidget(m_bannerBox);

    m_area = new QStackedWidget(this);
    background(m_area, Theme::ink);
    m_notFound = new QWidget(m_area);
    auto *nf = new QVBoxLayout(m_notFound);
    nf->setSpacing(10);
    nf->setAlignment(Qt::AlignCenter);
    nf->addWidget(new IconTile(QStringLiteral(SYM("iphone.slash")), 52, Theme::ash, m_notFound), 0, Qt::AlignHCenter);
    nf->addWidget(text(m_model->deviceKey(), Theme::mono(12), Theme::bone, m_notFound), 0, Qt::AlignHCenter);
    nf->addWidget(text(QStringLiteral("device not in the fleet"), Theme::sans(11), Theme::ash, m_notFound), 0,
                  Qt::AlignHCenter);
    m_area->addWidget(m_notFound);
    m_root->addWidget(m_area, 1);

    connect(&farm, &FarmClient::devicesChanged, this, &PhoneWindow::refresh);
    connect(&farm, &FarmClient::jobsChanged, this, &PhoneWindow::refresh);
    connect(&farm, &FarmClient::jobsFailureChanged, this, &PhoneWindow::refresh);
    connect(&farm, &FarmClient::connectedChanged, this, &PhoneWindow::refresh);
    connect(&farm, &FarmClient::lastErrorChanged, this, &PhoneWindow::refresh);
    connect(m_model, &PhoneWindowModel::activeDrawerChanged, this, &PhoneWindow::rebuildDrawer);
    // Brings the window to the current state without waiting for a signal. It uses the banner, the
    // stack and the not-found page, so it comes after they are made.
    refresh();
}

PhoneWindow::~PhoneWindow() = default;

QSize PhoneWindow::minimumSizeHint() const { return QWidget::minimumSizeHint().expandedTo(leastSize); }

bool PhoneWindow::showsNotInFleet() const { return m_area->currentWidget() == m_notFound; }

void PhoneWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // window() is whichever top-level widget holds this one now. That can differ from the one at
    // construction, so the title is set again on showing.
    WindowTitle::set(window(), m_model->title());
}

void PhoneWindow::refresh() {
    m_bannerBox->setVisible(!m_farm.connected());
    m_banner->setDetail(m_farm.lastError());
    WindowTitle::set(window(), m_model->title());

    const std::optional<DeviceInfo> device = m_model->device();
    if (!device) {
        dropFound();
        return;
    }
    // The page is built once and then updated, so the screen view survives farm updates.
    // buildFound() leaves the port text and the roam button for updateHeader() below.
    if (!m_found)
        buildFound(*device);
    m_screen->setDevice(*device);
    m_screen->setGrayscale(device->status == QLatin1String("quarantined"));
    updateHeader(*device);
    // Only an open controls drawer has these cards. When buildFound() has just filled them, the
    // second pass finds the same actions and jobs and leaves the buttons and rows alone.
    if (m_model->activeDrawer() == PhoneWindowDrawer::controlsDrawer) {
        fillQuickActions(*device);
        fillRecentJobs();
    }
    // The chat is opened with the device's name at that moment, so a later name is passed on here,
    // if the views provide a way to do so.
    if (m_model->activeDrawer() == PhoneWindowDrawer::chatDrawer && m_drawer && m_views.renameAgentChat)
        m_views.renameAgentChat(m_drawer, device->name);
}

void PhoneWindow::dropFound() {
    m_area->setCurrentWidget(m_notFound);
    if (!m_found)
        return;
    // The screen, header and side column go with the state they hold; the
    // open drawer stays.
    QWidget *found = m_found;
    m_area->removeWidget(found);
    delete found;
    // These pointed into the deleted page. The null checks in updateHeader(), fillQuickActions()
    // and fillRecentJobs() depend on the clearing, and an uncleared m_roamButton would keep the
    // next page from getting a button of its own.
    m_screen = nullptr;
    m_name = nullptr;
    m_pill = nullptr;
    m_drawerButtons.clear();
    m_collapse = nullptr;
    m_roamButtonSlot = m_roamButton = nullptr;
    m_mjpeg = nullptr;
    m_hairline = m_side = m_drawer = nullptr;
    m_actionsRow = nullptr;
    m_actionButtons.clear();
    m_actionsShown.clear();
    m_statValues.clear();
    m_jobsLabel = nullptr;
    m_jobsNotice = nullptr;
    m_jobRows = nullptr;
}

void PhoneWindow::buildFound(const DeviceInfo &device) {
    auto *found = new QWidget(m_area);
    // Assigned at once because rebuildDrawer(), called at the end, returns without doing anything
    // while m_found is null.
    m_found = found;
    auto *column = new QVBoxLayout(found);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header bar.
    auto *header = new QWidget(found);
    background(header, Theme::panel);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    // The name gives way first when the header is short of room: the
    // switcher and the GPS button stay whole.
    m_name = new ElidingLabel(PhoneName::shown(device), Theme::sans(12, QFont::DemiBold), Theme::bone, header);
    row->addWidget(m_name);
    m_pill = new StatusPill(device.status, header);
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addStretch(1);

    auto *frame = new SwitcherFrame(header);
    auto *switcher = new QHBoxLayout(frame);
    switcher->setContentsMargins(3, 3, 3, 3);
    switcher->setSpacing(3);
    for (PhoneWindowDrawer d : PhoneWindowDrawers::allCases()) {
        auto *b = new DrawerButton(PhoneWindowDrawers::rawValue(d), frame);
        // The click only tells the model; the drawer itself changes when activeDrawerChanged
        // reaches rebuildDrawer(). `d` is captured by value, as the loop variable is gone by then.
        connect(b, &QAbstractButton::clicked, this, [this, d] { m_model->setActiveDrawer(d); });
        switcher->addWidget(b);
        // The list keeps the order of allCases(): rebuildDrawer() matches button and drawer by
        // index alone.
        m_drawerButtons.append(b);
    }
    row->addWidget(frame, 0, Qt::AlignVCenter);

    auto *collapse = new QPushButton(header);
    collapse->setFlat(true);
    collapse->setIcon(Icons::icon(QStringLiteral(SYM("sidebar.trailing")), Theme::ash));
    Theme::iconButtonStyle(collapse);
    collapse->setToolTip(QStringLiteral("Collapse side panel to Screen Only"));
    connect(collapse, &QPushButton::clicked, this,
            [this] { m_model->setActiveDrawer(PhoneWindowDrawer::screenOnly); });
    m_collapse = collapse;
    row->addWidget(collapse, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addStretch(1);

    m_roamButtonSlot = new QWidget(header);
    auto *slotLayout = new QHBoxLayout(m_roamButtonSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_roamButtonSlot, 0, Qt::AlignVCenter);
    m_mjpeg = text(QString(), Theme::mono(10), Theme::ash, header);
    row->addWidget(m_mjpeg, 0, Qt::AlignVCenter);
    headerColumn->addLayout(row);
    headerColumn->addWidget(new Hairline(false, header));
    column->addWidget(header);

    // Screen and side column.
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_screen = new InteractiveMJPEGView(device, m_views.screen, found);
    m_screen->setMinimumWidth(380);
    m_screen->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The screen takes the width that is left, as the side column is fixed at 460: 1300 points
    // leave 840, less the hairline. With the column hidden the layout gives it no room and the
    // screen gets it all.
    body->addWidget(m_screen, 1);
    m_hairline = new Hairline(true, found);
    body->addWidget(m_hairline);
    m_side = new QWidget(found);
    m_side->setFixedWidth(460);
    background(m_side, Theme::bgBase);
    auto *sideLayout = new QVBoxLayout(m_side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_side);
    column->addLayout(body, 1);

    m_area->addWidget(found);
    m_area->setCurrentWidget(found);
    rebuildDrawer();
}

void PhoneWindow::updateHeader(const DeviceInfo &device) {
    m_name->setFullText(PhoneName::shown(device));
    m_pill->setStatus(device.status);
    m_mjpeg->setText(QStringLiteral("mjpeg ") + DeviceInfo::portText(device.mjpegPort));
    // The button is made once per page and afterwards only told about the device. Without a
    // showRoamDevice callback it stays as it was made.
    if (!m_roamButton) {
        m_roamButton = m_views.roamButton(device, m_roamButtonSlot);
        m_roamButtonSlot->layout()->addWidget(m_roamButton);
    } else if (m_views.showRoamDevice) {
        m_views.showRoamDevice(m_roamButton, device);
    }
}

void PhoneWindow::rebuildDrawer() {
    // The active drawer can change while the not-in-fleet page is up. The model keeps the choice,
    // and buildFound() applies it when the phone is there again.
    if (!m_found)
        return;
    const PhoneWindowDrawer active = m_model->activeDrawer();
    for (int i = 0; i < m_drawerButtons.size(); ++i)
        m_drawerButtons[i]->setChecked(PhoneWindowDrawers::allCases().at(i) == active);
    const bool side = m_model->showsSideColumn();
    m_collapse->setVisible(side);
    m_hairline->setVisible(side);
    m_side->setVisible(side);
    // Only the open drawer's view exists; the screen is never rebuilt.
    delete m_drawer;
    m_drawer = nullptr;
    // These point into cards inside the drawer just deleted. Null means the card does not exist,
    // which is what the fill methods test; the lists are appended to when a card is built, so
    // leftovers would shift their indexes.
    m_actionsRow = nullptr;
    m_actionButtons.clear();
    m_actionsShown.clear();
    m_statValues.clear();
    m_jobsLabel = nullptr;
    m_jobsNotice = nullptr;
    m_jobRows = nullptr;
    const std::optional<DeviceInfo> device = m_model->device();
    if (side && device) {
        m_drawer = sideDrawerContent(*device);
        m_side->layout()->addWidget(m_drawer);
    }
}

QWidget *PhoneWindow::sideDrawerContent(const DeviceInfo &device) {
    switch (m_model->activeDrawer()) {
    case PhoneWindowDrawer::roamDrawer: {
        auto *pad = new QWidget;
        background(pad, Theme::bgBase);
        auto *l = new QVBoxLayout(pad);
        l->setContentsMargins(14, 14, 14, 14);
        l->addWidget(m_views.roamPanel(device.key, pad));
        l->addStretch(1);
        return scroller(pad, m_side);
    }
    case PhoneWindowDrawer::chatDrawer:
        return m_views.agentChat(device.name, device.key, m_side);
    case PhoneWindowDrawer::controlsDrawer: {
        auto *content = new QWidget;
        background(content, Theme::bgBase);
        auto *l = new QVBoxLayout(content);
        l->setContentsMargins(14, 14, 14, 14);
        l->setSpacing(14);
        l->addWidget(deviceQuickActionsCard(device));
        l->addWidget(new Hairline(false, content));
        l->addWidget(new SectionLabel(QStringLiteral("AGENT CONTEXT"), content));
        l->addWidget(new AtLeastHigh(m_views.contextEditor(device.key, nullptr), 220, content));
        l->addWidget(new Hairline(false, content));
        l->addWidget(recentJobsCard(device));
        l->addStretch(1);
        // Filling has to wait until both cards exist: each fill method returns at once while its
        // row widget is null.
        fillQuickActions(device);
        fillRecentJobs();
        return scroller(content, m_side);
    }
    case PhoneWindowDrawer::screenOnly:
        break;
    }
    return nullptr;
}

QWidget *PhoneWindow::windowStatBadge(const QString &label, const QString &value, QWidget *parent) {
    auto *badge = new QWidget(parent);
    auto *l = new QVBoxLayout(badge);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(text(label.toUpper(), Theme::mono(9, QFont::DemiBold), Theme::ash, badge));
    // Outside words (a model, a version): cut with the whole text on hover,
    // so no value widens the column.
    auto *v = new ElidingLabel(value, Theme::mono(11, QFont::Medium), Theme::bone, badge);
    // deviceQuickActionsCard() finds the value label by this name, so the two must match.
    v->setObjectName(QStringLiteral("value"));
    l->addWidget(v);
    return badge;
}

QWidget *PhoneWindow::deviceQuickActionsCard(const DeviceInfo &device) {
    auto *card = new QWidget;
    Surface::apply(card, Theme::panel, 10, Theme::line);
    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(12, 12, 12, 12);
    l->setSpacing(10);
    l->addWidget(new SectionLabel(QStringLiteral("HARDWARE & SESSION CONTROLS"), card));
    auto *stats = new QHBoxLayout;
    stats->setSpacing(8);
    const auto all = PhoneWindowModel::stats(device);
    for (int i = 0; i < all.size(); ++i) {
        if (i > 0)
            stats->addStretch(1);
        QWidget *badge = windowStatBadge(all[i].label, all[i].value, card);
        // Entry i belongs to entry i of PhoneWindowModel::stats(), which lets fillQuickActions()
        // update the values without rebuilding the badges.
        m_statValues.append(badge->findChild<ElidingLabel *>(QStringLiteral("value")));
        stats->addWidget(badge);
    }
    l->addLayout(stats);
    m_actionsRow = new QWidget(card);
    auto *buttons = new QHBoxLayout(m_actionsRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    l->addWidget(m_actionsRow);
    return card;
}

void PhoneWindow::fillQuickActions(const DeviceInfo &device) {
    if (!m_actionsRow)
        return;
    const auto all = PhoneWindowModel::stats(device);
    for (int i = 0; i < all.size() && i < m_statValues.size(); ++i)
        m_statValues[i]->setFullText(all[i].value);
    const auto actions = PhoneWindowModel::quickActions(device);
    // Rebuilding deletes the buttons, which would cut off a press in progress, so unchanged
    // actions leave them alone. The key is compared too because each button carries the key it was
    // made for.
    if (actions == m_actionsShown && device.key == m_actionsKey)
        return;
    m_actionsShown = actions;
    m_actionsKey = device.key;
    // Deleting a button removes its item from the layout as well, so the loop below is left with
    // the trailing stretch.
    qDeleteAll(m_actionButtons);
    m_actionButtons.clear();
    auto *layout = static_cast<QHBoxLayout *>(m_actionsRow->layout());
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
    for (const auto &a : actions) {
        auto *b = new QPushButton(a.title, m_actionsRow);
        if (a.prominent)
            Theme::signalButtonStyle(b, false);
        Theme::setControlSize(b, ControlSize::Small);
        const QString key = device.key;
        const QString action = a.action;
        connect(b, &QPushButton::clicked, this, [this, key, action] { m_model->runQuickAction(key, action); });
        layout->addWidget(b);
        m_actionButtons.append(b);
    }
    layout->addStretch(1);
}

QWidget *PhoneWindow::recentJobsCard(const DeviceInfo &) {
    auto *card = new QWidget;
    Surface::apply(card, Theme::panel, 10, Theme::line);
    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(12, 12, 12, 12);
    l->setSpacing(8);
    m_jobsLabel = new SectionLabel(QString(), card);
    l->addWidget(m_jobsLabel);
    // Not awaited: the farm client keeps its poll alive, and one already
    // running makes this a no-op.
    m_jobsNotice = new ListFailureNotice([this] { m_farm.refresh(); }, card);
    m_jobsNotice->hide();
    l->addWidget(m_jobsNotice);
    m_jobRows = new QWidget(card);
    // m_jobsShown and m_jobsNone outlive the old card. Without this reset, reopening the drawer
    // with the same jobs would count as unchanged and leave the new card without rows.
    m_jobsFilled = false;
    auto *rows = new QVBoxLayout(m_jobRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    l->addWidget(m_jobRows);
    return card;
}

void PhoneWindow::fillRecentJobs() {
    if (!m_jobRows)
        return;
    const PhoneWindowModel::RecentJobs recent = m_model->recentJobs();
    // Label and notice are set before the early return below, as either can change while the
    // listed jobs stay the same.
    m_jobsLabel->setText(PhoneWindowModel::recentJobsLabel(recent.count));
    if (recent.notice)
        m_jobsNotice->setText(*recent.notice);
    m_jobsNotice->setVisible(recent.notice.has_value());
    // Any change in the fleet lands here; rebuild the rows only when this
    // phone's jobs changed.
    if (m_jobsFilled && recent.shown == m_jobsShown && recent.none == m_jobsNone)
        return;
    m_jobsFilled = true;
    m_jobsShown = recent.shown;
    m_jobsNone = recent.none;
    auto *rows = static_cast<QVBoxLayout *>(m_jobRows->layout());
    // takeAt() hands over the layout item but not the widget in it, so both are deleted. Because
    // the item is out of the layout first, deleting the widget does not touch it again.
    while (QLayoutItem *item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // `none` is a flag of its own: an empty list without it shows neither rows nor this sentence.
    if (recent.none)
        rows->addWidget(text(QStringLiteral("No recent jobs on this phone."), Theme::sans(11), Theme::ash, m_jobRows));
    for (const JobInfo &job : recent.shown) {
        auto *row = new QWidget(m_jobRows);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new StatusPill(job.status, row));
        // The suite is the farm's word, of any length: it ends in "…" rather
        // than widen the drawer past its window.
        h->addWidget(new ElidingLabel(job.suite, Theme::mono(10), Theme::bone, row), 1);
        h->addWidget(text(Fmt::duration(job.startedAt, job.finishedAt), Theme::mono(10), Theme::ash, row));
        rows->addWidget(row);
    }
}

} // namespace tovrel
