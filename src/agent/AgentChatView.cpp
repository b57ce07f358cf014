#include "agent/AgentChatView.h"

#include "agent/AgentBits.h"
#include "agent/AgentChatModel.h"
#include "agent/AgentRunTracker.h"
#include "agent/ApprovalBanner.h"
#include "agent/ApprovalPoll.h"
#include "agent/ChatBubbleRow.h"
#include "agent/GrowingTextEdit.h"
#include "agent/RoundedBox.h"
#include "agent/RunButton.h"
#include "agent/RunPhasePill.h"
#include "agent/StepFeed.h"
#include "agent/TextButton.h"
#include "core/Clock.h"
#include "core/ShownText.h"
#include "design/ElidingLabel.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/KeyedRows.h"
#include "design/ScrollColumn.h"
#include "design/Surface.h"
#include "design/SwitchToggle.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/WrapLabel.h"
#include "farm/PhoneName.h"
#include "publishing/SmallSpinner.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace tovrel {

namespace {

QHBoxLayout *hbox(int spacing, QMargins margins = {}) {
    auto *l = new QHBoxLayout;
    l->setSpacing(spacing);
    l->setContentsMargins(margins);
    return l;
}

TextButton::Look quickChipLook() {
    TextButton::Look look;
    look.font = Theme::mono(9, QFont::DemiBold);
    look.color = Theme::bone;
    look.fill = Theme::ink;
    look.padH = 7;
    look.padV = 3;
    return look;
}

TextButton::Look suggestionLook() {
    TextButton::Look look;
    look.font = Theme::sans(11, QFont::Medium);
    look.color = Theme::bone;
    look.trailingSymbol = QStringLiteral(SYM("arrow.up.right"));
    look.trailingColor = Theme::signal;
    look.symbolSize = 9;
    look.fill = Theme::panel;
    look.edge = Theme::line;
    look.padH = 12;
    look.padV = 7;
    look.stretchText = true;
    return look;
}

} // namespace

AgentChatView::AgentChatView(FarmClient &farm, const QString &deviceName, const std::optional<QString> &deviceKey,
                             QWidget *parent)
    : AgentChatView(AgentChatModel::create(farm, deviceName, deviceKey, Clock::system(), Sleeper::system()), parent) {}

AgentChatView::AgentChatView(std::shared_ptr<AgentChatModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)) {
    build();
    AgentChatModel *m = m_model.get();
    connect(m, &AgentChatModel::deviceNameChanged, this, [this] {
        syncHeader();
        syncBanner();
        syncInvitation();
        syncInput();
    });
    connect(m, &AgentChatModel::promptChanged, this, &AgentChatView::syncInput);
    connect(m, &AgentChatModel::switchesChanged, this, &AgentChatView::syncInput);
    connect(m, &AgentChatModel::runStateChanged, this, [this] {
        syncInput();
        syncRunError();
        syncPhase();
    });
    connect(m, &AgentChatModel::stepsChanged, this, [this] {
        syncSteps();
        syncContent();
        syncHeader();
    });
    connect(m, &AgentChatModel::pendingChanged, this, [this] {
        syncBanner();
        syncPhase();
    });
    connect(m, &AgentChatModel::chatChanged, this, [this] {
        syncBubbles();
        syncContent();
        syncHeader();
    });
    connect(m, &AgentChatModel::copiedChanged, this, &AgentChatView::syncLoaded);
    connect(m, &AgentChatModel::polled, this, &AgentChatView::syncPhase);
    syncHeader();
    syncBanner();
    syncInvitation();
    syncSteps();
    syncBubbles();
    syncContent();
    syncInput();
    syncRunError();
}

AgentChatView::~AgentChatView() {
    // The polls end with the panel; the model itself may live on while work
    // the operator started finishes.
    m_model->stop();
}

void AgentChatView::setDeviceName(const QString &name) { m_model->setDeviceName(name); }

void AgentChatView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_model->start();
}

void AgentChatView::build() {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new Hairline(false, this));
    m_bannerBox = new QWidget(this);
    auto *bannerPad = new QVBoxLayout(m_bannerBox);
    bannerPad->setContentsMargins(14, 8, 14, 8);
    m_banner = new ApprovalBanner(m_bannerBox);
    m_banner->setClock(m_model->clock());
    bannerPad->addWidget(m_banner);
    connect(m_banner, &ApprovalBanner::answered, this,
            [this](const QString &id, bool approve) { m_model->answer(id, approve); });
    root->addWidget(m_bannerBox);

    m_middle = new QStackedWidget(this);
    m_middle->addWidget(buildInvitation());
    m_middle->addWidget(buildLog());
    root->addWidget(m_middle, 1);
    root->addWidget(new Hairline(false, this));
    root->addWidget(buildInput());
}

QLabel *AgentChatView::titleLabel() const { return m_title; }

QLabel *AgentChatView::invitationTitle() const { return m_inviteTitle; }

QWidget *AgentChatView::buildHeader() {
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    row->addWidget(
        Icons::label(QStringLiteral(SYM("bubble.left.and.bubble.right.fill")), Theme::signal, 11, header));
    // It carries the phone's name, of any length: cut with an ellipsis and
    // whole on hover rather than cut mid-letter by the header's edge.
    m_title = new ElidingLabel(QString(), Theme::sans(10, QFont::DemiBold), Theme::textSecondary, header);
    row->addWidget(m_title);
    m_pill = new RunPhasePill(RunPhase::waiting, header);
    m_pill->hide();
    row->addWidget(m_pill);
    row->addStretch(1);
    m_readout = TextLabel::make(QString(), Theme::mono(10), Theme::textSecondary, header);
    row->addWidget(m_readout);
    TextButton::Look look;
    look.font = Theme::mono(9.5, QFont::Medium);
    look.color = Theme::ash;
    auto *clear = new TextButton(QStringLiteral("Clear"), look, header);
    connect(clear, &QAbstractButton::clicked, this, [this] { m_model->clearChat(); });
    m_clear = clear;
    row->addWidget(clear);
    return header;
}

QWidget *AgentChatView::buildInvitation() {
    m_invitation = new QWidget(this);
    auto *column = new QVBoxLayout(m_invitation);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addStretch(1);
    auto *circle = new RoundedBox(Theme::faded(Theme::signal, 0.14), Qt::transparent, 22, m_invitation);
    circle->setFixedSize(44, 44);
    auto *circleLayout = new QVBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    m_inviteIcon = new QLabel(circle);
    m_inviteIcon->setAlignment(Qt::AlignCenter);
    circleLayout->addWidget(m_inviteIcon);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    // It names the phone, which may be one long word: the title wraps
    // anywhere in it rather than run past the panel's edge.
    m_inviteTitle = new WrapLabel(QString(), Theme::sans(15, QFont::DemiBold), Theme::textPrimary, m_invitation);
    m_inviteTitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_inviteTitle);
    m_inviteSubtitle = TextLabel::make(
        QStringLiteral("Teleport GPS locations, start walking routes, or run autonomous vision gestures."),
        Theme::sans(11), Theme::textSecondary, m_invitation);
    m_inviteSubtitle->setAlignment(Qt::AlignHCenter);
    m_inviteSubtitle->setWordWrap(true);
    column->addWidget(m_inviteSubtitle);
    m_inviteChips = new QWidget(m_invitation);
    auto *chips = new QVBoxLayout(m_inviteChips);
    chips->setContentsMargins(0, 4, 0, 0);
    chips->setSpacing(6);
    for (const AgentChatModel::Suggestion &s : AgentChatModel::suggestions()) {
        auto *chip = new TextButton(s.label, suggestionLook(), m_inviteChips);
        const QString line = s.promptText;
        connect(chip, &QAbstractButton::clicked, this, [this, line] { m_model->submit(line); });
        chips->addWidget(chip, 0, Qt::AlignHCenter);
        m_suggestions.append(chip);
    }
    // One width for all, the arrows lined up at the right edge.
    int widest = 0;
    for (QAbstractButton *chip : std::as_const(m_suggestions))
        widest = std::max(widest, chip->sizeHint().width());
    for (QAbstractButton *chip : std::as_const(m_suggestions))
        chip->setFixedWidth(widest);
    column->addWidget(m_inviteChips, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return m_invitation;
}

QWidget *AgentChatView::buildLog() {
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
    m_contentLayout->setContentsMargins(12, 12, 12, 12);
    m_contentLayout->setSpacing(10);

    m_stepsBox = new QWidget(m_content);
    Surface::apply(m_stepsBox, Theme::panel, 10, Theme::line);
    auto *box = new QVBoxLayout(m_stepsBox);
    box->setContentsMargins(10, 10, 10, 10);
    box->setSpacing(4);
    m_stepsHeading = TextLabel::make(QString(), Theme::mono(9, QFont::Bold), Theme::signal, m_stepsBox);
    box->addWidget(m_stepsHeading);
    box->addSpacing(2);
    m_feed = new StepFeed(m_stepsBox);
    box->addWidget(m_feed);
    m_contentLayout->addWidget(m_stepsBox);
    // The end of the log the automatic scrolls go to.
    auto *bottom = new QWidget(m_content);
    bottom->setObjectName(QStringLiteral("agent-chat-steps-bottom"));
    bottom->setFixedHeight(1);
    m_contentLayout->addWidget(bottom);
    m_contentLayout->addStretch(1);

    m_bubbles = std::make_unique<KeyedRows<ChatBubbleMessage>>(
        m_contentLayout, 0,
        KeyedRows<ChatBubbleMessage>::Ops{
            [](const ChatBubbleMessage &m) { return m.id; },
            [](const ChatBubbleMessage &a, const ChatBubbleMessage &b) { return a == b; },
            [this](const ChatBubbleMessage &m) -> QWidget * {
                auto *row = new ChatBubbleRow(m, m_content);
                const QString id = m.id;
                connect(row, &ChatBubbleRow::useInComposerClicked, this, [this, id] { m_model->useInComposer(id); });
                connect(row, &ChatBubbleRow::retryClicked, this, [this] { m_model->retry(); });
                row->setLoaded(m_model->copiedChatMsgId() == id);
                return row;
            },
            // Bubbles never change once made.
            [](QWidget *, const ChatBubbleMessage &) {},
        });
    m_scroll->setWidget(m_content);
    return m_scroll;
}

QWidget *AgentChatView::buildInput() {
    auto *area = new QWidget(this);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    m_runErrorBox = new QWidget(area);
    auto *errorLayout = new QVBoxLayout(m_runErrorBox);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_runErrorBox);

    auto *card = new RoundedBox(Theme::panel, Theme::line, 14, area);
    auto *inside = new QVBoxLayout(card);
    inside->setContentsMargins(10, 10, 10, 10);
    inside->setSpacing(8);
    m_prompt = new GrowingTextEdit(1, 3, true, kPromptCharacters, card);
    m_prompt->setFont(Theme::sans(12));
    m_prompt->setPlaceholderText(QStringLiteral("Ask anything, teleport GPS, or tell this phone what to do…"));
    AgentBits::stylePrompt(m_prompt, Theme::textPrimary);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] { m_model->setPrompt(m_prompt->text()); });
    connect(m_prompt, &GrowingTextEdit::submitted, this, [this] { m_model->submitFromReturn(); });
    inside->addWidget(m_prompt);
    inside->addWidget(m_prompt->makeNoteLabel(card));

    auto *controls = hbox(8);
    for (const AgentChatModel::Suggestion &s : AgentChatModel::quickChips()) {
        auto *chip = new TextButton(s.label, quickChipLook(), card);
        const QString line = s.promptText;
        connect(chip, &QAbstractButton::clicked, this, [this, line] { m_model->submit(line); });
        controls->addWidget(chip);
        m_quick.append(chip);
    }
    m_dryRun = AgentBits::smallSwitch(QStringLiteral("Dry run"), card);
    connect(m_dryRun, &QAbstractButton::toggled, this, [this](bool on) { m_model->setDryRun(on); });
    controls->addWidget(m_dryRun);
    m_confirm = AgentBits::smallSwitch(QStringLiteral("Confirm"), card);
    m_confirm->setToolTip(QStringLiteral("Pause each gesture for your approval before it fires."));
    connect(m_confirm, &QAbstractButton::toggled, this, [this](bool on) { m_model->setApprove(on); });
    controls->addWidget(m_confirm);
    controls->addStretch(1);
    auto *run = new RunButton(22, card);
    connect(run, &QAbstractButton::clicked, this, [this] { m_model->submit(); });
    m_run = run;
    controls->addWidget(run);
    inside->addLayout(controls);
    column->addWidget(card);
    return area;
}

void AgentChatView::syncHeader() {
    m_title->setFullText(m_model->title());
    if (const auto readout = m_model->lastRunReadout()) {
        m_readout->setText(readout->text);
        m_readout->setToolTip(readout->help.isEmpty()
                                  ? QString()
                                  : Qt::convertFromPlainText(ShownText::capped(readout->help), Qt::WhiteSpaceNormal));
        m_readout->show();
    } else {
        m_readout->hide();
    }
    m_clear->setVisible(!m_model->chatMessages().isEmpty());
    syncPhase();
    // The header gives the title its room for the new name now, so the name
    // is cut (or not) against that room rather than the old name's.
    if (QLayout *row = m_title->parentWidget()->layout(); row && isVisible())
        row->activate();
}

void AgentChatView::syncPhase() {
    const std::optional<RunPhase> phase = m_model->currentPhase();
    if (phase)
        m_pill->setPhase(*phase);
    m_pill->setVisible(phase.has_value());
}

void AgentChatView::syncBanner() {
    m_banner->setPending(m_model->pendingForThisDevice());
    m_banner->setReadError(m_model->approvals().readError());
    m_bannerBox->setVisible(m_banner->hasContent());
}

void AgentChatView::syncInvitation() {
    const bool phone = !m_model->deviceName().isEmpty();
    const QString symbol = phone ? QStringLiteral(SYM("bubble.left.and.bubble.right.fill")) : QStringLiteral(SYM("phone.slash"));
    m_inviteIcon->setPixmap(Icons::pixmap(symbol, Theme::signal, 18, devicePixelRatioF()));
    m_inviteTitle->setFullText(phone ? QStringLiteral("Ask ") +
                                           ShownText::inSentence(PhoneName::shown(m_model->deviceName(),
                                                                                  m_model->resolvedDeviceKey())) +
                                           QStringLiteral(" anything.")
                                     : QStringLiteral("Waiting for this phone's info…"));
    m_inviteSubtitle->setVisible(phone);
    m_inviteChips->setVisible(phone);
}

bool AgentChatView::showsInvitation() const { return m_middle->currentWidget() == m_invitation; }

void AgentChatView::syncContent() {
    const bool empty = m_model->chatMessages().isEmpty() && m_model->steps().isEmpty();
    m_middle->setCurrentWidget(empty ? m_invitation : static_cast<QWidget *>(m_scroll));
}

void AgentChatView::syncSteps() {
    const QList<AgentStep> &steps = m_model->steps();
    const bool wasShown = !showsInvitation();
    m_feed->setSteps(steps);
    const std::optional<ListFailure> notice = m_model->tracker().stepsNotice();
    m_feed->setNotice(notice);
    m_stepsHeading->setText(QStringLiteral("VISION AGENT STEPS (") + QString::number(steps.size()) + QLatin1Char(')'));
    m_stepsBox->setVisible(!steps.isEmpty() || notice);
    const std::optional<QString> last = m_feed->lastId();
    // Only a new last line scrolls, and not the list the log first appears with.
    if (last != m_lastStepId && wasShown && last)
        follow(100, false);
    m_lastStepId = last;
}

QList<ChatBubbleRow *> AgentChatView::bubbleRows() const {
    QList<ChatBubbleRow *> rows;
    for (int i = 0; i < m_bubbles->count(); ++i)
        rows.append(static_cast<ChatBubbleRow *>(m_bubbles->row(i)));
    return rows;
}

void AgentChatView::syncBubbles() {
    const QList<ChatBubbleMessage> &chat = m_model->chatMessages();
    const bool wasShown = !showsInvitation();
    m_bubbles->sync(chat);
    const std::optional<QString> last = chat.isEmpty() ? std::nullopt : std::optional<QString>(chat.last().id);
    if (last != m_lastBubbleId && wasShown && last)
        follow(140, true);
    m_lastBubbleId = last;
}

void AgentChatView::syncLoaded() {
    for (ChatBubbleRow *row : bubbleRows())
        row->setLoaded(m_model->copiedChatMsgId() == row->message().id);
}

void AgentChatView::syncInput() {
    const bool input = m_model->inputEnabled();
    AgentBits::showPrompt(m_prompt, m_model->prompt());
    m_prompt->setEnabled(input);
    for (QAbstractButton *chip : std::as_const(m_quick))
        chip->setEnabled(input);
    for (QAbstractButton *chip : std::as_const(m_suggestions))
        chip->setEnabled(!m_model->deviceName().isEmpty());
    const QSignalBlocker dry(m_dryRun);
    const QSignalBlocker confirm(m_confirm);
    m_dryRun->setChecked(m_model->dryRun());
    m_dryRun->setEnabled(input);
    m_confirm->setChecked(m_model->approve());
    m_confirm->setEnabled(m_model->confirmEnabled());
    m_run->setEnabled(m_model->sendEnabled());
    static_cast<RunButton *>(m_run)->setHeld(m_model->runHeld());
}

void AgentChatView::syncRunError() {
    AgentBits::showRunError(m_runErrorBox, m_runError, m_model->runError());
}

void AgentChatView::follow(int ms, bool easeOut) {
    Q_EMIT followed();
    AgentBits::followToEnd(m_scroll, ms, easeOut);
}

} // namespace tovrel
