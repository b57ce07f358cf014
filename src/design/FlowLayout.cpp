/*
 * Places items left to right and wraps them onto new lines, with one routine, arrange(), both
 * measuring and placing. heightForWidth() runs it without moving anything and setGeometry() runs
 * it for real, so the height reported and the lines laid out agree for the same width. Items that
 * report themselves empty, such as hidden widgets, take neither room nor spacing.
 */
#include "design/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace tovrel {

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, so it deletes them here; a widget item's widget is not deleted with
// it.
FlowLayout::~FlowLayout() {
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) {
    m_items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

// The largest single item on each axis, since lines can wrap down to one item each.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One line of everything: what the row asks for where there is room.
    int w = 0, h = 0, shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        w += s.width() + (shown++ > 0 ? m_hSpacing : 0);
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the height used, margins included. A line is collected first and placed by flush(),
// because its height is known only once its last item is.
int FlowLayout::arrange(const QRect &rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), lineHeight = 0;
    QList<QPair<QLayoutItem *, QRect>> line;
    auto flush = [&] {
        // Items of a line share its height, centred on it.
        for (auto &[item, r] : line) {
            if (apply)
                item->setGeometry(QRect(QPoint(r.x(), r.y() + (lineHeight - r.height()) / 2), r.size()));
        }
        line.clear();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize s = item->sizeHint().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX));
        // The first item of a line never wraps, however wide. QRect's right() is the last pixel
        // inside, hence the + 1: in a width of 100, after an item of 40 and a spacing of 6, one of
        // 54 still fits and one of 55 wraps.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            // Must run before lineHeight is reset, which flush() reads to centre the items.
            flush();
            x = area.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
        }
        line.append({item, QRect(QPoint(x, y), s)});
        x += s.width() + m_hSpacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    flush();
    const QMargins m = contentsMargins();
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace tovrel
