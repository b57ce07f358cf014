/*
 * Builds the detail sheet of one phone: a live screen on the left; a header, five action buttons
 * and three tabs on the right. The constructor makes the lasting widgets once, and render() fills
 * them from DeviceDetailModel whenever it emits changed(). Clicks go the other way, into the
 * model, which starts the farm call or emits confirmingChanged() so that a message box can ask
 * first. Action buttons, pages and job lists are later found by position, so the order in which
 * they are added matters.
 */
#include "devices/DeviceDetailView.h"

#include "design/ButtonStyles.h"
#include "devices/Backdrop.h"
#include "devices/RoamHeaderBadge.h"
#include "core/ShownText.h"
#include "design/Chrome.h"
#include "design/Hairline.h"
#include "design/ElidingLabel.h"
#include "design/Icons.h"
#include "design/LiveDot.h"
#include "design/ScreenFit.h"
#include "design/SectionLabel.h"
#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/WindowScrollArea.h"
#include "design/WindowTitle.h"
#include "farm/FarmClient.h"
#include "farmviews/ListFailureNotice.h"
#include "farmviews/StatusPill.h"
#include "screens/InteractiveMJPEGView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tovrel {

// One button of the action row: symbol over title on the role's surface.
class DeviceDetailView::ActionButton : public QAbstractButton {
public:
    ActionButton(const QString &title, const QString &symbol, bool destructive, QWidget *parent)
        : QAbstractButton(parent), m_symbol(symbol), m_destructive(destructive) {
        setText(title);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Lets one button change between "Quarantine" and "Release". The accessible name moves with
    // the text, so a screen reader hears what is shown.
    void set(const QString &title, const QString &symbol) {
        setText(title);
        setAccessibleName(title);
        m_symbol = symbol;
        update();
    }
    QString symbol() const { return m_symbol; }
    bool isDestructive() const { return m_destructive; }
    // From the top: 9 of padding, the symbol's 13, a gap of 5, the title, 9 again. paintEvent uses
    // the same numbers, so change them together. Five buttons ask for 5 × 90 + 4 × 8 + 2 × 14 =
    // 510 of the column's 540.
    QSize sizeHint() const override { return {90, 9 + 13 + 5 + QFontMetrics(Theme::sans(11)).height() + 9}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Qt disables children with their parent, so disabling the whole action row is enough to
        // dim each button.
        if (!isEnabled())
            p.setOpacity(0.4);
        const QColor fg = m_destructive ? Theme::dangerInk : Theme::textPrimary;
        Surface::paint(p, QRectF(rect()), m_destructive ? Theme::dangerBg : Theme::panel2, 10,
                       m_destructive ? Theme::faded(Theme::dangerInk, 0.22) : Theme::line);
        if (isDown())
            p.fillRect(rect().adjusted(1, 1, -1, -1), Theme::faded(Theme::bone, 0.04));
        const QPixmap glyph = Icons::pixmap(m_symbol, fg, 13, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - 13) / 2.0, 9), glyph);
        QFont f = Theme::sans(11, QFont::Medium);
        p.setFont(f);
        p.setPen(fg);
        // The title starts at 27, below the symbol and its gap, with 4 free on either side; a
        // longer title is elided to that width.
        const QRect textRect(4, 9 + 13 + 5, width() - 8, QFontMetrics(f).height());
        p.drawText(textRect, Qt::AlignCenter, TextLabel::elided(text(), f, textRect.width()));
    }

private:
    QString m_symbol;
    bool m_destructive;
};

// One tab of the selector.
class DeviceDetailView::TabButton : public QAbstractButton {
public:
    TabButton(DeviceDetailTab tab, QWidget *parent) : QAbstractButton(parent), m_tab(tab) {
        setObjectName(QStringLiteral("tab"));
        setText(DeviceDetailTabs::title(tab));
        setAccessibleName(text());
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    DeviceDetailTab tab() const { return m_tab; }
    QSize sizeHint() const override { return {120, 7 + QFontMetrics(Theme::sans(12)).height() + 7}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        // Moving in by half a pixel centres the 1 wide pen inside the widget; on the bare
        // rectangle half of the line would be clipped.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(on ? Theme::faded(Theme::signal, 0.55) : Theme::line, 1));
        p.setBrush(on ? Theme::steel : Theme::ink);
        p.drawRoundedRect(r, 10, 10);
        const QFont f = Theme::sans(12, on ? QFont::DemiBold : QFont::Medium);
        const QFontMetrics fm(f);
        // Symbol, gap and title are centred as one block. In a button 166 wide with a title of 80,
        // w is 97, x is 34 and the title starts at 51.
        const int w = 11 + 6 + fm.horizontalAdvance(text());
        int x = (width() - w) / 2;
        p.drawPixmap(QPointF(x, (height() - 11) / 2.0),
                     Icons::pixmap(DeviceDetailTabs::symbol(m_tab), on ? Theme::signal : Theme::ash, 11,
                                   devicePixelRatioF()));
        p.setFont(f);
        p.setPen(on ? Theme::bone : Theme::ash);
        p.drawText(QRect(x + 17, 0, width() - x - 17, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    DeviceDetailTab m_tab;
};

// "Recent jobs": the phone's newest jobs, or a sentence when there are none.
class DeviceDetailView::JobsList : public QWidget {
public:
    JobsList(std::function<void()> onRetry, QWidget *parent) : QWidget(parent) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_label = new SectionLabel(QStringLiteral("Recent jobs"), this);
        m_label->setContentsMargins(18, 12, 18, 6);
        column->addWidget(m_label);
        m_noticeBox = new QWidget(this);
        auto *pad = new QVBoxLayout(m_noticeBox);
        pad->setContentsMargins(18, 0, 18, 6);
        m_notice = new ListFailureNotice(std::move(onRetry), m_noticeBox);
        pad->addWidget(m_notice);
        m_noticeBox->hide();
        column->addWidget(m_noticeBox);
        m_empty = TextLabel::make(QStringLiteral("No jobs have run on this device yet."), Theme::sans(12),
                                  Theme::textSecondary, this);
        m_empty->setAlignment(Qt::AlignCenter);
        // Shares the stretch with the scroll area below. setJobs() shows one of them at most, so
        // whichever is visible gets the free height.
        column->addWidget(m_empty, 1);
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        column->addWidget(m_scroll, 1);
    }

    // "No jobs" only of a list the farm gave: while it could not be had the
    // notice says so instead.
    void setJobs(const QList<JobInfo> &jobs, const std::optional<ListFailure> &notice) {
        // The notice and the empty sentence are settled before the early return below, because a
        // failure can come or go while the jobs stay the same.
        if (notice)
            m_notice->setText(*notice);
        m_noticeBox->setVisible(notice.has_value());
        m_empty->setVisible(jobs.isEmpty() && !notice);
        // An unchanged list keeps its rows, and with them the scroll position, through the farm's
        // polls. The widget test lets the first call through even when the list is empty and so
        // equals the initial m_jobs.
        if (jobs == m_jobs && m_scroll->widget())
            return;
        m_jobs = jobs;
        m_scroll->setVisible(!jobs.isEmpty());
        // Built without a parent; setWidget() at the end takes ownership.
        auto *rows = new QWidget;
        fillBackground(rows, Theme::bgPanel);
        auto *column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Refilled along with the rows, so labels() matches what is on screen, in the same order.
        m_labels.clear();
        for (const JobInfo &job : jobs) {
            auto *row = new QWidget(rows);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(18, 6, 18, 6);
            line->setSpacing(8);
            auto *id = TextLabel::make(QStringLiteral("#") + QString::number(job.id), Theme::mono(11),
                                       Theme::textSecondary, row);
            // A fixed width makes the suite names start at the same place whatever the number of
            // digits.
            id->setFixedWidth(42);
            line->addWidget(id);
            // The farm's word for the suite, of any length: it ends in "…"
            // rather than widen the list past the sheet.
            line->addWidget(new ElidingLabel(job.suite, Theme::sans(12), Theme::textPrimary, row), 1);
            if (const auto mark = DeviceDetailModel::attemptsMark(job))
                line->addWidget(TextLabel::make(*mark, Theme::mono(10), Theme::restarting, row));
            line->addWidget(new StatusPill(job.status, row));
            row->setAccessibleName(DeviceDetailModel::jobAccessibleLabel(job));
            m_labels.append(row->accessibleName());
            column->addWidget(row);
            auto *rule = new QWidget(rows);
            auto *ruleLayout = new QHBoxLayout(rule);
            ruleLayout->setContentsMargins(18, 0, 0, 0);
            ruleLayout->addWidget(new Hairline(false, rule));
            column->addWidget(rule);
        }
        // The scroll area stretches this widget to its own height; the stretch takes the surplus,
        // so a few rows stay together at the top.
        column->addStretch(1);
        // On the first call there is no old widget: takeWidget() returns null and the delete does
        // nothing.
        delete m_scroll->takeWidget();
        m_scroll->setWidget(rows);
    }
    QStringList labels() const { return m_labels; }
    // At most `height` high with its label, the notice not counted: a list
    // that could not be had is said in full wherever the list is kept short.
    void setMostHeight(int height) {
        // With a height of 128 and a label 30 high, 98 are left for the rows or for the empty
        // sentence.
        const int rows = height - m_label->sizeHint().height();
        m_empty->setMaximumHeight(rows);
        m_scroll->setMaximumHeight(rows);
    }

private:
    QLabel *m_label;
    QWidget *m_noticeBox;
    ListFailureNotice *m_notice;
    QLabel *m_empty;
    QScrollArea *m_scroll;
    QList<JobInfo> m_jobs;
    QStringList m_labels;
};

// Builds the tree from left to right and top to bottom, connects the model last and then calls
// render() once, because until then title, pill, screen and job lists have no content.
DeviceDetailView::DeviceDetailView(FarmClient &farm, QString deviceKey, PhoneWindowViews views, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_model(new DeviceDetailModel(farm, std::move(deviceKey), this)),
      m_views(std::move(views)) {
    // A lease API given by the caller wins; otherwise the farm client serves. This has to be
    // settled before render() passes m_views.screen to the live screen.
    if (!m_views.screen.leaseApi)
        m_views.screen.leaseApi = &farm;
    fillBackground(this, Theme::bgPanel);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_left = new QWidget(this);
    fillBackground(m_left, Theme::ink);
    // Both columns are fixed: 300 here, 1 for the line and 540 on the right make 841, the width
    // the dialog has to allow for.
    m_left->setFixedWidth(300);
    m_leftLayout = new QVBoxLayout(m_left);
    m_leftLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_left);
    row->addWidget(new Hairline(true, this));

    auto *right = new QWidget(this);
    right->setFixedWidth(540);
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row->addWidget(right);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 16, 18, 16);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    QFont titleFont = Theme::sans(20, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    // Name and model come from the farm at any length: they end in an
    // ellipsis before the badges and buttons beside them lose room.
    m_title = new ElidingLabel(QString(), titleFont, Theme::textPrimary, right);
    m_modelLabel = new ElidingLabel(QString(), Theme::sans(12), Theme::textSecondary, right);
    m_ports = TextLabel::make(QString(), Theme::mono(11), Theme::textSecondary, right);
    m_ports->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long identifier takes a second line rather than losing its ports.
    m_ports->setWordWrap(true);
    // The casts give the list one element type; without them it could not be deduced from two
    // label classes.
    for (QLabel *l : {static_cast<QLabel *>(m_title), static_cast<QLabel *>(m_modelLabel), m_ports})
        text->addWidget(l);
    text->addStretch(1);
    header->addLayout(text, 1);
    auto *trailing = new QVBoxLayout;
    trailing->setSpacing(6);
    m_badgeRow = new QHBoxLayout;
    m_badgeRow->setSpacing(6);
    // Pushes the badge and the pill to the right edge, also when one of them is hidden.
    m_badgeRow->addStretch(1);
    m_roamBadge = new RoamHeaderBadge(right);
    connect(m_roamBadge, &QAbstractButton::clicked, this, [this] { m_model->setTab(DeviceDetailTab::roamGps); });
    m_badgeRow->addWidget(m_roamBadge, 0, Qt::AlignVCenter);
    m_pill = new StatusPill(QString(), right);
    m_badgeRow->addWidget(m_pill);
    trailing->addLayout(m_badgeRow);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_fullScreen = new QPushButton(Icons::icon(QStringLiteral(SYM("arrow.up.left.and.arrow.down.right")), Theme::bone),
                                   QStringLiteral("Full Screen"), right);
    m_fullScreen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_fullScreen->setToolTip(QStringLiteral("Open this device in its own full-screen window (⌘⏎)"));
    // Inside a dialog a push button is auto-default and would take over Return while focused.
    // Turned off, Return stays with Done.
    m_fullScreen->setAutoDefault(false);
    connect(m_fullScreen, &QPushButton::clicked, this, [this] {
        // Key and callback are copied before the signal, since closing the sheet may destroy this
        // view and its members. The phone's window opens after the sheet has been told to close,
        // and only if a callback was set.
        const QString key = m_model->deviceKey();
        const auto open = m_openPhone;
        Q_EMIT dismissRequested();
        if (open)
            open(key);
    });
    buttons->addWidget(m_fullScreen);
    m_done = new QPushButton(QStringLiteral("Done"), right);
    Theme::signalButtonStyle(m_done, false);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &DeviceDetailView::dismissRequested);
    buttons->addWidget(m_done);
    Theme::setControlSize(m_fullScreen, ControlSize::Small);
    Theme::setControlSize(m_done, ControlSize::Small);
    trailing->addLayout(buttons);
    trailing->addStretch(1);
    header->addLayout(trailing);
    column->addLayout(header);
    column->addWidget(new Hairline(false, right));

    // Actions.
    m_actionRow = new QWidget(right);
    auto *actions = new QHBoxLayout(m_actionRow);
    actions->setContentsMargins(14, 12, 14, 12);
    actions->setSpacing(8);
    struct ActionEntry {
        QString title, symbol;
        bool destructive;
        std::function<void()> run;
    };
    // The order is relied on elsewhere: render() relabels the entry at index 2, Quarantine.
    // Reboot, Restart WDA and Remove only ask; Quarantine and Dev Mode start at once. Quarantine
    // looks at the phone's state when clicked, so it sends the word for the state of that moment.
    // The tasks of the last two are not awaited; a QCoro task runs on when its handle is dropped.
    const QList<ActionEntry> entries{
        {QStringLiteral("Reboot"), QStringLiteral(SYM("arrow.clockwise.circle")), true,
         [this] { m_model->ask(QStringLiteral("reboot")); }},
        {QStringLiteral("Restart WDA"), QStringLiteral(SYM("bolt.badge.clock")), true,
         [this] { m_model->ask(QStringLiteral("restart-wda")); }},
        {QStringLiteral("Quarantine"), QStringLiteral(SYM("exclamationmark.triangle")), false,
         [this] { m_model->run(m_model->isQuarantined() ? QStringLiteral("release") : QStringLiteral("quarantine")); }},
        {QStringLiteral("Dev Mode"), QStringLiteral(SYM("hammer")), false, [this] { m_model->enableDevmode(); }},
        {QStringLiteral("Remove"), QStringLiteral(SYM("trash")), true,
         [this] { m_model->ask(QStringLiteral("delete")); }},
    };
    for (const ActionEntry &s : entries) {
        auto *b = new ActionButton(s.title, s.symbol, s.destructive, m_actionRow);
        // connect() keeps its own copy of the function, so it may outlive the local list of
        // entries.
        connect(b, &QAbstractButton::clicked, this, s.run);
        actions->addWidget(b);
        m_actions.append(b);
    }
    column->addWidget(m_actionRow);
    column->addWidget(new Hairline(false, right));

    // Tabs.
    auto *tabBar = new QWidget(right);
    fillBackground(tabBar, Theme::panel);
    auto *tabs = new QHBoxLayout(tabBar);
    tabs->setContentsMargins(14, 8, 14, 8);
    tabs->setSpacing(6);
    for (DeviceDetailTab t : DeviceDetailTabs::all()) {
        auto *b = new TabButton(t, tabBar);
        connect(b, &QAbstractButton::clicked, this, [this, t] { m_model->setTab(t); });
        tabs->addWidget(b);
        m_tabs.append(b);
    }
    column->addWidget(tabBar);
    column->addWidget(new Hairline(false, right));

    // The pages must be added in the order of DeviceDetailTabs::all(): agent, roam, jobs. render()
    // picks a page by that index alone.
    m_content = new QStackedWidget(right);
    const QString key = m_model->deviceKey();
    // Agent & Context.
    auto *agent = new QWidget(m_content);
    auto *agentColumn = new QVBoxLayout(agent);
    agentColumn->setContentsMargins(0, 0, 0, 0);
    agentColumn->setSpacing(0);
    // contextEditor, agentChat and roamPanel are called without a test, so the caller must supply
    // them; only renameAgentChat may be left empty.
    agentColumn->addWidget(m_views.contextEditor(key, agent));
    agentColumn->addWidget(new Hairline(false, agent));
    // The chat finds its phone by name, as it always has, and follows it: a
    // rename on the farm, or no name once the phone has left the fleet.
    const auto found = m_model->device();
    // The phone may already be gone when the sheet is built; the chat then starts with an empty
    // name. It takes the tab's free height, being the only part with a stretch.
    QWidget *chat = m_views.agentChat(found ? found->name : QString(), QString(), agent);
    agentColumn->addWidget(chat, 1);
    if (m_views.renameAgentChat) {
        // With the chat as context object the connection ends when the chat is destroyed, so the
        // callback never gets a dead widget.
        connect(m_model, &DeviceDetailModel::changed, chat, [this, chat] {
            const auto d = m_model->device();
            m_views.renameAgentChat(chat, d ? d->name : QString());
        });
    }
    agentColumn->addWidget(new Hairline(false, agent));
    // Not awaited: the farm client keeps its poll alive, and one already
    // running makes this a no-op.
    const auto retry = [this] { m_farm.refresh(); };
    auto *agentJobs = new JobsList(retry, agent);
    // Keeps this short list from crowding out the chat above it; the Recent Jobs tab shows the
    // same jobs without a limit on height.
    agentJobs->setMostHeight(128);
    agentColumn->addWidget(agentJobs);
    m_jobLists.append(agentJobs);
    // The expanded context card, the chat and the jobs together can be
    // taller than the sheet: the tab scrolls then instead of squeezing them
    // below what they need.
    auto *agentScroll = new QScrollArea(m_content);
    agentScroll->setFrameShape(QFrame::NoFrame);
    agentScroll->setWidgetResizable(true);
    agentScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    agentScroll->setWidget(agent);
    m_content->addWidget(agentScroll);
    // Roam GPS.
    auto *roamScroll = new QScrollArea(m_content);
    roamScroll->setFrameShape(QFrame::NoFrame);
    roamScroll->setWidgetResizable(true);
    // The padding sits inside the scrolled widget, so it moves with the panel instead of framing
    // the viewport.
    auto *roamPad = new QWidget(roamScroll);
    auto *roamLayout = new QVBoxLayout(roamPad);
    roamLayout->setContentsMargins(14, 14, 14, 14);
    roamLayout->addWidget(m_views.roamPanel(key, roamPad));
    roamScroll->setWidget(roamPad);
    m_content->addWidget(roamScroll);
    // Recent Jobs.
    auto *jobs = new JobsList(retry, m_content);
    // Second in the list, after the one on the agent tab; jobLabels() counts on this.
    m_jobLists.append(jobs);
    m_content->addWidget(jobs);
    column->addWidget(m_content, 1);

    // From here on each fleet poll, job change, tab change and start or end of an action leads to
    // render().
    connect(m_model, &DeviceDetailModel::changed, this, &DeviceDetailView::render);
    connect(m_model, &DeviceDetailModel::confirmingChanged, this, &DeviceDetailView::showConfirmation);
    connect(m_model, &DeviceDetailModel::devmodeMessageChanged, this, &DeviceDetailView::showDevmodeAlert);
    connect(m_model, &DeviceDetailModel::dismissRequested, this, &DeviceDetailView::dismissRequested);
    render();
}

QWidget *DeviceDetailView::screen() const { return m_screen; }

// For the agent and roam tabs this is the scroll area around the content; for the jobs tab it is
// the list itself.
QWidget *DeviceDetailView::currentTabContent() const { return m_content->currentWidget(); }

QStringList DeviceDetailView::jobLabels(DeviceDetailTab tab) const {
    // Index 1 is the list of the Recent Jobs tab, 0 the short one under the chat. The roam tab has
    // no list of its own and gets the short one's labels.
    return tab == DeviceDetailTab::recentJobs ? m_jobLists[1]->labels() : m_jobLists[0]->labels();
}

// Brings the widgets in line with the model. It runs on each change, so it has to be cheap to
// repeat and correct from any earlier state, including a phone that leaves the fleet and comes
// back.
void DeviceDetailView::render() {
    const std::optional<DeviceInfo> d = m_model->device();
    // Left: the live, controllable screen; a plain fill once the phone is gone.
    if (d && !m_screen) {
        m_screen = new InteractiveMJPEGView(*d, m_views.screen, m_left);
        m_leftLayout->addWidget(m_screen);
    } else if (!d && m_screen) {
        delete m_screen;
    } else if (d && m_screen) {
        // A poll hands new facts to the screen already there; building another each time would
        // start the live view over.
        m_screen->setDevice(*d);
    }
    if (m_screen)
        m_screen->setGrayscale(d->status == QLatin1String("quarantined"));

    m_title->setFullText(m_model->displayName());
    m_modelLabel->setFullText(m_model->modelLine());
    const auto ports = m_model->portsLine();
    m_ports->setText(ports.value_or(QString()));
    // The line is hidden when the phone is gone, while the title stays and falls back to the key.
    m_ports->setVisible(ports.has_value());

    const DeviceDetailModel::RoamBadge badge = m_model->roamBadge();
    m_roamBadge->setRoam(badge.active, badge.pulsing, badge.text);
    m_roamBadge->setVisible(d.has_value());
    m_pill->setVisible(d.has_value());
    if (d)
        m_pill->setStatus(d->status);

    // Index 2 is Quarantine in the constructor's entries. Only its look changes here; its click
    // handler asks the model for the state itself.
    auto *third = static_cast<ActionButton *>(m_actions[2]);
    if (m_model->isQuarantined())
        third->set(QStringLiteral("Release"), QStringLiteral(SYM("play.circle")));
    else
        third->set(QStringLiteral("Quarantine"), QStringLiteral(SYM("exclamationmark.triangle")));
    // Off while an action is in flight and once the phone is gone, so a second action cannot be
    // started from this row meanwhile.
    m_actionRow->setEnabled(m_model->actionsEnabled());

    for (QAbstractButton *b : std::as_const(m_tabs))
        b->setChecked(static_cast<TabButton *>(b)->tab() == m_model->tab());
    // Turns the tab into a page index by its place in all().
    m_content->setCurrentIndex(int(DeviceDetailTabs::all().indexOf(m_model->tab())));
    // Read once and given to both lists, so the two tabs cannot differ.
    const QList<JobInfo> jobs = m_model->recentJobs();
    const std::optional<ListFailure> notice = m_model->jobsNotice();
    for (JobsList *list : std::as_const(m_jobLists))
        list->setJobs(jobs, notice);
}

namespace {

// The texts of a box name the phone as the farm spells it, or are the farm's
// own words. setTextFormat reaches only the main text: the informative line
// is left to Qt's guess, with links enabled. A plain main text does not wrap
// either, so a long one would widen the box past the screen.
void plainTexts(QMessageBox *box) {
    box->setTextFormat(Qt::PlainText);
    // Reaches only the labels that exist at this moment, so the box must have its texts before
    // this is called.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
        label->setWordWrap(true);
    }
}

} // namespace

// Shows the model's waiting question in a window-modal box. The box carries no action of its own:
// its buttons only tell the model to confirm or cancel.
void DeviceDetailView::showConfirmation() {
    const auto &a = m_model->confirming();
    // confirmingChanged() also fires when a question is settled, and then there is nothing to
    // show. The second test keeps it to one box at a time.
    if (!a || m_confirm)
        return;
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    WindowTitle::set(box, a->title);
    box->setText(a->title);
    box->setInformativeText(a->message);
    // After setInformativeText(), because QMessageBox creates that label only when the text is
    // set.
    plainTexts(box);
    // A button reads "&" as its shortcut mark.
    QPushButton *yes = box->addButton(QString(a->title).replace(QLatin1Char('&'), QStringLiteral("&&")),
                                      QMessageBox::DestructiveRole);
    Theme::setDestructive(yes);
    QPushButton *no = box->addButton(QMessageBox::Cancel);
    // Return and Escape both mean Cancel, so a stray key cannot reboot or remove a phone.
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    // Guards the handlers below against a model that is destroyed while the box is still open.
    QPointer<DeviceDetailModel> model(m_model);
    connect(box, &QMessageBox::buttonClicked, this, [model, yes](QAbstractButton *clicked) {
        if (!model)
            return;
        // For a phone named "A&B" the button's text is "Remove A&&B?", so the button itself is
        // compared, not its text.
        if (clicked == yes)
            model->confirm();
        else
            model->cancel();
    });
    // Covers a box dismissed without a button. A click on Cancel may arrive through both handlers;
    // the second cancel() finds nothing waiting and returns.
    connect(box, &QDialog::rejected, this, [model] {
        if (model)
            model->cancel();
    });
    m_confirm = box;
    box->open();
}

void DeviceDetailView::showDevmodeAlert() {
    const auto &message = m_model->devmodeMessage();
    // Also reached when the message has just been cleared, where no box is wanted.
    if (!message)
        return;
    // A newer answer replaces a box still on screen instead of stacking on it.
    delete m_devmodeAlert;
    // The farm's own sentence, names and all: fenced as a whole.
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Developer Mode"),
                                ShownText::isolated(ShownText::capped(*message)), QMessageBox::Ok, this);
    plainTexts(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPointer<DeviceDetailModel> model(m_model);
    // finished() comes however the box is closed. Clearing the message emits
    // devmodeMessageChanged() again, which ends at the test at the top of this method.
    connect(box, &QDialog::finished, this, [model] {
        if (model)
            model->clearDevmodeMessage();
    });
    m_devmodeAlert = box;
    box->open();
}

// Wraps the view in a window-modal sheet. The view is made first, in the initializer list, because
// the title and the width below are read from it.
DeviceDetailDialog::DeviceDetailDialog(FarmClient &farm, QString deviceKey, PhoneWindowViews views, QWidget *parent)
    : QDialog(parent), m_view(new DeviceDetailView(farm, std::move(deviceKey), std::move(views), this)) {
    setWindowModality(Qt::WindowModal);
    WindowTitle::set(this, m_view->model()->displayName());
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // The sheet's columns need all of its width: on a narrower screen they
    // scroll.
    l->addWidget(new WindowScrollArea(m_view, this));
    // 840 wide, or as wide as its two columns and the line between them
    // (841): one pixel less cut the right column's edge.
    ScreenFit::fix(this, QSize(std::max(840, m_view->minimumSizeHint().width()), 720));
    Theme::tovrelChrome(this);
    Theme::pills(this);
    // Done, Full Screen and a finished removal all arrive as this one signal, so each closes the
    // sheet in the same way.
    connect(m_view, &DeviceDetailView::dismissRequested, this, &QDialog::accept);
}

} // namespace tovrel
