#include "agent/AgentPageLibrary.h"

#include "agent/AgentBits.h"
#include "agent/AgentPageModel.h"
#include "agent/TaskCard.h"
#include "agent/WindowedRows.h"
#include "design/WrapLabel.h"
#include "design/ButtonStyles.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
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
    // made for the tasks in view only and move from task to task as the
    // list scrolls.
    AgentPageModel *m = m_model.get();
    m_cards = new WindowedRows(
        WindowedRows::Ops{
            [m](int row) { return QString::number(m->tasks().at(row).id); },
            [m](QWidget *parent) -> QWidget * {
                // Each action takes the task the card shows when it is
                // pressed, as the last load has it; the model keeps itself
                // alive while the work runs.
                auto shown = std::make_shared<QPointer<TaskCard>>();
                auto latest = [m, shown]() {
                    const TaskInfo &t = (*shown)->task();
                    for (const TaskInfo &task : m->tasks()) {
                        if (task.id == t.id)
                            return task;
                    }
                    return t;
                };
                auto *card = new TaskCard(
                    TaskInfo(), {}, false, QString(), [m, latest] { return m->heldRunSaved(latest()); },
                    [m, latest](QString kind, double seconds) {
                        return m->heldSchedule(latest(), std::move(kind), seconds);
                    },
                    [m, latest] { return m->heldButtonTrigger(latest()); }, parent);
                *shown = card;
                return card;
            },
            [m](QWidget *w, int row) {
                const TaskInfo &t = m->tasks().at(row);
                static_cast<TaskCard *>(w)->setInputs(t, m->triggersFor(t.id), !m->device().isEmpty(), m->device());
            },
            // A card with trigger chips is a row higher than one without.
            [m](int row) { return m->triggersFor(m->tasks().at(row).id).isEmpty() ? 0 : 1; },
            // The popover belongs to the task it was opened for.
            [](const QWidget *w) { return static_cast<const TaskCard *>(w)->scheduling(); },
        },
        m_stack);
    m_cards->setSpacing(8);
    m_cards->setBottomMargin(8);
    m_stack->addWidget(m_cards);
    column->addWidget(m_stack, 1);

    connect(m_model.get(), &AgentPageModel::libraryChanged, this, &AgentPageLibrary::sync);
    connect(m_model.get(), &AgentPageModel::deviceChanged, this, &AgentPageLibrary::sync);
    sync();
}

AgentPageLibrary::~AgentPageLibrary() = default;

bool AgentPageLibrary::showsEmptyState() const { return !m_stack->isHidden() && m_stack->currentWidget() == m_empty; }

QList<TaskCard *> AgentPageLibrary::cards() const {
    QList<TaskCard *> out;
    for (QWidget *w : m_cards->shownRows())
        out.append(static_cast<TaskCard *>(w));
    return out;
}

TaskCard *AgentPageLibrary::cardAt(int row) {
    m_cards->scrollToRow(row);
    return static_cast<TaskCard *>(m_cards->widgetFor(row));
}

void AgentPageLibrary::sync() {
    m_cards->reset(int(m_model->tasks().size()));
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
