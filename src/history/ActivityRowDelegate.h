#pragma once

#include "farm/JobInfo.h"

#include <QRect>
#include <QStyledItemDelegate>

namespace tovrel {

// Paints one job of the Activity list: outcome pill, suite, device, retry
// badge and duration, with a hairline below. The rows are all one height, so
// the list lays out only the rows in view.
class ActivityRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    struct Layout {
        QRectF pill;     // the capsule, inside its 120-point frame
        QRectF suite;
        QRectF device;
        QRectF badge;    // empty when there is none
        QRectF duration;
    };
    static Layout layout(const QRectF &row, const JobInfo &job);
    static int rowHeight();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

} // namespace tovrel
