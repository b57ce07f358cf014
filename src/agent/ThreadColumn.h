#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tovrel {

// What a conversation's scrolling area scrolls: its bubbles (and the step
// trace) one under the other. A bubble that arrives costs the layout of that
// bubble, however long the thread already is:
//
// - A plain box layout lays the column out at its old height as soon as a
//   row arrives, before the scrolling area has made it taller: every row is
//   squeezed to fit and grown back a moment later, each bubble laid out
//   again twice. This column lays its rows out at the height they need even
//   while its widget is still shorter.
// - The scrolling area asks for the column's size hint whenever the column
//   changes, and a widget with a wrapping layout answers with the height of
//   every row at the column's preferred width, which is not the width the
//   rows have: every line of every bubble laid out again at another width.
//   The size hint here is the rows' own, with no such pass.
class ThreadColumn : public QWidget {
    Q_OBJECT
public:
    explicit ThreadColumn(QWidget *parent = nullptr);

    QVBoxLayout *rows() const { return m_rows; }

    QSize sizeHint() const override;

private:
    QVBoxLayout *m_rows;
};

} // namespace tovrel
