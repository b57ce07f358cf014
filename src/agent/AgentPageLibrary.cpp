#include "agent/AgentPageLibrary.h"

#include "agent/AgentBits.h"
#include "agent/AgentPageModel.h"
#include "agent/SteadyPress.h"
#include "agent/TaskCard.h"
#include "design/ButtonStyles.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/WindowedList.h"
#include "design/WrapLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovrel {

AgentPageLibrary::AgentPageLibrary(std::shared_ptr<AgentPageModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("AgentPageLibrary"));
    setFixedWidth(width);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bgPanel);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->addWidget(TextLabel::make(QStringLiteral("Tasks"), Theme::sans(16, QFont::DemiBold), Theme::textPrimary,
                                      this));
    header->addStretch(1);
    auto *refresh = new QToolButton(this);
    refresh->setIcon(Icons::icon(QStringLiteral(SYM("arrow.clockwise")), Theme::textSecondary));
    refresh->setToolTip(QStringLiteral("Refresh tasks"));
    refresh->setAccessibleName(QStringLiteral("Refresh tasks"));
    Theme::iconButtonStyle(refresh);
    connect(refresh, &QAbstractButton::clicked, this, [this] { m_model->refreshLibrary(); });
    m_refresh = refresh;
    header->addWidget(refresh);
    column->addLayout(header);

    // A failed load is never shown as an empty library.
    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("libraryFailure"));
    auto *failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(0, 4, 0, 4);
    failure->setSpacing(6);
    m_failureTitle = TextLabel::make(QString(), Theme::sans(12, QFont::Medium), Theme::textPrimary, m_failure);
    m_failureTitle->setWordWrap(true);
    failure->addWidget(m_failureTitle);
    m_failureReason = new WrapLabel(QString(), Theme::sans(11), Theme::quarantined, m_failure);
    m_failureReason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failure->addWidget(m_failureReason);
    auto *retry = new QPushButton(QStringLiteral("Retry"), m_failure);
    retry->setAutoDefault(false);
    connect(retry, &QAbstractButton::clicked, this, [this] { m_model->refreshLibrary(); });
    m_retry = retry;
    failure->addWidget(retry, 0, Qt::AlignLeft);
    column->addWidget(m_failure);

    m_stack = new QStackedWidget(this);
    m_empty = new QWidget(m_stack);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setSpacing(6);
    empty->addStretch(1);
    empty->addWidget(Icons::label(QStringLiteral(SYM("tray")), Theme::textSecondary, 28, m_empty), 0,
                     Qt::AlignHCenter);
    QLabel *none = TextLabel::make(QStringLiteral("No saved tasks"), Theme::sans(12, QFont::Medium),
                                   Theme::textPrimary, m_empty);
    none->setAlignment(Qt::AlignHCenter);
    empty->addWidget(none);
    QLabel *hint = TextLabel::make(QStringLiteral("Run something, then Save it to build a library."), Theme::sans(11),
                                   Theme::textSecondary, m_empty);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    empty->addWidget(hint);
    empty->addStretch(1);
    m_stack->addWidget(m_empty);

    // Thousands of saved tasks cost what a screen of cards costs: cards are
    // made for the tasks in and near view only.
    m_cards = new WindowedList(Qt::Vertical);
    m_cards->setSpacing(8);
    m_cards->setContentsMargins(0, 0, 0, 8);
    // The popover belongs to the task it was opened for: its card stays.
    m_cards->setOps({[](const QWidget *w) { return static_cast<const TaskCard *>(w)->scheduling(); }, {}, {}, {}});
    m_cards->setClock(m_model->clock());
    m_area = m_cards->ownScrollArea(m_stack);
    m_stack->addWidget(m_area);
    column->addWidget(m_stack, 1);

    connect(m_model.get(), &AgentPageModel::libraryChanged, this, &AgentPageLibrary::sync);
    connect(m_model.get(), &AgentPageModel::deviceChanged, this, &AgentPageLibrary::sync);
    sync();
}

AgentPageLibrary::~AgentPageLibrary() = default;

bool AgentPageLibrary::showsEmptyState() const { return !m_stack->isHidden() && m_stack->currentWidget() == m_empty; }

QList<TaskCard *> AgentPageLibrary::cards() const {
    QList<TaskCard *> out;
    for (QWidget *w : m_cards->madeRows())
        out.append(static_cast<TaskCard *>(w));
    return out;
}

TaskCard *AgentPageLibrary::cardAt(int row) {
    m_cards->scrollToRow(row);
    return static_cast<TaskCard *>(m_cards->madeRow(row));
}

namespace {

// What a card shows of its task.
struct CardInputs {
    TaskInfo task;
    QList<TriggerInfo> triggers;
    bool canRun = false;
    QString device;
    bool operator==(const CardInputs &) const = default;
};

} // namespace

void AgentPageLibrary::syncCards() {
    AgentPageModel *m = m_model.get();
    const WindowedList *list = m_cards;
    // A card is its task's for as long as it lives, so each action takes
    // that task as the last load has it; the model keeps itself alive while
    // the work runs. Run starts the agent on a phone: a press counts only
    // on a card that had shown in its place for a moment, never on one a
    // reload just put under the pointer.
    const auto make = [m, list](const CardInputs &in) -> QWidget * {
        auto card = std::make_shared<QPointer<TaskCard>>();
        const TaskInfo first = in.task;
        auto latest = [card, first] { return *card ? (*card)->task() : first; };
        auto *made = new TaskCard(
            in.task, in.triggers, in.canRun, in.device, [m, latest] { return m->heldRunSaved(latest()); },
            [m, latest](QString kind, double seconds) { return m->heldSchedule(latest(), std::move(kind), seconds); },
            [m, latest] { return m->heldButtonTrigger(latest()); });
        *card = made;
        SteadyPress::guard(made->runButton(), *list);
        return made;
    };
    const auto update = [](QWidget *w, const CardInputs &, const CardInputs &now) {
        static_cast<TaskCard *>(w)->setInputs(now.task, now.triggers, now.canRun, now.device);
        return true;
    };
    QList<ListRow> rows;
    rows.reserve(m->tasks().size());
    for (const TaskInfo &t : m->tasks()) {
        CardInputs in{t, m->triggersFor(t.id), !m->device().isEmpty(), m->device()};
        // A card with trigger chips is a line longer than one without.
        const int shape = in.triggers.isEmpty() ? 0 : 1;
        rows.append(ListRow::of<CardInputs>(QString::number(t.id), std::move(in), make, update).withShape(shape));
    }
    m_cards->setRows(rows);
}

void AgentPageLibrary::sync() {
    syncCards();
    m_stack->setCurrentIndex(m_model->tasks().isEmpty() ? 0 : 1);
    const std::optional<QString> &tasksError = m_model->tasksError();
    const std::optional<QString> &triggersError = m_model->triggersError();
    // No list came: nothing is known about what the farm holds, so neither
    // the empty state nor an empty list shows.
    m_stack->setVisible(!tasksError);
    m_failure->setVisible(tasksError || triggersError);
    if (tasksError) {
        m_failureTitle->setText(QStringLiteral("Could not load the task list"));
        m_failureReason->setFullText(*tasksError);
    } else if (triggersError) {
        m_failureTitle->setText(QStringLiteral("Could not load the triggers"));
        m_failureReason->setFullText(*triggersError);
    }
}

} // namespace tovrel
