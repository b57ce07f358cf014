#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace tovrel::test {

// The "Approve" button of the approvals page's row whose title is `title`;
// null while no such row offers one.
inline QPushButton *approveButtonOf(const QWidget *view, const QString &title) {
    for (QWidget *row : view->findChildren<QWidget *>(QStringLiteral("ApprovalRow")))
        if (row->accessibleName().startsWith(title + QStringLiteral(", ")))
            return row->findChild<QPushButton *>(QStringLiteral("approve"));
    return nullptr;
}

} // namespace tovrel::test
