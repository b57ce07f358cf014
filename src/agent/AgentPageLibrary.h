#pragma once

#include "farm/TaskInfo.h"

#include <QList>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace tovrel {

class AgentPageModel;
class TaskCard;
class WindowedList;
class WrapLabel;

// The saved-task library column of the fleet agent page: "Tasks" with a
// refresh button, then a card per saved task with its triggers, or an
// empty state when the farm holds none. A load that got no list says so
// instead of showing the empty state. Every action goes to the page's model.
class AgentPageLibrary : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 320;

    explicit AgentPageLibrary(std::shared_ptr<AgentPageModel> model, QWidget *parent = nullptr);
    ~AgentPageLibrary() override;

    QAbstractButton *refreshButton() const { return m_refresh; }
    bool showsEmptyState() const;
    // The cards made, in list order: a card is made only for a task in or
    // near the view (or one that holds the focus, a press or its popover).
    QList<TaskCard *> cards() const;
    // Scrolls the task at this place of the list into view: its card.
    TaskCard *cardAt(int row);
    QScrollArea *cardList() const { return m_area; }
    // While the last load got no task list (or no triggers): what could not
    // be loaded, why, and a Retry that loads both again.
    QWidget *failureBox() const { return m_failure; }
    QLabel *failureTitle() const { return m_failureTitle; }
    WrapLabel *failureReason() const { return m_failureReason; }
    QAbstractButton *retryButton() const { return m_retry; }

private:
    void sync();
    void syncCards();

    std::shared_ptr<AgentPageModel> m_model;
    QAbstractButton *m_refresh = nullptr;
    QWidget *m_failure = nullptr;
    QLabel *m_failureTitle = nullptr;
    WrapLabel *m_failureReason = nullptr;
    QAbstractButton *m_retry = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_area = nullptr;
    WindowedList *m_cards = nullptr;
};

} // namespace tovrel
