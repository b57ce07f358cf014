#pragma once

#include "publishing/ApprovalsModel.h"
#include "publishing/PublishPageContext.h"

#include <QWidget>

#include <optional>

namespace tovrel {

class PublishEmpty;
class PublishGate;
class PublishList;
class PublishPageBody;

// The "Approvals" page: the approval queue under the two-person rule, inside
// the publishing gate. Built anew each time the section is shown, so its
// decision state starts empty.
class ApprovalsView : public QWidget {
    Q_OBJECT
public:
    explicit ApprovalsView(const PublishPageContext &context, QWidget *parent = nullptr);

    ApprovalsModel &model() const { return *m_model; }
    PublishGate *gate() const { return m_gate; }
    // Null while the other is shown.
    PublishList *list() const;
    PublishEmpty *empty() const;

private:
    void rebuild();

    ApprovalsModel *m_model;
    PublishGate *m_gate;
    PublishPageBody *m_body;
    std::optional<ApprovalsModel::Page> m_shown;
};

} // namespace tovrel
