#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tovrel {

// What a scrolling area that fits its widget to its width scrolls: rows one
// under the other (a thread's bubbles, a page's sections), in a column that
// never squeezes them (UnsqueezedColumn). A row that arrives, leaves or
// changes costs the layout of that row, however many there are.
//
// The scrolling area asks for its widget's size hint whenever the widget
// changes, and a widget with a wrapping layout answers with the height of
// every row at the widget's preferred width, which is not the width the rows
// have: every line of every row laid out again at another width. The size
// hint here is the rows' own, with no such pass.
class ScrollColumn : public QWidget {
    Q_OBJECT
public:
    explicit ScrollColumn(QWidget *parent = nullptr);

    QVBoxLayout *rows() const { return m_rows; }

    QSize sizeHint() const override;

private:
    QVBoxLayout *m_rows;
};

} // namespace tovrel
