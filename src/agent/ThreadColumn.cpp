/*
 * Stacks a thread's rows in a column that is never laid out lower than its rows need.
 */
#include "agent/ThreadColumn.h"

#include <QVBoxLayout>

namespace tovrel {

namespace {

class UnsqueezedColumn : public QVBoxLayout {
public:
    explicit UnsqueezedColumn(QWidget *parent) : QVBoxLayout(parent) {}

    void setGeometry(const QRect &rect) override {
        const int need = hasHeightForWidth() ? heightForWidth(rect.width()) : sizeHint().height();
        // Given a height of 300 when the rows need 420, the layout uses 420 from the same top
        // left, past the widget's lower edge.
        QVBoxLayout::setGeometry(rect.height() >= need ? rect : QRect(rect.topLeft(), QSize(rect.width(), need)));
    }
};

} // namespace

ThreadColumn::ThreadColumn(QWidget *parent) : QWidget(parent), m_rows(new UnsqueezedColumn(this)) {}

QSize ThreadColumn::sizeHint() const {
    const QMargins m = contentsMargins();
    return m_rows->sizeHint() + QSize(m.left() + m.right(), m.top() + m.bottom());
}

} // namespace tovrel
