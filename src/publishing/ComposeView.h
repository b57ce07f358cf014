#pragma once

#include "publishing/PublishPageContext.h"

#include <QWidget>

namespace tovrel {

// The compose form of a new publish job, shown in the tasks page's "New
// task" sheet. For now it only names itself; the form follows.
class ComposeView : public QWidget {
    Q_OBJECT
public:
    explicit ComposeView(const PublishPageContext &context, QWidget *parent = nullptr);
};

} // namespace tovrel
