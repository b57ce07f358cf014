#pragma once

#include "publishing/PublishPageContext.h"
#include "publishing/TasksModel.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class QMimeData;
class QPushButton;

namespace tovrel {

class PublishEmpty;
class PublishGate;
class PublishList;
class PublishPageBody;

// The "Tasks" page: publish jobs as tasks by day inside the publishing gate.
// Day rows drag (the job id as plain text) onto day headers, other day rows
// and "Unscheduled"; a right click offers the job's actions; "New task" opens
// the compose form in a sheet.
class TasksView : public QWidget {
    Q_OBJECT
public:
    explicit TasksView(const PublishPageContext &context, QWidget *parent = nullptr);

    TasksModel &model() const { return *m_model; }
    PublishGate *gate() const { return m_gate; }
    QPushButton *newTaskButton() const { return m_newTask; }
    // Null while the other is shown.
    PublishList *list() const;
    PublishEmpty *empty() const;
    // Open while the model waits for the operator.
    QMessageBox *confirmation() const { return m_confirmation; }
    QDialog *sheet() const { return m_sheet; }

    // What a day row hands to a drag.
    static QMimeData *dragData(const QString &jobId);

    // The page redraws only while no drag is under way: the drag's source
    // row must outlive it.
    void holdRedraws();
    void releaseRedraws();

private:
    void rebuild();
    void syncConfirmation();
    void syncSheet();
    void showMenu(const PublishJob &job, const QPoint &globalPos);
    bool dropOn(const QString &text, std::optional<double> day);

    PublishPageContext m_context;
    TasksModel *m_model;
    PublishGate *m_gate;
    QPushButton *m_newTask;
    PublishPageBody *m_body;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QDialog> m_sheet;
    std::optional<TasksModel::Page> m_shown;
};

} // namespace tovrel
