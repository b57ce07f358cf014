#pragma once

#include "design/KeyedRows.h"
#include "farm/AgentStep.h"
#include "farmviews/ListFailure.h"

#include <QList>
#include <QWidget>

#include <optional>

namespace tovrel {

class ListFailureNotice;
class StepRow;

// The lines of an agent step log, one StepRow per step in list order, 4
// points apart. Rows are keyed by the step's id (equal ids are two rows): a
// new list adds and drops rows instead of building them all again. Above the
// rows, while the agent log could not be had or read whole, a notice says so.
class StepFeed : public QWidget {
    Q_OBJECT
public:
    explicit StepFeed(QWidget *parent = nullptr);

    // How many rows were added, dropped, moved or redrawn.
    int setSteps(const QList<AgentStep> &steps);
    // None hides the notice.
    void setNotice(const std::optional<ListFailure> &notice);
    int rowCount() const { return m_rows.count(); }
    StepRow *row(int i) const;
    // The id of the last step shown.
    std::optional<QString> lastId() const;

private:
    ListFailureNotice *m_notice;
    KeyedRows<AgentStep> m_rows;
};

} // namespace tovrel
