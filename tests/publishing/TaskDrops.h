#pragma once

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace tovrel::test {

// Hands `text` to a drop target as a drag from another place would: enter,
// then drop. Whether the target took it.
inline bool dropText(QWidget *target, const QString &text) {
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(QPoint(4, 4), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(4, 4), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The tasks page's row of a job in a day section (those take drops; the
// "Needs attention" rows do not).
inline QWidget *dayRow(const QWidget *view, const QString &jobId) {
    for (QWidget *w : view->findChildren<QWidget *>(QStringLiteral("taskRow")))
        if (w->property("jobId").toString() == jobId && w->acceptDrops())
            return w;
    return nullptr;
}

} // namespace tovrel::test
