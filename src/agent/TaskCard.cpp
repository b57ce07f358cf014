#include "agent/TaskCard.h"

#include "agent/AgentBits.h"
#include "agent/RoundedBox.h"
#include "agent/SchedulePopover.h"
#include "agent/TextButton.h"
#include "core/ShownText.h"
#include "design/Fmt.h"
#include "design/Icons.h"
#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tovrel {

namespace {

TextButton *action(const QString &title, const QString &symbol, QWidget *parent) {
    TextButton::Look look;
    look.font = Theme::sans(11);
    look.color = Theme::accent;
    look.leadingSymbol = symbol;
    return new TextButton(title, look, parent);
}

// Runs an awaited action of the page; the card may be gone when it ends.
QCoro::Task<void> awaitAction(TaskCard::Action act) {
    if (!act)
        co_return;
    QCoro::Task<void> work = act();
    co_await std::move(work);
}

} // namespace

TaskCard::TaskCard(TaskInfo task, QList<TriggerInfo> triggers, bool canRun, QString device, Action onRun,
                   ScheduleAction onSchedule, Action onButton, QWidget *parent)
    : QWidget(parent), m_task(std::move(task)), m_triggers(std::move(triggers)), m_canRun(canRun),
      m_device(std::move(device)), m_onRun(std::move(onRun)), m_onSchedule(std::move(onSchedule)),
      m_onButton(std::move(onButton)) {
    setObjectName(QStringLiteral("TaskCard"));
    Surface::apply(this, Theme::bgCard, 10, Theme::hairline);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    m_name = new ElidingLabel(QString(), Theme::sans(12, QFont::DemiBold), Theme::textPrimary, this);
    header->addWidget(m_name, 1);
    auto *tag = new RoundedBox(Qt::transparent, Theme::fieldEdge, 8, this);
    auto *tagLayout = new QHBoxLayout(tag);
    tagLayout->setContentsMargins(5, 1, 5, 1);
    m_kind = new ElidingLabel(QString(), Theme::mono(10), Theme::textSecondary, tag);
    tagLayout->addWidget(m_kind);
    header->addWidget(tag);
    header->addStretch(0);
    column->addLayout(header);

    // Two lines at most, and only as much of the farm's words laid out as
    // they show: a body of thousands of characters is laid out as far as
    // its two lines, not whole at every height the library asks for.
    m_body = new ClampedLabel(QString(), 2, this);
    m_body->setFont(Theme::mono(11));
    TextLabel::setColor(m_body, Theme::textSecondary);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_body);

    m_chips = new QWidget(this);
    auto *chips = new QHBoxLayout(m_chips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(5);
    column->addWidget(m_chips);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_run = action(QStringLiteral("Run"), QStringLiteral(SYM("play.fill")), this);
    m_schedule = action(QStringLiteral("Schedule"), QStringLiteral(SYM("clock")), this);
    m_button = action(QStringLiteral("Button"), QStringLiteral(SYM("dot.circle")), this);
    m_button->setToolTip(QStringLiteral("Add a button trigger (fires from the app / API)"));
    connect(m_run, &QAbstractButton::clicked, this, [this] { awaitAction(m_onRun); });
    connect(m_schedule, &QAbstractButton::clicked, this, &TaskCard::openSchedule);
    connect(m_button, &QAbstractButton::clicked, this, [this] { awaitAction(m_onButton); });
    actions->addWidget(m_run);
    actions->addWidget(m_schedule);
    actions->addWidget(m_button);
    actions->addStretch(1);
    column->addLayout(actions);
    showInputs();
}

QString TaskCard::triggerLabel(const TriggerInfo &trigger) {
    if (trigger.kind == QLatin1String("cron")) {
        bool ok = false;
        double seconds = trigger.whenSpec.value_or(QStringLiteral("0")).trimmed().toDouble(&ok);
        if (!ok)
            seconds = 0;
        return QStringLiteral("every ") + Fmt::interval(seconds);
    }
    if (trigger.kind == QLatin1String("schedule"))
        return trigger.enabled != 0 ? QStringLiteral("one-shot") : QStringLiteral("fired");
    return QStringLiteral("button");
}

QString TaskCard::triggerSymbol(const TriggerInfo &trigger) {
    if (trigger.kind == QLatin1String("cron"))
        return QStringLiteral(SYM("arrow.triangle.2.circlepath"));
    if (trigger.kind == QLatin1String("schedule"))
        return QStringLiteral(SYM("clock"));
    return QStringLiteral(SYM("dot.circle"));
}

QString TaskCard::runHelp(bool canRun, const QString &device) {
    return canRun ? QStringLiteral("Run on ") + ShownText::inSentence(device)
                  : QStringLiteral("Pick a device in the runner first");
}

void TaskCard::setInputs(const TaskInfo &task, const QList<TriggerInfo> &triggers, bool canRun,
                         const QString &device) {
    m_task = task;
    m_triggers = triggers;
    m_canRun = canRun;
    m_device = device;
    showInputs();
}

QList<QLabel *> TaskCard::chipLabels() const {
    return m_chips->findChildren<QLabel *>(QStringLiteral("text"));
}

void TaskCard::showInputs() {
    m_name->setFullText(m_task.name);
    m_kind->setFullText(m_task.kind);
    m_body->setFullText(m_task.body);
    m_run->setEnabled(m_canRun);
    // The phone's name comes from the farm: shown as written, never as markup.
    m_run->setToolTip(Qt::convertFromPlainText(runHelp(m_canRun, m_device), Qt::WhiteSpaceNormal));
    rebuildChips();
}

void TaskCard::rebuildChips() {
    QLayout *row = m_chips->layout();
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const TriggerInfo &t : std::as_const(m_triggers)) {
        const QColor color = t.enabled != 0 ? Theme::textSecondary : Theme::faded(Theme::textSecondary, 0.5);
        QWidget *chip = AgentBits::iconText(triggerSymbol(t), triggerLabel(t), Theme::sans(10), color, false, m_chips, 4);
        chip->setObjectName(QStringLiteral("trigger-") + QString::number(t.id));
        row->addWidget(chip);
        // Now rather than a turn later, as a layout shows what is added to
        // a shown card: the card is measured with its chips.
        chip->show();
    }
    static_cast<QHBoxLayout *>(row)->addStretch(1);
    m_chips->setVisible(!m_triggers.isEmpty());
}

void TaskCard::openSchedule() {
    if (m_popover)
        return;
    m_popover = new SchedulePopover([this](const QString &kind, double seconds) { runSchedule(kind, seconds); }, this);
    m_popover->popUnder(m_schedule);
}

QCoro::Task<void> TaskCard::runSchedule(QString kind, double seconds) {
    // What the request closes when it ends: the popover that sent it, not
    // whichever is open by then. It goes with its card.
    QPointer<SchedulePopover> popover = m_popover;
    ScheduleAction act = m_onSchedule;
    if (act) {
        QCoro::Task<void> work = act(std::move(kind), seconds);
        co_await std::move(work);
    }
    // The popover closes once the page has finished, created or not.
    if (popover)
        popover->close();
}

} // namespace tovrel
