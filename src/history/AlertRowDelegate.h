#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace tovrel {

// Paints one alert: the level's icon, the message (wrapping), and below it
// the source and the time; a hairline under the row. Rows grow with their
// message, measured against the list's width.
class AlertRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit AlertRowDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QAbstractItemView *m_view;
};

} // namespace tovrel
