/*
 * Keeps a column of step rows in line with the latest list of steps, with a failure notice above
 * them. A new list goes to the keyed rows, which work through the four callbacks given in the
 * constructor: the key of a step, whether two steps look the same, a new row, and new content for
 * an existing row. The notice is set apart from the rows.
 */
#include "agent/StepFeed.h"

#include "agent/StepRow.h"
#include "farmviews/ListFailureNotice.h"

#include <QVBoxLayout>

namespace tovrel {

namespace {

// A field that StepRow starts to show must be compared here as well, or a change in that field
// alone would pass for no change.
bool sameStep(const AgentStep &a, const AgentStep &b) {
    // Everything a row shows comes from these.
    return a.id == b.id && a.raw == b.raw && a.level == b.level && a.event == b.event && a.step == b.step &&
           a.tool == b.tool && a.cost == b.cost && a.tokens == b.tokens && a.reason == b.reason && a.ts == b.ts;
}

// The notice first, then the rows.
QVBoxLayout *column(QWidget *owner, QWidget *notice) {
    auto *l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    l->addWidget(notice);
    notice->hide();
    return l;
}

} // namespace

// m_rows is initialised from column(), which adds and hides the notice, so m_notice must stay
// declared before m_rows in the class.
StepFeed::StepFeed(QWidget *parent)
    // No Retry: the step poll reads the log again within seconds.
    : QWidget(parent), m_notice(new ListFailureNotice({}, this)), m_rows(column(this, m_notice), 1,
                              KeyedRows<AgentStep>::Ops{
                                  [](const AgentStep &s) { return s.id; },
                                  &sameStep,
                                  [this](const AgentStep &s) -> QWidget * { return new StepRow(s, this); },
                                  [](QWidget *w, const AgentStep &s) { static_cast<StepRow *>(w)->setStep(s); },
                              }) {}

int StepFeed::setSteps(const QList<AgentStep> &steps) { return m_rows.sync(steps); }

void StepFeed::setNotice(const std::optional<ListFailure> &notice) {
    if (notice)
        m_notice->setText(*notice);
    m_notice->setVisible(notice.has_value());
}

StepRow *StepFeed::row(int i) const { return static_cast<StepRow *>(m_rows.row(i)); }

std::optional<QString> StepFeed::lastId() const {
    // Without this check an empty feed would ask for item -1.
    if (m_rows.count() == 0)
        return std::nullopt;
    return m_rows.item(m_rows.count() - 1).id;
}

} // namespace tovrel
