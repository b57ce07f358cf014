/*
 * Builds the whole agent page: a connection banner on top, then the thread sidebar, the
 * conversation column and the saved-task library side by side. Clicks only change the shared
 * model; its signals, and those of the farm, lead to the sync methods, which write the model's
 * state back into the widgets. The constructor must build all parts before it runs the first
 * syncs, and the model is started on the first show and stopped in the destructor. The save sheet
 * exists only while the model says that a task is being saved.
 */
#include "agent/AgentView.h"

#include "agent/AgentBits.h"
#include "agent/AgentPageLibrary.h"
#include "agent/AgentPageModel.h"
#include "agent/AgentPageRunner.h"
#include "agent/SaveTaskSheet.h"
#include "agent/TextButton.h"
#include "core/Clock.h"
#include "core/ShownText.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/KeyedRows.h"
#include "design/SectionLabel.h"
#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farmviews/DisconnectedBanner.h"
#include "farm/FarmClient.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tovrel {

// One thread of the sidebar as it is drawn.
struct ThreadLine {
    QString id;
    QString title;
    QString subtitle;
    qsizetype messages = 0;
    bool selected = false;
    // Compares every field, so a row counts as unchanged only when nothing it draws has changed.
    bool operator==(const ThreadLine &) const = default;
};

namespace {

// One thread of the sidebar: its title and message count over its subtitle;
// the open one on steel with a signal edge.
class ThreadRow : public QAbstractButton {
public:
    ThreadRow(const ThreadLine &line, QWidget *parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setLine(line);
    }
    // The button has no text of its own because it paints the line itself, so the title is given
    // to screen readers as the accessible name.
    void setLine(const ThreadLine &line) {
        m_line = line;
        setAccessibleName(line.title);
        update();
    }
    QSize sizeHint() const override {
        const int h = QFontMetrics(Theme::sans(12)).height() + QFontMetrics(Theme::mono(9.5)).height() + 2 + 16;
        return {180, h};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = m_line.selected;
        if (selected)
            Surface::paint(p, QRectF(rect()), Theme::steel, 10, Theme::faded(Theme::signal, 0.45));
        const QRect inner = rect().adjusted(10, 8, -10, -8);
        const QFont title = Theme::sans(12, selected ? QFont::DemiBold : QFont::Medium);
        const QFontMetrics tm(title);
        // The right edge for the title, moved left below when a count is drawn. In a row 180 wide,
        // inner runs from 10 to 169; a count 14 wide starts at 155, right becomes 149 and the
        // title gets 139, which leaves 6 free pixels between them. With no messages no count is
        // drawn and the title keeps the room.
        int right = inner.right();
        if (m_line.messages > 0) {
            const QFont countFont = Theme::mono(9, QFont::DemiBold);
            const QString count = QString::number(m_line.messages);
            const int w = QFontMetrics(countFont).horizontalAdvance(count);
            p.setFont(countFont);
            p.setPen(selected ? Theme::signal : Theme::ash);
            p.drawText(QRect(inner.right() - w, inner.top(), w, tm.height()), Qt::AlignRight | Qt::AlignVCenter, count);
            right -= w + 6;
        }
        p.setFont(title);
        p.setPen(selected ? Theme::bone : Theme::textSecondary);
        const QRect titleRect(inner.left(), inner.top(), right - inner.left(), tm.height());
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, TextLabel::elided(m_line.title, title, titleRect.width()));
        const QFont sub = Theme::mono(9.5);
        const QFontMetrics sm(sub);
        p.setFont(sub);
        p.setPen(Theme::ash);
        const QRect subRect(inner.left(), inner.top() + tm.height() + 2, inner.width(), sm.height());
        p.drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter, TextLabel::elided(m_line.subtitle, sub, subRect.width()));
    }

private:
    ThreadLine m_line;
};

// A plain button drawn as a surface on ink with its own row of labels: the
// model menu's face and the library toggle.
class FaceButton : public QAbstractButton {
public:
    explicit FaceButton(QWidget *parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        m_row = new QHBoxLayout(this);
        m_row->setContentsMargins(10, 7, 10, 7);
        m_row->setSpacing(7);
    }
    QHBoxLayout *row() const { return m_row; }
    // Returns the widget with its own type, so the caller can add it and keep a typed pointer in
    // one expression.
    template <typename W>
    W *add(W *w, int stretch = 0) {
        // Lets the mouse through to the button, so a press on an icon or label counts as a press
        // on the button.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row->addWidget(w, stretch);
        return w;
    }
    QSize sizeHint() const override { return m_row->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Surface::paint(p, QRectF(rect()), Theme::ink, 10, Theme::line);
    }

private:
    QHBoxLayout *m_row;
};

// The active choice is dark text on the signal colour in bold, the other light text on ink.
// Padding is the same for both, so only the font weight can alter the size.
TextButton::Look scopeLook(bool active) {
    TextButton::Look look;
    look.font = Theme::mono(9.5, active ? QFont::Bold : QFont::Medium);
    look.color = active ? Theme::ink : Theme::bone;
    look.fill = active ? Theme::signal : Theme::ink;
    look.padH = 8;
    look.padV = 5;
    return look;
}

} // namespace

// Runs the page on the system clock and sleeper; the other constructor takes a model that is
// already set up, whatever clock it uses.
AgentView::AgentView(FarmClient &farm, QWidget *parent)
    : AgentView(AgentPageModel::create(farm, Clock::system(), Sleeper::system()), parent) {}

AgentView::AgentView(std::shared_ptr<AgentPageModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("AgentView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bgBase);
    setPalette(pal);
    FarmClient &farm = m_model->farm();

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The banner sits in a box that carries its margins. Hiding the box removes the padding too,
    // where hiding only the banner would leave an empty strip.
    m_bannerBox = new QWidget(this);
    auto *bannerPad = new QVBoxLayout(m_bannerBox);
    bannerPad->setContentsMargins(10, 10, 10, 10);
    m_banner = new DisconnectedBanner(farm, farm.lastError(), m_bannerBox);
    bannerPad->addWidget(m_banner);
    root->addWidget(m_bannerBox);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    row->addWidget(new Hairline(true, this));
    m_runner = new AgentPageRunner(m_model, this);
    // Only the runner has a stretch, so it takes the spare width and gains the library's share
    // when that is hidden.
    row->addWidget(m_runner, 1);
    m_libraryDivider = new Hairline(true, this);
    row->addWidget(m_libraryDivider);
    m_library = new AgentPageLibrary(m_model, this);
    row->addWidget(m_library);
    root->addLayout(row, 1);

    AgentPageModel *m = m_model.get();
    // Each connection names this view as receiver, so Qt drops it when the view is destroyed, even
    // if the model lives on.
    connect(&farm, &FarmClient::connectedChanged, this, &AgentView::syncConnection);
    connect(&farm, &FarmClient::lastErrorChanged, this, &AgentView::syncConnection);
    // The scope buttons show the number of phones, so a change in the device list has to refresh
    // them as well as a change of scope or phone.
    connect(&farm, &FarmClient::devicesChanged, this, &AgentView::syncScope);
    connect(m, &AgentPageModel::threadsChanged, this, &AgentView::syncThreads);
    connect(m, &AgentPageModel::scopeChanged, this, &AgentView::syncScope);
    connect(m, &AgentPageModel::deviceChanged, this, &AgentView::syncScope);
    connect(m, &AgentPageModel::modelChanged, this, &AgentView::syncModel);
    connect(m, &AgentPageModel::libraryShownChanged, this, &AgentView::syncLibraryToggle);
    connect(m, &AgentPageModel::libraryChanged, this, &AgentView::syncLibraryToggle);
    connect(m, &AgentPageModel::savingChanged, this, &AgentView::syncSheet);
    // The signals report only later changes, so the first state is written here. This has to
    // follow the building above: the syncs use the banner, the rows, the buttons and the library
    // without testing for null.
    syncConnection();
    syncThreads();
    syncScope();
    syncModel();
    syncLibraryToggle();
}

AgentView::~AgentView() {
    // The polls end with the page; the model itself may live on while work
    // the operator started finishes.
    m_model->stop();
    if (m_sheet)
        m_sheet->finish();
    // Deleting a null pointer does nothing, so this also holds when no sheet is open.
    delete m_sheet;
}

// A widget can be shown many times, but the model is started only once. Hiding the page does not
// stop it; only the destructor does.
void AgentView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_model->start();
}

// Besides returning the bar, this fills the members that the sync methods write to. Several labels
// start empty and get their text from the first sync.
QWidget *AgentView::buildSidebar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("threadSidebar"));
    bar->setFixedWidth(228);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, Theme::panel);
    bar->setPalette(pal);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(12, 14, 12, 14);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(
        Icons::label(QStringLiteral(SYM("bubble.left.and.bubble.right.fill")), Theme::signal, 12, bar));
    header->addWidget(TextLabel::make(QStringLiteral("FLEET CHAT"), Theme::mono(10, QFont::Bold), Theme::bone, bar));
    header->addStretch(1);
    TextButton::Look newLook;
    newLook.font = Theme::sans(10.5, QFont::DemiBold);
    newLook.color = Theme::ink;
    newLook.fill = Theme::signal;
    newLook.leadingSymbol = QStringLiteral(SYM("plus"));
    newLook.padH = 9;
    newLook.padV = 4;
    auto *newChat = new TextButton(QStringLiteral("New chat"), newLook, bar);
    connect(newChat, &QAbstractButton::clicked, this, [this] { m_model->createNewThread(); });
    m_newChat = newChat;
    header->addWidget(newChat);
    column->addLayout(header);

    column->addWidget(new SectionLabel(QStringLiteral("Threads"), bar));
    auto *scroll = new QScrollArea(bar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *threadList = new QVBoxLayout(list);
    threadList->setContentsMargins(0, 0, 0, 0);
    threadList->setSpacing(5);
    // Takes up the spare height, so that a few threads lie together at the top and are not spread
    // over the sidebar.
    threadList->addStretch(1);
    // The four functions give a line's key, tell whether two lines are the same, make a row, and
    // update an existing row in place. Keying by thread id lets a row survive a change of title or
    // count.
    m_threads = std::make_unique<KeyedRows<ThreadLine>>(
        threadList, 0,
        KeyedRows<ThreadLine>::Ops{
            [](const ThreadLine &line) { return line.id; },
            [](const ThreadLine &a, const ThreadLine &b) { return a == b; },
            [this, list](const ThreadLine &line) -> QWidget * {
                auto *row = new ThreadRow(line, list);
                // Copied because the line is only a reference while the click comes later. The
                // copy stays right when the row is updated, since a row is matched by this same
                // id.
                const QString id = line.id;
                connect(row, &QAbstractButton::clicked, this, [this, id] { m_model->selectThread(id); });
                return row;
            },
            [](QWidget *row, const ThreadLine &line) { static_cast<ThreadRow *>(row)->setLine(line); },
        });
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    column->addWidget(new Hairline(false, bar));

    auto *controls = new QVBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(new SectionLabel(QStringLiteral("Target scope"), bar));
    auto *scopes = new QHBoxLayout;
    scopes->setSpacing(5);
    m_single = new TextButton(QString(), scopeLook(true), bar);
    m_fleet = new TextButton(QString(), scopeLook(false), bar);
    for (QAbstractButton *b : {m_single, m_fleet}) {
        // Ignoring the width hint and giving both the same stretch makes the buttons equal halves;
        // otherwise a long phone name would push the other button aside.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        scopes->addWidget(b, 1);
    }
    // A click does not recolour the buttons itself: the model's signal runs syncScope, so a change
    // made elsewhere looks the same.
    connect(m_single, &QAbstractButton::clicked, this, [this] { m_model->setFleetScopeAll(false); });
    connect(m_fleet, &QAbstractButton::clicked, this, [this] { m_model->setFleetScopeAll(true); });
    controls->addLayout(scopes);

    controls->addWidget(new SectionLabel(QStringLiteral("AI model"), bar));
    auto *menuFace = new FaceButton(bar);
    menuFace->setAccessibleName(QStringLiteral("AI model"));
    menuFace->add(Icons::label(QStringLiteral(SYM("cpu")), Theme::signal, 11, menuFace));
    m_modelLabel = menuFace->add(TextLabel::make(QString(), Theme::mono(10, QFont::Medium), Theme::bone, menuFace), 1);
    menuFace->add(Icons::label(QStringLiteral(SYM("chevron.up.chevron.down")), Theme::ash, 10, menuFace));
    connect(menuFace, &QAbstractButton::clicked, this, [this, menuFace] {
        // A new menu for each click, which reads the presets at that moment and deletes itself
        // when closed. It is on the heap because popup() returns at once, while the menu is still
        // open.
        auto *menu = new QMenu(menuFace);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const AgentPageModel::ModelPreset &preset : AgentPageModel::modelPresets()) {
            // The action fires after this loop has ended, so it needs its own copy of the value
            // and not a reference to the preset.
            const QString id = preset.value;
            menu->addAction(preset.label, this, [this, id] { m_model->setModel(id); });
        }
        menu->popup(menuFace->mapToGlobal(QPoint(0, menuFace->height())));
    });
    m_modelMenu = menuFace;
    controls->addWidget(menuFace);

    auto *toggle = new FaceButton(bar);
    m_libraryToggleIcon = toggle->add(new QLabel(toggle));
    m_libraryToggleIcon->setFixedSize(12, 12);
    m_libraryToggleText = toggle->add(TextLabel::make(QString(), Theme::sans(11, QFont::Medium), Theme::ash, toggle), 1);
    // Flips the model's flag only; the panel and this button's text follow in syncLibraryToggle.
    connect(toggle, &QAbstractButton::clicked, this,
            [this] { m_model->setShowSavedLibrary(!m_model->showSavedLibrary()); });
    m_libraryToggle = toggle;
    controls->addWidget(toggle);
    column->addLayout(controls);
    return bar;
}

void AgentView::syncConnection() {
    FarmClient &farm = m_model->farm();
    m_banner->setDetail(farm.lastError());
    m_bannerBox->setVisible(!farm.connected());
}

// The cast holds because the only function that makes these rows creates ThreadRow objects, which
// are buttons.
QList<QAbstractButton *> AgentView::threadRows() const {
    QList<QAbstractButton *> rows;
    for (int i = 0; i < m_threads->count(); ++i)
        rows.append(static_cast<QAbstractButton *>(m_threads->row(i)));
    return rows;
}

void AgentView::syncThreads() {
    // Every bubble changes its thread's count: that row is drawn again, the
    // others stay as they are.
    QList<ThreadLine> lines;
    for (const ChatThreadRecord &t : m_model->chatThreads())
        lines.append(ThreadLine{t.id, t.title, t.subtitle, t.messages.size(), t.id == m_model->selectedThreadId()});
    m_threads->sync(lines);
}

// The casts rely on buildSidebar, which creates both scope buttons as TextButton; put another
// button type there and they break.
void AgentView::syncScope() {
    const bool all = m_model->fleetScopeAll();
    auto *single = static_cast<TextButton *>(m_single);
    auto *fleet = static_cast<TextButton *>(m_fleet);
    // With no phone chosen the button shows a general label and has no tooltip.
    single->setLabel(m_model->device().isEmpty() ? QStringLiteral("Single Phone") : m_model->device());
    // The button cuts a long name with an ellipsis; the whole name, from the
    // farm, shows on hover as written.
    single->setToolTip(m_model->device().isEmpty()
                           ? QString()
                           : Qt::convertFromPlainText(ShownText::capped(m_model->device()), Qt::WhiteSpaceNormal));
    // Counts the devices the farm lists, whichever scope is active: three of them give "All Phones
    // (3)".
    fleet->setLabel(QStringLiteral("All Phones (") + QString::number(m_model->farm().devices().size()) +
                    QLatin1Char(')'));
    // Both looks are set from the same flag, so exactly one button is drawn as active.
    single->setLook(scopeLook(!all));
    fleet->setLook(scopeLook(all));
}

void AgentView::syncModel() {
    const QString label = m_model->activeModelLabel();
    // Cut to 150 pixels so that a long label cannot widen the fixed sidebar; the tooltip gives the
    // longer text.
    m_modelLabel->setText(TextLabel::elided(label, m_modelLabel->font(), 150));
    // The farm's words: a tooltip reads markup in whatever looks like it.
    m_modelLabel->setToolTip(Qt::convertFromPlainText(ShownText::capped(label), Qt::WhiteSpaceNormal));
}

void AgentView::syncLibraryToggle() {
    const bool shown = m_model->showSavedLibrary();
    // A list that could not be loaded has no count to give.
    const QString count = m_model->tasksError() ? QStringLiteral("—") : QString::number(m_model->tasks().size());
    // With four tasks the button reads "Hide Saved Tasks (4)" while the library is shown and
    // "Saved Tasks & Triggers (4)" while it is hidden. After a load error a dash stands in place
    // of the number.
    m_libraryToggleText->setText(shown ? QStringLiteral("Hide Saved Tasks (") + count + QLatin1Char(')')
                                       : QStringLiteral("Saved Tasks & Triggers (") + count + QLatin1Char(')'));
    const QColor tint = shown ? Theme::signal : Theme::ash;
    TextLabel::setColor(m_libraryToggleText, tint);
    // The colour is part of the pixmap, so the icon has to be made again whenever the tint
    // changes. The pixel ratio keeps it sharp on dense screens.
    m_libraryToggleIcon->setPixmap(
        Icons::pixmap(QStringLiteral(SYM("tray.full.fill")), tint, 12, devicePixelRatioF()));
    m_library->setVisible(shown);
    // The divider goes with the library, or a line would remain at the page's right edge.
    m_libraryDivider->setVisible(shown);
}

// Brings the sheet in line with the model's saving flag. A null m_sheet means that none is open,
// so a repeated signal neither opens a second sheet nor closes one twice.
void AgentView::syncSheet() {
    if (m_model->saving() && !m_sheet) {
        // The callbacks hold the model weakly: an open sheet does not keep it alive, and a
        // callback that comes after the model has gone does nothing.
        std::weak_ptr<AgentPageModel> weak = m_model;
        m_sheet = new SaveTaskSheet(
            m_model->prompt(),
            [weak](const QString &name) {
                if (auto m = weak.lock())
                    m->saveTask(name);
            },
            [weak] {
                if (auto m = weak.lock())
                    m->setSaving(false);
            },
            this);
        m_sheet->open();
        return;
    }
    if (!m_model->saving() && m_sheet) {
        m_sheet->finish();
        // This can run from inside the sheet's own callback, when closing it clears the saving
        // flag. Deleting it at once would destroy an object whose code is still running, so
        // deletion waits for the event loop.
        m_sheet->deleteLater();
        // Cleared at once, although the sheet is deleted later, so that the next save opens a new
        // one and the destructor does not delete this one again.
        m_sheet = nullptr;
    }
}

} // namespace tovrel
