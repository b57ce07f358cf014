#pragma once

#include "agent/SchedulePopover.h"
#include "design/ClampedLabel.h"
#include "design/ElidingLabel.h"
#include "farm/TaskInfo.h"
#include "farm/TriggerInfo.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QAbstractButton;
class QLabel;

namespace tovrel {

// One saved task of the library: its name, kind and body, a chip per trigger,
// and three actions handed in by the agent page: "Run" on the chosen phone
// (disabled without one), "Schedule" (a popover under the button that stays
// open until the page has created the trigger) and "Button" (adds a button
// trigger). The card sends nothing itself.
class TaskCard : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<void>()>;
    using ScheduleAction = std::function<QCoro::Task<void>(QString kind, double seconds)>;

    TaskCard(TaskInfo task, QList<TriggerInfo> triggers, bool canRun, QString device, Action onRun,
             ScheduleAction onSchedule, Action onButton, QWidget *parent = nullptr);

    // "every 5m", "one-shot", "fired", "button".
    static QString triggerLabel(const TriggerInfo &trigger);
    static QString triggerSymbol(const TriggerInfo &trigger);
    // "Run on Pixel 7", or "Pick a device in the runner first".
    static QString runHelp(bool canRun, const QString &device);

    const TaskInfo &task() const { return m_task; }
    // New inputs from the page; the popover, if open, stays.
    void setInputs(const TaskInfo &task, const QList<TriggerInfo> &triggers, bool canRun, const QString &device);

    QLabel *nameLabel() const { return m_name; }
    QLabel *kindLabel() const { return m_kind; }
    ClampedLabel *bodyLabel() const { return m_body; }
    QWidget *chipRow() const { return m_chips; }
    QList<QLabel *> chipLabels() const;
    QAbstractButton *runButton() const { return m_run; }
    QAbstractButton *scheduleButton() const { return m_schedule; }
    QAbstractButton *buttonButton() const { return m_button; }
    bool scheduling() const { return m_popover != nullptr; }
    SchedulePopover *popover() const { return m_popover; }

    // What the buttons do, for the page's keyboard and the tests.
    void openSchedule();

private:
    void showInputs();
    void rebuildChips();
    QCoro::Task<void> runSchedule(QString kind, double seconds);

    TaskInfo m_task;
    QList<TriggerInfo> m_triggers;
    bool m_canRun;
    QString m_device;
    Action m_onRun;
    ScheduleAction m_onSchedule;
    Action m_onButton;

    ElidingLabel *m_name;
    ElidingLabel *m_kind;
    ClampedLabel *m_body;
    QWidget *m_chips;
    QAbstractButton *m_run;
    QAbstractButton *m_schedule;
    QAbstractButton *m_button;
    QPointer<SchedulePopover> m_popover;
};

} // namespace tovrel
