#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace tovrel {

struct LogLine;

// Paints one farm log line in four columns (time, device, level, event).
// No column has a line limit: long text wraps inside its column (anywhere,
// keys and JSON have few spaces) and the row grows.
class LogRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int timeWidth = 62;
    static constexpr int deviceWidth = 66;
    static constexpr int levelWidth = 44;
    static constexpr int spacing = 8;
    static constexpr int padH = 10;

    explicit LogRowDelegate(QAbstractItemView *view);

    // The four texts as shown.
    static QStringList columns(const LogLine &line);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QAbstractItemView *m_view;
};

} // namespace tovrel
