/*
 * Grows a too short rectangle downwards before QVBoxLayout shares it out.
 */
#include "design/UnsqueezedColumn.h"

namespace tovrel {

void UnsqueezedColumn::setGeometry(const QRect &rect) {
    // Where rows wrap, the hint's height may assume another width.
    const int need = hasHeightForWidth() ? heightForWidth(rect.width()) : sizeHint().height();
    QVBoxLayout::setGeometry(rect.height() >= need ? rect : QRect(rect.topLeft(), QSize(rect.width(), need)));
}

} // namespace tovrel
