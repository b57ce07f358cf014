#pragma once

#include "farm/TaskInfo.h"

#include <QList>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QStackedWidget;

namespace tovrel {

class AgentPageModel;
class TaskCard;
template <typename T>
class KeyedRows;

// The saved-task library column of the fleet agent page: "Tasks" with a
// refresh button, then one card per saved task with its triggers, or an
// empty state. Every action goes to the page's model.
class AgentPageLibrary : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 320;

    explicit AgentPageLibrary(std::shared_ptr<AgentPageModel> model, QWidget *parent = nullptr);
    ~AgentPageLibrary() override;

    QAbstractButton *refreshButton() const { return m_refresh; }
    bool showsEmptyState() const;
    QList<TaskCard *> cards() const;

private:
    void sync();

    std::shared_ptr<AgentPageModel> m_model;
    QAbstractButton *m_refresh = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_list = nullptr;
    std::unique_ptr<KeyedRows<TaskInfo>> m_cards;
};

} // namespace tovrel
