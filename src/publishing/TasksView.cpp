/*
 * Draws the page that TasksModel describes and hands the user's drops, menu choices and answers
 * back to it. A drop travels from a row or day header through dropOn() to the model, whose
 * changed() signal schedules a redraw that ends in rebuild(). The confirmation box and the "New
 * task" sheet follow the model's state: its signals open and close them, and closing either one
 * reports back to the model.
 */
#include "publishing/TasksView.h"

#include "design/ButtonStyles.h"
#include "design/Chrome.h"
#include "design/Icons.h"
#include "design/ScreenFit.h"
#include "design/TextBound.h"
#include "design/Theme.h"
#include "publishing/ComposeView.h"
#include "publishing/JobRowView.h"
#include "publishing/PublishClient.h"
#include "publishing/PublishEmpty.h"
#include "publishing/PublishGate.h"
#include "publishing/PublishList.h"
#include "publishing/PublishPageBody.h"
#include "publishing/PublishText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovrel {

namespace {

using DropHandler = std::function<bool(const QString &text)>;

// Takes dropped text for one day and outlines itself while text hovers.
//
// A drag from another program is taken as a copy: a day takes nothing from
// that program, and a Qt program removes what it dragged once it heard,
// while the pointer moved, that the drag would be taken as a move (even
// when the drop is then refused). A drag whose text holds nothing (a file a
// file manager drags) is refused as it comes. The drag's text is read once,
// as it comes in (TextBound::DragText).
template <typename Base>
class DropTarget : public Base {
public:
    // An empty handler switches drops off altogether, as for the rows of the queue section.
    explicit DropTarget(DropHandler onDrop) : m_onDrop(std::move(onDrop)) { this->setAcceptDrops(bool(m_onDrop)); }

protected:
    bool event(QEvent *event) override {
        // A drag that ended with no leave leaves no outline.
        if (m_dragged.seen(event))
            setTargeted(false);
        return Base::event(event);
    }
    void dragEnterEvent(QDragEnterEvent *event) override {
        // Must come before weigh(), which asks m_dragged for the text taken in here.
        m_dragged.enter(event);
        if (weigh(event))
            setTargeted(true);
    }
    // Every move is answered anew, so a drag from another program keeps being offered as a copy
    // while it hovers.
    void dragMoveEvent(QDragMoveEvent *event) override { weigh(event); }
    void dragLeaveEvent(QDragLeaveEvent *) override {
        m_dragged.leave();
        setTargeted(false);
    }
    void dropEvent(QDropEvent *event) override {
        setTargeted(false);
        // The text is copied out before leave() ends the record of this drag.
        const QString text = m_dragged.of(event);
        m_dragged.leave();
        // The handler's answer settles the drop: when the model refuses the job, the event is
        // ignored and the drag's source sees no drop taken.
        if (!text.isEmpty() && m_onDrop && m_onDrop(text))
            take(event);
        else
            event->ignore();
    }
    void paintEvent(QPaintEvent *event) override {
        // The base paints first, so the outline lies on top of its content.
        Base::paintEvent(event);
        if (!m_targeted)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::faded(Theme::accent, 0.8), 1));
        // The half-pixel inset centres the 1 px line on the edge pixels, so none of it is cut off.
        p.drawRoundedRect(QRectF(this->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    // Whether the drag `event` is part of may be dropped here, which it is
    // then offered.
    bool weigh(QDragMoveEvent *event) {
        if (m_dragged.of(event).isEmpty()) {
            event->ignore();
            return false;
        }
        take(event);
        // Read back from the event, so the outline shows only for a drag that was really accepted.
        return event->isAccepted();
    }
    // Takes a drag as it was offered when it began in this app (a task
    // row's), and one from another program as a copy.
    static void take(QDropEvent *event) {
        if (event->source())
            event->acceptProposedAction();
        else
            TextBound::takeAsCopy(event);
    }
    void setTargeted(bool targeted) {
        if (m_targeted == targeted)
            return;
        m_targeted = targeted;
        this->update();
    }

    DropHandler m_onDrop;
    TextBound::DragText m_dragged;
    bool m_targeted = false;
};

// A section's title that takes drops itself, so a section without rows, such as an empty
// "Unscheduled", can still receive a job.
class DayHeader : public DropTarget<QLabel> {
public:
    DayHeader(const QString &text, DropHandler onDrop) : DropTarget<QLabel>(std::move(onDrop)) {
        setObjectName(QStringLiteral("dayHeader"));
        // Plain text keeps the label from being read as markup.
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(Theme::sans(12, QFont::DemiBold));
        PublishText::setColor(this, Theme::textSecondary);
        setContentsMargins(0, 2, 0, 2);
    }
};

// One task row: the job row, its context menu, and on day sections a drag
// source and a drop target.
class TaskRow : public DropTarget<QWidget> {
public:
    TaskRow(const PublishJob &job, bool draggable, DropHandler onDrop,
            std::function<void(const PublishJob &, const QPoint &)> menu, TasksView *view)
        : DropTarget<QWidget>(std::move(onDrop)), m_job(job), m_draggable(draggable), m_menu(std::move(menu)),
          m_view(view) {
        setObjectName(QStringLiteral("taskRow"));
        setProperty("jobId", job.id);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new JobRowView(job, job.deviceName, job.platform, this));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton) {
            m_pressed = true;
            m_pressAt = event->position().toPoint();
        }
        QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        m_pressed = false;
        QWidget::mouseReleaseEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        // The drag starts once the pointer has gone far enough from the press, counted as
        // horizontal plus vertical distance. With a start distance of 10, a move by (6, 3) is
        // still a click and (6, 4) starts the drag.
        if (!m_draggable || !m_pressed || !(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return QWidget::mouseMoveEvent(event);
        // Cleared before exec(), since the button's release may go to the drag and not to this
        // row. A press left standing could start a second drag.
        m_pressed = false;
        // Held on the stack, because events handled during exec() may delete this row or the view.
        // After exec() no member of the row may be used, and the hold must be matched by a release
        // if the view still exists.
        QPointer<TasksView> view = m_view;
        if (view)
            view->holdRedraws();
        auto *drag = new QDrag(this);
        drag->setMimeData(TasksView::dragData(m_job.id));
        // Limits the picture's width: a row 900 wide is shown at 360, one of 300 keeps its width.
        drag->setPixmap(grab().scaledToWidth(qMin(width(), 360), Qt::SmoothTransformation));
        // Move is the default, so a day in this app takes the drag as a move. The result is not
        // used: nothing is removed here, and the row changes place when the client's jobs do.
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
        if (view)
            view->releaseRedraws();
    }
    void contextMenuEvent(QContextMenuEvent *event) override {
        if (m_menu)
            m_menu(m_job, event->globalPos());
    }

private:
    PublishJob m_job;
    bool m_draggable;
    std::function<void(const PublishJob &, const QPoint &)> m_menu;
    QPointer<TasksView> m_view;
    bool m_pressed = false;
    QPoint m_pressAt;
};

} // namespace

// The model is a child of the view and goes with it. The body has to exist before changed() is
// connected to it and before the first rebuild().
TasksView::TasksView(const PublishPageContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_model(new TasksModel(*context.publish, this)) {
    setObjectName(QStringLiteral("TasksView"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QHBoxLayout *bar = PublishText::titleBar(QStringLiteral("Tasks"), content);
    m_newTask = new QPushButton(Icons::icon(QStringLiteral(SYM("plus")), Theme::textPrimary), QStringLiteral("New task"),
                                content);
    Theme::plainButtonStyle(m_newTask);
    // The button just sets the model's flag; syncSheet() opens the sheet when the flag's signal
    // arrives.
    connect(m_newTask, &QPushButton::clicked, m_model, [this] { m_model->setComposing(true); });
    bar->addWidget(m_newTask, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    column->addLayout(bar);
    // The body gets rebuild() as its callback, so model changes ask the body for a redraw and do
    // not call rebuild() directly.
    m_body = new PublishPageBody(*context.publish, [this] { rebuild(); }, content);
    column->addWidget(m_body, 1);

    m_gate = new PublishGate(QStringLiteral("Tasks"), content, context, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_gate);

    connect(m_model, &TasksModel::changed, m_body, &PublishPageBody::scheduleRedraw);
    // Queued: a drop asks from inside the drag's own event handling.
    connect(m_model, &TasksModel::pendingResetChanged, this, &TasksView::syncConfirmation, Qt::QueuedConnection);
    connect(m_model, &TasksModel::composingChanged, this, &TasksView::syncSheet);
    // Fills the page once by hand, since no signal announces the state the model starts with.
    rebuild();
}

// The drag carries the bare job id as text. TasksModel::drop() looks it up among the client's
// jobs, so other text dropped on a day matches nothing and is refused.
QMimeData *TasksView::dragData(const QString &jobId) {
    auto *data = new QMimeData;
    data->setText(jobId);
    return data;
}

PublishList *TasksView::list() const {
    return m_body->list();
}

PublishEmpty *TasksView::empty() const {
    return m_body->empty();
}

// TaskRow calls this and releaseRedraws() as a pair around its drag.
void TasksView::holdRedraws() {
    m_body->hold();
}

void TasksView::releaseRedraws() {
    m_body->release();
}

// The answer goes back to DropTarget, which accepts or ignores the drop event by it.
bool TasksView::dropOn(const QString &text, std::optional<double> day) {
    return m_model->drop(QStringList{text}, day);
}

void TasksView::showMenu(const PublishJob &job, const QPoint &globalPos) {
    const QList<TasksModel::Action> actions = m_model->menu(job);
    if (actions.isEmpty())
        return;
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu must outlive this call and delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TasksModel> model(m_model);
    // The actions hold their own copy of the job, since the row that opened the menu may be gone
    // before one is chosen.
    for (const TasksModel::Action action : actions)
        menu->addAction(TasksModel::actionLabel(action), m_model, [model, action, job] {
            if (model)
                model->trigger(action, job);
        });
    menu->popup(globalPos);
}

void TasksView::rebuild() {
    const TasksModel::Page page = m_model->page();
    // An equal page draws the same, so the existing rows are left alone.
    if (m_shown == page)
        return;
    m_shown = page;
    if (page.empty) {
        m_body->showEmpty(QStringLiteral(SYM("checklist")), page.empty->title, page.empty->detail);
        return;
    }
    PublishList *list = m_body->showList();

    // The functions below are kept by rows and headers after this call returns, so they check that
    // the view still exists.
    QPointer<TasksView> self(this);
    auto menu = [self](const PublishJob &job, const QPoint &at) {
        if (self)
            self->showMenu(job, at);
    };
    // Binds a drop handler to one day; without a day it stands for "Unscheduled", and a drop there
    // clears the job's time.
    auto dropper = [self](std::optional<double> day) -> DropHandler {
        return [self, day](const QString &text) { return self && self->dropOn(text, day); };
    };

    QList<PublishList::Section> sections;
    if (page.error)
        sections.append(PublishList::note(*page.error, Theme::quarantined, true));
    if (!page.queue.isEmpty()) {
        QList<PublishList::Row> rows;
        // Queue rows are neither draggable nor drop targets, as the queue is ordered by age and
        // stands for no day. The same job can also appear in a day section below, where it can be
        // dragged.
        for (const PublishJob &job : page.queue)
            rows.append(PublishList::Row::of<PublishJob>(
                job.id, job, [this, menu](const PublishJob &j) { return new TaskRow(j, false, {}, menu, this); }));
        sections.append(PublishList::Section(QStringLiteral("queue"), PublishList::header(page.queueHeader()), rows,
                                             page.queueFooter()));
    }
    for (const TasksModel::DayGroup &group : page.groups) {
        // A day's rows drop onto that day: they stay with the section of
        // that very day.
        const std::optional<double> day = group.day;
        QList<PublishList::Row> rows;
        for (const PublishJob &job : group.jobs)
            rows.append(PublishList::Row::of<PublishJob>(job.id, job, [this, menu, dropper, day](const PublishJob &j) {
                return new TaskRow(j, true, dropper(day), menu, this);
            }));
        // Made with the section, when it comes near the view.
        const auto header = [label = group.key, drop = dropper(day), day]() -> QWidget * {
            auto *header = new DayHeader(label, drop);
            header->setProperty("day", day ? QVariant(*day) : QVariant());
            return header;
        };
        const QString key = group.key + QLatin1Char('@') + (day ? QString::number(*day, 'f', 3) : QString());
        sections.append(PublishList::Section(key, header, rows, QString()));
    }
    // Comes last, below every day, while an error note comes first.
    if (page.hint)
        sections.append(PublishList::note(TasksModel::hintText, Theme::restarting, false));
    list->setSections(sections);
}

// Brings the box in line with the model as it is now, not as it was when the signal was sent. A
// move set and cleared before this queued call runs therefore opens nothing.
void TasksView::syncConfirmation() {
    if (!m_model->pendingReset()) {
        // Closing ends in cancelPendingMove(), which does nothing here because no move is waiting
        // any more.
        if (m_confirmation)
            m_confirmation->close();
        return;
    }
    // An open box also fits a newer move: its text names no job, and confirming takes whatever
    // move is waiting then.
    if (m_confirmation)
        return;
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    Theme::tovrelChrome(box);
    Theme::pills(box);
    box->setWindowTitle(TasksModel::confirmTitle);
    box->setTextFormat(Qt::PlainText);
    box->setText(TasksModel::confirmTitle);
    box->setInformativeText(TasksModel::confirmMessage);
    QPushButton *move = box->addButton(TasksModel::confirmLabel, QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
    // With Cancel as the default, pressing Enter does not move an approved post by accident.
    box->setDefaultButton(cancel);
    QPointer<TasksModel> model(m_model);
    // finished() is sent however the box is closed, so the waiting move gets an answer each time.
    connect(box, &QMessageBox::finished, m_model, [model, box, move] {
        if (!model)
            return;
        // Only the move button moves; Cancel, Escape and closing the window
        // all cancel.
        if (box->clickedButton() == move)
            model->confirmPendingMove();
        else
            model->cancelPendingMove();
    });
    m_confirmation = box;
    // open() does not block; the answer arrives through finished().
    box->open();
}

// Keeps the sheet in step with the model's `composing` flag, whichever of the two changes first.
void TasksView::syncSheet() {
    if (!m_model->composing()) {
        if (m_sheet)
            m_sheet->close();
        return;
    }
    if (m_sheet)
        return;
    auto *sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setObjectName(QStringLiteral("newTaskSheet"));
    sheet->setWindowTitle(QStringLiteral("New task"));
    ScreenFit::fix(sheet, QSize(520, 620));
    Theme::tovrelChrome(sheet);
    Theme::pills(sheet);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The form is a child of the sheet and is deleted with it, so each opening starts with a new
    // one.
    layout->addWidget(new ComposeView(m_context, sheet));
    QPointer<TasksModel> model(m_model);
    // Needed when the user closes the sheet: a flag left true would make the next
    // setComposing(true) a no-op and the sheet would not open again. When the model closed it, the
    // flag is already false and the call ends there.
    connect(sheet, &QDialog::finished, m_model, [model] {
        if (model)
            model->setComposing(false);
    });
    m_sheet = sheet;
    sheet->open();
}

} // namespace tovrel
