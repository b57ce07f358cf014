#pragma once

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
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

// Drags `data` from another program over `target` and drops it, offered as
// `offered` with Shift held (which proposes a move): what the target took
// it as at the enter, the move and the drop ("copy", "move", "link"), or
// "ignore" where it refused it; a drag refused goes no further.
inline QStringList takenAs(QWidget *target, const QMimeData &data, Qt::DropActions offered) {
    const QPoint at(4, 4);
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QStringList taken;
    for (QDropEvent *event : {static_cast<QDropEvent *>(&enter), static_cast<QDropEvent *>(&move), &drop}) {
        QCoreApplication::sendEvent(target, event);
        const Qt::DropAction action = event->isAccepted() ? event->dropAction() : Qt::IgnoreAction;
        taken.append(action == Qt::CopyAction   ? QStringLiteral("copy")
                     : action == Qt::MoveAction ? QStringLiteral("move")
                     : action == Qt::LinkAction ? QStringLiteral("link")
                                                : QStringLiteral("ignore"));
        if (action == Qt::IgnoreAction)
            break;
    }
    return taken;
}

// What a file manager drags: a file's address as a list of URLs, with a
// text that holds nothing.
inline void carryFile(QMimeData &data, const QUrl &file) {
    data.setUrls({file});
    data.setData(QStringLiteral("text/plain"), QByteArray());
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
