/*
 * Takes its size hint from the rows' layout and adds the widget's own contents margins around it.
 */
#include "design/ScrollColumn.h"

#include "design/UnsqueezedColumn.h"

namespace tovrel {

ScrollColumn::ScrollColumn(QWidget *parent) : QWidget(parent), m_rows(new UnsqueezedColumn(this)) {}

QSize ScrollColumn::sizeHint() const {
    const QMargins m = contentsMargins();
    return m_rows->sizeHint() + QSize(m.left() + m.right(), m.top() + m.bottom());
}

} // namespace tovrel
