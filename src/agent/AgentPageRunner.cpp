/*
 * Builds the fleet agent page's widgets and keeps them equal to the state held by AgentPageModel.
 * The constructor builds header, banner, middle and composer first, then connects the model's
 * signals, then runs the sync methods once, because those methods use the widgets the build
 * methods made. From then on control goes in a circle: a press or typed text calls the model, the
 * model's signal calls sync methods, and these read the model again and repaint. The middle is a
 * stack of two pages, welcome and stream. The step and bubble syncs look at which page is up to
 * decide whether to scroll, so they have to run before syncContent switches it.
 */
#include "agent/AgentPageRunner.h"

#include "agent/AgentBits.h"
#include "agent/AgentPageModel.h"
#include "agent/AgentRunTracker.h"
#include "agent/ApprovalBanner.h"
#include "agent/ChatBubbleRow.h"
#include "agent/GrowingTextEdit.h"
#include "agent/RoundedBox.h"
#include "agent/RunButton.h"
#include "agent/RunPhasePill.h"
#include "agent/StepFeed.h"
#include "agent/TextButton.h"
#include "design/KeyedRows.h"
#include "design/ScrollColumn.h"
#include "design/WrapLabel.h"
#include "core/ShownText.h"
#include "design/ButtonStyles.h"
#include "design/ElidingLabel.h"
#include "design/FlowLayout.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/SectionLabel.h"
#include "design/Surface.h"
#include "design/SwitchToggle.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "history/Chip.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// A suggestion button is 230 to 320 pixels wide. Two at their narrowest with the gap need 2 * 230
// + 8 = 468, the limit layoutSuggestions tests before it uses two columns.
constexpr int suggestionMinWidth = 230;
constexpr int suggestionMaxWidth = 320;
constexpr int suggestionGap = 8;

// Installs a new layout on the box, so the box must not have one yet: Qt keeps the first layout
// and refuses a second. The box owns the layout it gets.
QVBoxLayout *padded(QWidget *box, QMargins margins) {
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(margins);
    l->setSpacing(0);
    return l;
}

TextButton::Look runnerChipLook() {
    TextButton::Look look;
    look.font = Theme::mono(9.5, QFont::DemiBold);
    look.color = Theme::bone;
    look.fill = Theme::ink;
    look.edge = Theme::line;
    look.padH = 8;
    look.padV = 4;
    return look;
}

TextButton::Look runnerSuggestionLook() {
    TextButton::Look look;
    look.font = Theme::sans(11.5, QFont::Medium);
    look.color = Theme::bone;
    look.trailingSymbol = QStringLiteral(SYM("arrow.up.right"));
    look.trailingColor = Theme::signal;
    look.symbolSize = 9;
    look.fill = Theme::panel;
    look.edge = Theme::line;
    look.padH = 14;
    look.padV = 9;
    look.spacing = 4;
    look.stretchText = true;
    return look;
}

// The phone chips wrap onto further lines, up to a few; a fleet that needs
// more scrolls inside them, so hundreds of phones leave the thread its room
// and every chip can still be reached.
class ChipScroll : public QScrollArea {
public:
    static constexpr int lines = 3;

    // The flow and the gap are kept only to work out the height of three lines. The gap must be
    // the one the flow was made with, or the limit would cut a line or leave a strip below it.
    // setWidget makes the scroll area the owner of the chips' box, which is why that box can be
    // created without a parent.
    ChipScroll(QWidget *chips, FlowLayout *flow, int lineGap, QWidget *parent)
        : QScrollArea(parent), m_flow(flow), m_lineGap(lineGap) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setAutoFillBackground(false);
        // Narrower than its chips in one line: they wrap, and a chip wider
        // than the row is cut with an ellipsis; the row never widens the page.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setWidget(chips);
    }

    bool hasHeightForWidth() const override { return true; }
    // Takes the height the chips need at this width, up to the three-line limit. A small fleet
    // thus uses just one or two lines, and only a larger one gets the full limit and scrolls
    // inside it.
    int heightForWidth(int width) const override {
        const int all = widget()->heightForWidth(width);
        return std::min(all, bound());
    }
    // Both hints ask for no width, so a long row of chips puts no demand on the header. The height
    // is worked out from the width the area has now, so a change of chips has to be followed by
    // updateGeometry for the layout to ask again.
    QSize sizeHint() const override { return {0, heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

private:
    // As high as `lines` lines of chips.
    int bound() const {
        // Without chips there is no first item to measure, so the height of the empty box is used.
        if (m_flow->count() == 0)
            return widget()->heightForWidth(width());
        const int chip = m_flow->itemAt(0)->sizeHint().height();
        const QMargins m = m_flow->contentsMargins();
        // The first chip stands for all of them in height. With chips 22 high, a gap of 6 and
        // margins of 1 above and below, the limit is 3 * 22 + 2 * 6 + 2 = 80 pixels.
        return lines * chip + (lines - 1) * m_lineGap + m.top() + m.bottom();
    }

    FlowLayout *m_flow;
    int m_lineGap;
};

QPushButton *labelButton(const QString &text, const QString &symbol, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setIcon(Icons::icon(symbol, Theme::bone));
    b->setFont(Theme::sans(11, QFont::Medium));
    // Inside a dialog a push button is auto-default and can take the Return key. Turning that off
    // leaves Return to the prompt field.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// The runner shares ownership of the model, so the raw pointer used for the connections below
// stays valid for the runner's whole life. The model can outlive the runner while work is under
// way. Each connection names the runner as its context, so Qt drops it when the runner is
// destroyed and a late signal finds no dead widget.
AgentPageRunner::AgentPageRunner(std::shared_ptr<AgentPageModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("AgentPageRunner"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new Hairline(false, this));

    m_bannerBox = new QWidget(this);
    m_banner = new ApprovalBanner(ApprovalBanner::Form::fleet, m_bannerBox);
    m_banner->setClock(m_model->clock());
    // The margins belong to the box and not to the banner, so hiding the box also closes the gap
    // around it.
    padded(m_bannerBox, {16, 10, 16, 0})->addWidget(m_banner);
    connect(m_banner, &ApprovalBanner::answered, this,
            [this](const QString &id, bool approve) { m_model->answer(id, approve); });
    root->addWidget(m_bannerBox);

    m_runErrorBox = new QWidget(this);
    padded(m_runErrorBox, {16, 8, 16, 0});
    root->addWidget(m_runErrorBox);

    // A stacked widget shows the first page added to it, so the welcome is up during the first
    // syncs. That makes the step and bubble syncs at the end of the constructor record their last
    // ids without scrolling.
    m_middle = new QStackedWidget(this);
    m_middle->addWidget(buildWelcome());
    m_middle->addWidget(buildStream());
    root->addWidget(m_middle, 1);
    root->addWidget(new Hairline(false, this));
    auto *composerBox = new QWidget(this);
    padded(composerBox, {14, 14, 14, 14})->addWidget(buildComposer());
    root->addWidget(composerBox);

    AgentPageModel *m = m_model.get();
    // The bubbles are synced before the page is chosen. In the other order the first message would
    // find the stream already up and start a scroll for a list that has only just appeared.
    connect(m, &AgentPageModel::threadsChanged, this, [this] {
        syncTitle();
        syncBubbles();
        syncContent();
    });
    connect(m, &AgentPageModel::deviceChanged, this, [this] {
        syncHeaderReadout();
        syncDevices();
        syncSteps();
        syncPhase();
    });
    // The composer depends on the fleet too: the number of ready phones is written on the All
    // ready button, and whether that button shows is asked again here.
    connect(&m->farm(), &FarmClient::devicesChanged, this, [this] {
        syncDevices();
        syncComposer();
    });
    connect(m, &AgentPageModel::stepsChanged, this, [this] {
        syncSteps();
        syncContent();
        syncHeaderReadout();
    });
    connect(m, &AgentPageModel::pendingChanged, this, [this] {
        syncBanner();
        syncPhase();
    });
    connect(m, &AgentPageModel::runStateChanged, this, [this] {
        syncRunError();
        syncComposer();
        syncPhase();
    });
    connect(m, &AgentPageModel::polled, this, &AgentPageRunner::syncPhase);
    connect(m, &AgentPageModel::promptChanged, this, &AgentPageRunner::syncComposer);
    connect(m, &AgentPageModel::switchesChanged, this, &AgentPageRunner::syncComposer);
    connect(m, &AgentPageModel::savingChanged, this, &AgentPageRunner::syncComposer);
    connect(m, &AgentPageModel::copiedChanged, this, &AgentPageRunner::syncLoaded);
    // Brings the widgets to the model's present state, since its signals report only later
    // changes. The run phase needs no call of its own because syncHeaderReadout ends with
    // syncPhase.
    syncTitle();
    syncHeaderReadout();
    syncDevices();
    syncBanner();
    syncRunError();
    syncSteps();
    syncBubbles();
    syncContent();
    syncComposer();
}

AgentPageRunner::~AgentPageRunner() = default;

QWidget *AgentPageRunner::buildHeader() {
    auto *header = new QWidget(this);
    Surface::apply(header, Theme::faded(Theme::panel, 0.65), 0, Qt::transparent);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(8);

    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = TextLabel::make(QString(), Theme::sans(16, QFont::DemiBold), Theme::bone, header);
    titles->addWidget(m_title);
    // The line under the title gives way first in a narrow pane.
    titles->addWidget(
        new ElidingLabel(QStringLiteral("Natural-language Roam GPS control, street routes, and autonomous vision tasks"),
                         Theme::sans(11), Theme::ash, header));
    first->addLayout(titles, 1);

    // The step read-out: "STEPS", the phase, the last run's cost, the phone.
    auto *steps = new QHBoxLayout;
    steps->setSpacing(8);
    steps->addWidget(TextLabel::make(QStringLiteral("STEPS"), Theme::sans(10, QFont::DemiBold), Theme::textSecondary,
                                     header));
    // The phase given here is only a starting value and is not seen: the pill stays hidden until
    // syncPhase gets a phase from the model.
    m_pill = new RunPhasePill(RunPhase::waiting, header);
    m_pill->hide();
    steps->addWidget(m_pill);
    steps->addStretch(1);
    m_readout = TextLabel::make(QString(), Theme::mono(10), Theme::textSecondary, header);
    steps->addWidget(m_readout);
    // The chosen phone's name, as long as the farm has it: cut before the
    // step read-out is.
    m_deviceName = new ElidingLabel(QString(), Theme::mono(10), Theme::textSecondary, header);
    steps->addWidget(m_deviceName);
    first->addLayout(steps);
    column->addLayout(first);

    // The phone chips. They wrap onto further lines rather than scroll
    // sideways, so no chip is ever cut at the edge of the row.
    auto *picker = new QHBoxLayout;
    picker->setSpacing(8);
    picker->addWidget(new SectionLabel(QStringLiteral("Device"), header), 0, Qt::AlignTop);
    m_noDevices = TextLabel::make(QStringLiteral("no devices"), Theme::mono(11), Theme::textSecondary, header);
    picker->addWidget(m_noDevices, 0, Qt::AlignTop);
    auto *chips = new QWidget;
    chips->setAutoFillBackground(false);
    chips->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // One gap for both directions, handed to the flow and to the scroll area alike, so the height
    // limit is computed with the spacing the chips really have.
    constexpr int chipGap = 6;
    m_chipRow = new FlowLayout(chips, chipGap, chipGap);
    m_chipRow->setContentsMargins(0, 1, 0, 1);
    m_chipArea = new ChipScroll(chips, m_chipRow, chipGap, header);
    picker->addWidget(m_chipArea, 1);
    column->addLayout(picker);
    return header;
}

QWidget *AgentPageRunner::buildWelcome() {
    m_welcome = new QWidget(this);
    auto *column = new QVBoxLayout(m_welcome);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addStretch(1);
    // The corner radius of 27 is half the side of 54, which turns the box into a circle.
    auto *circle = new RoundedBox(Theme::faded(Theme::signal, 0.14), Qt::transparent, 27, m_welcome);
    circle->setFixedSize(54, 54);
    padded(circle, {})->addWidget(
        Icons::label(QStringLiteral(SYM("bubble.left.and.bubble.right.fill")), Theme::signal, 22, circle), 0,
        Qt::AlignCenter);
    column->addWidget(circle, 0, Qt::AlignHCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    QFont heading = Theme::sans(24, QFont::DemiBold);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    QLabel *title = TextLabel::make(QStringLiteral("Ask the fleet."), heading, Theme::bone, m_welcome);
    title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title);
    QLabel *subtitle = TextLabel::make(
        QStringLiteral("Teleport GPS locations, walk street routes, scatter phones, or run autonomous vision tasks."),
        Theme::sans(13), Theme::ash, m_welcome);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    column->addLayout(texts);

    m_suggestionBox = new QWidget(m_welcome);
    m_suggestionBox->setMaximumWidth(620);
    m_suggestionGrid = new QGridLayout(m_suggestionBox);
    m_suggestionGrid->setContentsMargins(0, 0, 0, 0);
    m_suggestionGrid->setSpacing(suggestionGap);
    for (const AgentPageModel::Suggestion &s : AgentPageModel::suggestions()) {
        auto *button = new TextButton(s.label, runnerSuggestionLook(), m_suggestionBox);
        button->setMinimumWidth(suggestionMinWidth);
        button->setMaximumWidth(suggestionMaxWidth);
        // The line is copied into the handler. Pressing the button submits it directly, and the
        // text standing in the composer is not what gets sent.
        const QString line = s.promptText;
        connect(button, &QAbstractButton::clicked, this, [this, line] { m_model->submit(line); });
        m_suggestions.append(button);
    }
    // Puts the buttons into the grid for the first time. It has to come after the loop, as it
    // places only the buttons already in the list; resizeEvent repeats it for later widths.
    layoutSuggestions();
    column->addWidget(m_suggestionBox, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // In a short window, under a header grown by many phones, the welcome
    // scrolls rather than squeezing its text or the header above it.
    m_welcomePage = new QScrollArea(this);
    m_welcomePage->setFrameShape(QFrame::NoFrame);
    m_welcomePage->setWidgetResizable(true);
    m_welcomePage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_welcomePage->viewport()->setAutoFillBackground(false);
    m_welcome->setAutoFillBackground(false);
    m_welcomePage->setWidget(m_welcome);
    // The stack's page is the scroll area around the welcome, not the welcome widget itself.
    // showsWelcome and syncContent therefore compare and select m_welcomePage.
    return m_welcomePage;
}

QWidget *AgentPageRunner::buildStream() {
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *column = new ScrollColumn;
    m_content = column;
    m_content->setAutoFillBackground(false);
    m_contentLayout = column->rows();
    m_contentLayout->setContentsMargins(16, 16, 16, 16);
    m_contentLayout->setSpacing(14);

    m_traceCard = new QWidget(m_content);
    Surface::apply(m_traceCard, Theme::panel, 10, Theme::line);
    auto *card = new QVBoxLayout(m_traceCard);
    card->setContentsMargins(12, 12, 12, 12);
    card->setSpacing(6);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(Icons::label(QStringLiteral(SYM("cpu.fill")), Theme::signal, 10, m_traceCard));
    // The heading names the chosen phone: a long name wraps in the card.
    m_traceHeading = new WrapLabel(QString(), Theme::mono(9.5, QFont::Bold), Theme::signal, m_traceCard);
    heading->addWidget(m_traceHeading, 1);
    card->addLayout(heading);
    m_feed = new StepFeed(m_traceCard);
    card->addWidget(m_feed);
    m_contentLayout->addWidget(m_traceCard);
    // The end the automatic scrolls go to.
    auto *bottom = new QWidget(m_content);
    bottom->setObjectName(QStringLiteral("agent-steps-bottom"));
    bottom->setFixedHeight(1);
    m_contentLayout->addWidget(bottom);
    m_contentLayout->addStretch(1);

    // Rows are keyed by message id. Each row made here is a ChatBubbleRow, and bubbleRows relies
    // on that when it casts them back without a check.
    m_bubbles = std::make_unique<KeyedRows<ChatBubbleMessage>>(
        m_contentLayout, 0,
        KeyedRows<ChatBubbleMessage>::Ops{
            [](const ChatBubbleMessage &m) { return m.id; },
            [](const ChatBubbleMessage &a, const ChatBubbleMessage &b) { return a == b; },
            [this](const ChatBubbleMessage &m) -> QWidget * {
                auto *row = new ChatBubbleRow(m, ChatBubbleRow::Form::page, m_content);
                // The id is copied because the message is only a reference passed to this call,
                // while the handler runs whenever the button is pressed later.
                const QString id = m.id;
                connect(row, &ChatBubbleRow::useInComposerClicked, this, [this, id] { m_model->useInComposer(id); });
                // No id goes along: the model sends the newest line the operator wrote in the
                // thread, whichever bubble's retry was pressed.
                connect(row, &ChatBubbleRow::retryClicked, this, [this] { m_model->retry(); });
                // A new row takes its mark here, since syncLoaded runs only when the copied id
                // changes and would miss rows made after that.
                row->setLoaded(m_model->copiedMessageId() == id);
                return row;
            },
            // Bubbles never change once made.
            [](QWidget *, const ChatBubbleMessage &) {},
        });
    m_scroll->setWidget(m_content);
    return m_scroll;
}

QWidget *AgentPageRunner::buildComposer() {
    auto *card = new RoundedBox(Theme::panel, Theme::line, 16, this);
    card->setObjectName(QStringLiteral("composer"));
    auto *inside = new QVBoxLayout(card);
    inside->setContentsMargins(14, 14, 14, 14);
    inside->setSpacing(10);
    m_prompt = new GrowingTextEdit(1, 4, true, kPromptCharacters, card);
    m_prompt->setFont(Theme::sans(13));
    m_prompt->setPlaceholderText(QStringLiteral(
        "Ask anything, teleport GPS location (e.g. SoHo, Miami, London), or tell a phone what to do…"));
    AgentBits::stylePrompt(m_prompt, Theme::bone);
    // Typing goes to the model first. Its promptChanged then runs syncComposer, which decides
    // again whether Save, All ready and the run button are enabled, so nothing else has to be
    // updated here.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] { m_model->setPrompt(m_prompt->text()); });
    connect(m_prompt, &GrowingTextEdit::submitted, this, [this] { m_model->submitFromReturn(); });
    inside->addWidget(m_prompt);
    inside->addWidget(m_prompt->makeNoteLabel(card));

    // The controls: the quick chips and the switches lead, Save, All ready
    // and the run button close the line at the right. Where one line is
    // too narrow for them (the library open beside a small window) the
    // leading part wraps and the closing part moves under it, whole.
    m_controls = new QBoxLayout(QBoxLayout::LeftToRight);
    m_controls->setSpacing(10);
    m_controlsLead = new QWidget(card);
    auto *lead = new FlowLayout(m_controlsLead, 10, 8);
    lead->setContentsMargins(0, 0, 0, 0);
    m_controlsEnd = new QWidget(card);
    auto *controls = new QHBoxLayout(m_controlsEnd);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(10);
    // The stretch keeps the three buttons at the right edge in both arrangements, beside the
    // leading part or below it.
    controls->addStretch(1);
    for (const AgentPageModel::Suggestion &s : AgentPageModel::quickChips()) {
        auto *chip = new TextButton(s.label, runnerChipLook(), m_controlsLead);
        const QString line = s.promptText;
        connect(chip, &QAbstractButton::clicked, this, [this, line] { m_model->submit(line); });
        lead->addWidget(chip);
        m_quick.append(chip);
    }
    auto *divider = new Hairline(true, m_controlsLead);
    divider->setFixedHeight(14);
    lead->addWidget(divider);
    m_dryRun = AgentBits::smallSwitch(QStringLiteral("Dry run"), m_controlsLead);
    connect(m_dryRun, &QAbstractButton::toggled, this, [this](bool on) { m_model->setDryRun(on); });
    lead->addWidget(m_dryRun);
    m_confirm = AgentBits::smallSwitch(QStringLiteral("Confirm"), m_controlsLead);
    connect(m_confirm, &QAbstractButton::toggled, this, [this](bool on) { m_model->setApprove(on); });
    lead->addWidget(m_confirm);

    auto *save = labelButton(QStringLiteral("Save"), QStringLiteral(SYM("tray.and.arrow.down")), m_controlsEnd);
    Theme::quietButtonStyle(save);
    // Only opens the save sheet by setting the model's saving state; nothing is stored by this
    // press.
    connect(save, &QAbstractButton::clicked, this, [this] { m_model->setSaving(true); });
    m_save = save;
    controls->addWidget(save);
    auto *allReady = labelButton(QString(), QStringLiteral(SYM("square.stack.3d.up.fill")), m_controlsEnd);
    Theme::plainButtonStyle(allReady);
    connect(allReady, &QAbstractButton::clicked, this, [this] { m_model->startAllReady(); });
    m_allReady = allReady;
    controls->addWidget(allReady);
    m_run = new RunButton(26, m_controlsEnd);
    connect(m_run, &QAbstractButton::clicked, this, [this] { m_model->submit(); });
    // Return and the keypad's Enter are different keys in Qt, so each gets a shortcut. They work
    // while the focus is in the runner or one of its children, and they click the run button so
    // that keys and mouse take the same path. They are kept in a list for syncComposer to switch
    // off while saving.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_run->isEnabled())
                m_run->click();
        });
        m_runKeys.append(shortcut);
    }
    controls->addWidget(m_run);
    m_controls->addWidget(m_controlsLead);
    m_controls->addWidget(m_controlsEnd, 1);
    inside->addLayout(m_controls);
    return card;
}

void AgentPageRunner::fitComposerControls() {
    // The card's width: the runner's less the card's inset and padding.
    const int room = width() - 2 * 14 - 2 * 14;
    // Compares the leading part at its preferred width, the spacing and the closing part at its
    // minimum with the room inside the card. A runner 900 wide has 900 - 28 - 28 = 844 for them;
    // if they need 845, the closing part goes below.
    const int oneLine =
        m_controlsLead->sizeHint().width() + m_controls->spacing() + m_controlsEnd->minimumSizeHint().width();
    const auto direction = room >= oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_controls->direction() != direction)
        m_controls->setDirection(direction);
}

void AgentPageRunner::syncTitle() { TextLabel::setShown(m_title, m_model->activeTitle()); }

void AgentPageRunner::syncHeaderReadout() {
    if (const auto readout = m_model->lastRunReadout()) {
        m_readout->setText(readout->text);
        // The help is turned from plain text into rich text, so any markup characters in it are
        // shown as written and a long text can wrap in the tooltip. It is capped before the
        // conversion, so that the cut is made in the text and not in the markup. Empty help clears
        // an older tooltip.
        m_readout->setToolTip(readout->help.isEmpty()
                                  ? QString()
                                  : Qt::convertFromPlainText(ShownText::capped(readout->help), Qt::WhiteSpaceNormal));
        m_readout->show();
    } else {
        m_readout->hide();
    }
    m_deviceName->setFullText(PhoneName::shown(m_model->device(), m_model->deviceKey()));
    m_deviceName->setVisible(!m_model->device().isEmpty());
    syncPhase();
}

void AgentPageRunner::syncPhase() {
    // Without a phase the pill is only hidden and keeps its last one, which is not seen. When a
    // phase returns it is set before the pill is shown again.
    const std::optional<RunPhase> phase = m_model->currentPhase();
    if (phase)
        m_pill->setPhase(*phase);
    m_pill->setVisible(phase.has_value());
}

// Chips are reused by position, not by phone. With five chips and three phones the last two are
// deleted; with three chips and four phones one is added at index 3. A chip may therefore stand
// for another phone after each sync, so its label, tint, selection, help and action are all set
// again every time. While the model has no device key, no chip is selected.
void AgentPageRunner::syncDevices() {
    const QList<DeviceInfo> &fleet = m_model->farm().devices();
    m_noDevices->setVisible(fleet.isEmpty());
    while (m_chips.size() > fleet.size())
        delete m_chips.takeLast();
    for (qsizetype i = 0; i < fleet.size(); ++i) {
        const DeviceInfo &d = fleet[i];
        if (i == m_chips.size()) {
            auto *chip = new Chip(PhoneName::shown(d), false, Theme::statusColor(d.status), {}, m_chipRow->parentWidget());
            m_chipRow->addWidget(chip);
            m_chips.append(chip);
        }
        Chip *chip = m_chips[i];
        chip->setLabel(PhoneName::shown(d));
        chip->setTint(Theme::statusColor(d.status));
        // The chip pressed is the phone chosen, even where another phone
        // has the same name.
        chip->setSelected(!m_model->deviceKey().isEmpty() && d.key == m_model->deviceKey());
        // Model and state come from the farm, shown as written; a name cut
        // short by the chip's width leads its hover help.
        chip->setHelp(d.model + QStringLiteral(" — ") + d.status);
        // The key is copied because the fleet list the reference points into can change before the
        // chip is pressed.
        const QString key = d.key;
        chip->setAction([this, key] { m_model->chooseDevice(key); });
    }
    // The chips' lines changed: the area takes the height they need now.
    m_chipArea->updateGeometry();
}

void AgentPageRunner::syncBanner() {
    // Both the waiting calls and the read error are handed over before the banner is asked whether
    // it has content, so the box follows the new state.
    m_banner->setPending(m_model->pending());
    m_banner->setReadError(m_model->pendingReadError());
    m_bannerBox->setVisible(m_banner->hasContent());
}

void AgentPageRunner::syncRunError() {
    AgentBits::showRunError(m_runErrorBox, m_runError, m_model->runError());
}

bool AgentPageRunner::showsWelcome() const { return m_middle->currentWidget() == m_welcomePage; }

void AgentPageRunner::syncContent() {
    // The welcome needs both lists empty: steps without any message already bring up the stream,
    // and so does a message without steps.
    const bool empty = m_model->activeMessages().isEmpty() && m_model->steps().isEmpty();
    m_middle->setCurrentWidget(empty ? m_welcomePage : m_scroll);
}

void AgentPageRunner::syncSteps() {
    const QList<AgentStep> &steps = m_model->steps();
    const bool wasShown = !showsWelcome();
    m_feed->setSteps(steps);
    const std::optional<ListFailure> notice = m_model->tracker().stepsNotice();
    m_feed->setNotice(notice);
    m_traceHeading->setFullText(m_model->traceHeading());
    // A notice keeps the card visible even without steps, so a failure of the step list is not
    // hidden together with the empty list.
    m_traceCard->setVisible(!steps.isEmpty() || notice);
    const std::optional<QString> last = m_feed->lastId();
    // Only a new last line scrolls, and not the list the stream first appears with.
    if (last != m_lastStepId && wasShown)
        follow(100, false);
    // Remembered even when nothing scrolled. A list that arrived behind the welcome would
    // otherwise count as new at the next sync and scroll then.
    m_lastStepId = last;
}

QList<ChatBubbleRow *> AgentPageRunner::bubbleRows() const {
    QList<ChatBubbleRow *> rows;
    for (int i = 0; i < m_bubbles->count(); ++i)
        rows.append(static_cast<ChatBubbleRow *>(m_bubbles->row(i)));
    return rows;
}

void AgentPageRunner::syncBubbles() {
    const QList<ChatBubbleMessage> chat = m_model->activeMessages();
    const bool wasShown = !showsWelcome();
    m_bubbles->sync(chat);
    const std::optional<QString> last = chat.isEmpty() ? std::nullopt : std::optional<QString>(chat.last().id);
    // Scrolls only when there is a last bubble, its id differs from the one seen before, and the
    // stream was already up. An empty thread just clears the remembered id.
    if (last != m_lastBubbleId && wasShown && last)
        follow(150, true);
    m_lastBubbleId = last;
}

void AgentPageRunner::syncLoaded() {
    // At most the row with the copied id is marked. When nothing has been copied the optional is
    // empty, equals no id, and each row loses its mark.
    for (ChatBubbleRow *row : bubbleRows())
        row->setLoaded(m_model->copiedMessageId() == row->message().id);
}

void AgentPageRunner::syncComposer() {
    AgentBits::showPrompt(m_prompt, m_model->prompt());
    // The blockers last to the end of the method. Without them setting the switches from the model
    // would emit toggled and write the same values back to the model while it is being read.
    const QSignalBlocker dry(m_dryRun);
    const QSignalBlocker confirm(m_confirm);
    m_dryRun->setChecked(m_model->dryRun());
    m_confirm->setChecked(m_model->approve());
    // Confirm can be changed only while dry run is off. Its checked state still shows the model's
    // value, so the choice is kept and visible during a dry run.
    m_confirm->setEnabled(!m_model->dryRun());
    m_save->setEnabled(!m_model->promptEmpty());
    m_allReady->setText(QStringLiteral("All ready (") + QString::number(m_model->readyCount()) + QLatin1Char(')'));
    m_allReady->setVisible(m_model->allReadyShown());
    m_allReady->setEnabled(m_model->sendEnabled());
    m_run->setEnabled(m_model->sendEnabled());
    m_run->setHeld(m_model->busy());
    // The save sheet takes the same keys for itself while it is open.
    for (QShortcut *keys : std::as_const(m_runKeys))
        keys->setEnabled(!m_model->saving());
    // Has to come last: the count in the All ready label and the button's visibility change the
    // width the closing part needs, which can decide between one line and two.
    fitComposerControls();
}

// Both layouts are chosen from width(), which already holds the new size when this event arrives.
void AgentPageRunner::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutSuggestions();
    fitComposerControls();
}

void AgentPageRunner::layoutSuggestions() {
    // At most two columns; one when the pane cannot hold two side by side.
    const int room = std::min(620, width() - 48);
    // The room is the pane less the welcome's margins of 24 on each side, at most the box's 620. A
    // pane 516 wide leaves 468 and gets two columns; at 515 it leaves 467 and gets one.
    const int columns = room >= 2 * suggestionMinWidth + suggestionGap ? 2 : 1;
    // Most resizes do not cross that limit, and then the grid is left as it is.
    if (columns == m_suggestionColumns)
        return;
    m_suggestionColumns = columns;
    for (QAbstractButton *b : std::as_const(m_suggestions))
        m_suggestionGrid->removeWidget(b);
    // Fills row by row: with two columns the button at index 3 goes to row 1, column 1; with one
    // column it goes to row 3, column 0.
    for (int i = 0; i < m_suggestions.size(); ++i)
        m_suggestionGrid->addWidget(m_suggestions[i], i / columns, i % columns);
}

// New steps come here with 100 ms and no easing, new bubbles with 150 ms and an ease-out. The
// signal is emitted before the scroll is started, so a listener must not take it to mean that the
// end has been reached.
void AgentPageRunner::follow(int ms, bool easeOut) {
    Q_EMIT followed();
    AgentBits::followToEnd(m_scroll, ms, easeOut);
}

} // namespace tovrel
